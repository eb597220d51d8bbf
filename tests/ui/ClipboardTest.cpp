// The codec's clipboard over the system clipboard: what one side puts, the other reads.

#include <cstring>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include "app/QtClipboardStore.h"
#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "platform/internal/Clipboard.h"
#include "platform/Picture.h"

namespace {

using Platform::HGLOBAL;

// Checks the store behind the codec's clipboard against Qt's own clipboard, in both directions.
// Block and Bytes carry test data between Qt byte arrays and the global memory blocks the store
// deals in. A test puts data in on one side, as a bitmap, a GIF block, an image or text, and reads
// it back on the other. The system clipboard is shared by the whole process, so the fixture clears
// it before each test.
HGLOBAL Block(const QByteArray& Bytes) {
  const HGLOBAL B = Platform::GlobalAlloc(static_cast<std::size_t>(Bytes.size()));
  std::memcpy(Platform::GlobalLock(B), Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  Platform::GlobalUnlock(B);
  return B;
}

// Copies the contents out while the block is locked, so the result stays valid after the unlock.
// The block itself is not freed here.
QByteArray Bytes(HGLOBAL B) {
  const void* Memory = Platform::GlobalLock(B);
  QByteArray Result(static_cast<const char*>(Memory), static_cast<qsizetype>(Platform::GlobalSize(B)));
  Platform::GlobalUnlock(B);
  return Result;
}

class QtClipboard : public testing::Test {
protected:
  void SetUp() override {
    GifCodec::GifCodecInitialize();
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override { GifCodec::GifCodecFinalize(); }
  // Both references are bound when the fixture is constructed, before SetUp runs, so the
  // application object must already exist by then.
  Platform::TClipboardStore& Store = Platform::ClipboardStore();
  QClipboard& System = *QGuiApplication::clipboard();
};

TEST_F(QtClipboard, IsTheStoreTheApplicationInstalled) {
  // The pointer form of the cast gives null for another type instead of throwing, so a wrong store
  // shows up as an ordinary failure.
  EXPECT_NE(dynamic_cast<App::TQtClipboardStore*>(&Store), nullptr);
}

TEST_F(QtClipboard, BitmapGoesOutAsAnImageOtherProgramsCanPaste) {
  Platform::TBitmap Bitmap;
  Bitmap.SetPixelFormat(Platform::pf24bit);
  Bitmap.SetSize(3, 2);
  Bitmap.SetPixel(0, 0, Platform::RGB(255, 0, 0));
  Bitmap.SetPixel(2, 1, Platform::RGB(1, 2, 3));
  Platform::Clipboard().Assign(Bitmap);

  const QImage Pasted = System.image();
  ASSERT_EQ(Pasted.size(), QSize(3, 2));
  EXPECT_EQ(Pasted.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(Pasted.pixelColor(2, 1), QColor(1, 2, 3));
  // This pixel was not set above, so it shows that a newly sized bitmap goes out black.
  EXPECT_EQ(Pasted.pixelColor(1, 0), QColor(0, 0, 0));
}

TEST_F(QtClipboard, ImageFromAnotherProgramComesInAsABitmap) {
  QImage Copied(4, 3, QImage::Format_RGB32);
  Copied.fill(QColor(10, 20, 30));
  // The odd pixel sits in the last column and row of an image whose sides differ, so a flipped
  // picture or swapped width and height would be noticed.
  Copied.setPixelColor(3, 2, QColor(200, 100, 50));
  System.setImage(Copied);

  ASSERT_TRUE(Store.HasFormat(Platform::CF_BITMAP));
  Platform::TPicture Picture;
  Platform::Clipboard().AssignTo(Picture);
  auto* Bitmap = dynamic_cast<Platform::TBitmap*>(Picture.Graphic());
  ASSERT_NE(Bitmap, nullptr);
  ASSERT_EQ(Bitmap->Width(), 4);
  ASSERT_EQ(Bitmap->Height(), 3);
  EXPECT_EQ(Bitmap->GetPixel(0, 0), Platform::RGB(10, 20, 30));
  EXPECT_EQ(Bitmap->GetPixel(3, 2), Platform::RGB(200, 100, 50));
}

TEST_F(QtClipboard, GifFormatTravelsUnderItsMimeTypeWithTheBitmapInOnePiece) {
  // The explicit length of 10 matters: without it the array would end at the first zero byte and
  // hold a single byte.
  const QByteArray Gif("\x06\x00\x00\x00GIF89a", 10);
  Platform::TBitmap Bitmap;
  Bitmap.SetSize(1, 1);
  std::uint16_t Format = 0;
  HGLOBAL Picture = 0;
  Platform::HPALETTE Palette;
  // All three arguments are filled in by the call, but only the block in Picture is used below.
  Bitmap.SaveToClipboardFormat(Format, Picture, Palette);

  // Both formats are set between one Clear and one Close, and must then be found together in the
  // same mime data. Had the second replaced the first, either the GIF bytes or the image would be
  // missing.
  Store.Open();
  Store.Clear();
  Store.SetClipboardData(Platform::CF_BITMAP, Picture);
  Store.SetClipboardData(GifCodec::CF_GIF, Block(Gif));
  EXPECT_TRUE(Store.HasFormat(GifCodec::CF_GIF)) << "readable before the clipboard is closed";
  Store.Close();

  const QMimeData* Data = System.mimeData();
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->data(App::GifMimeType), Gif);
  EXPECT_TRUE(Data->hasImage());
  ASSERT_TRUE(Store.HasFormat(GifCodec::CF_GIF));
  const HGLOBAL Read = Store.GetClipboardData(GifCodec::CF_GIF);
  ASSERT_NE(Read, 0u);
  EXPECT_EQ(Bytes(Read), Gif);
  EXPECT_EQ(Store.GetClipboardData(GifCodec::CF_GIF), Read) << "the store keeps the block it made";
}

TEST_F(QtClipboard, ClearEmptiesTheSystemClipboardAndAbsentFormatsGiveNothing) {
  // The text is put there through Qt, not through the store, so Clear has to empty what it did not
  // itself put in.
  System.setText("left over");
  Store.Clear();
  EXPECT_FALSE(System.mimeData()->hasText());
  EXPECT_FALSE(Store.HasFormat(GifCodec::CF_GIF));
  EXPECT_FALSE(Store.HasFormat(Platform::CF_BITMAP));
  EXPECT_EQ(Store.GetClipboardData(GifCodec::CF_GIF), 0u);
  EXPECT_EQ(Store.GetClipboardData(Platform::CF_BITMAP), 0u);
}

TEST_F(QtClipboard, AddingWithoutClearingKeepsWhatIsThere) {
  System.setText("kept");
  // No Clear comes first, so the store has to add its format to the text already there. The
  // literal becomes a 3-byte array without its closing zero, which is what the last check
  // compares.
  Store.SetClipboardData(GifCodec::CF_GIF, Block("GIF"));
  EXPECT_EQ(System.text(), "kept");
  EXPECT_EQ(System.mimeData()->data(App::GifMimeType), QByteArray("GIF"));
}

} // namespace
