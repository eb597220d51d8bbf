/*
 * Exercises the clipboard from the bottom up: memory blocks behind handles, format numbers, the
 * store that owns the blocks, and the clipboard object that moves graphics in and out. On the way
 * out a graphic fills in a format, a data handle and a palette, and the store takes over the data
 * block. On the way back a picture uses the registered clipboard formats to choose a class, which
 * then loads itself from the handle. The installed store is shared by the whole process, so the
 * last test puts a fresh one back before its log goes away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "BmpFixtures.h"
#include "platform/Bitmap.h"
#include "platform/internal/Clipboard.h"
#include "platform/Picture.h"

using namespace Platform;
using namespace test;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(GlobalMemory, BlocksLockResizeAndFree) {
  const HGLOBAL H = GlobalAlloc(10);
  ASSERT_NE(H, 0u);
  EXPECT_EQ(GlobalSize(H), 10u);
  auto* P = static_cast<std::uint8_t*>(GlobalLock(H));
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(std::count(P, P + 10, 0), 10); // zero-filled
  std::memcpy(P, "0123456789", 10);
  // A second lock returns the same address and raises the lock count to 2. That is why the first
  // unlock below reports true, for still locked, and the second false.
  EXPECT_EQ(GlobalLock(H), P);
  EXPECT_TRUE(GlobalUnlock(H)); // still locked once
  EXPECT_FALSE(GlobalUnlock(H));
  EXPECT_FALSE(GlobalUnlock(H)); // not locked at all
  // GlobalFree returns 0 on success and the handle itself on failure, as the second attempt below
  // shows.
  EXPECT_EQ(GlobalFree(H), 0u);

  // A freed or made-up handle reaches nothing, and handles are not reused.
  EXPECT_EQ(GlobalLock(H), nullptr);
  EXPECT_EQ(GlobalSize(H), 0u);
  EXPECT_EQ(GlobalFree(H), H);
  EXPECT_EQ(GlobalLock(0), nullptr);
  const HGLOBAL Next = GlobalAlloc(1);
  EXPECT_NE(Next, H);
  GlobalFree(Next);

  const HGLOBAL Empty = GlobalAlloc(0);
  ASSERT_NE(Empty, 0u);
  EXPECT_EQ(GlobalSize(Empty), 0u);
  // An empty block still locks to a non-null pointer, so a null result can be taken as a bad
  // handle.
  EXPECT_NE(GlobalLock(Empty), nullptr);
  GlobalUnlock(Empty);
  GlobalFree(Empty);

  // Both sizes must give a zero handle and not an exception. The second is one byte past
  // MaxImageBytes, the first value over the limit.
  EXPECT_EQ(GlobalAlloc(SIZE_MAX), 0u); // absurd sizes fail quietly
  EXPECT_EQ(GlobalAlloc(static_cast<std::size_t>(MaxImageBytes) + 1), 0u);
}

// A reader on one thread may hold a block that another thread frees: the handle dies at once,
// the memory at the last unlock (ASan would catch a read after a real free).
TEST(GlobalMemory, ABlockFreedWhileLockedLastsUntilItsLastUnlock) {
  const HGLOBAL H = GlobalAlloc(4);
  auto* P = static_cast<std::uint8_t*>(GlobalLock(H));
  ASSERT_NE(P, nullptr);
  std::memcpy(P, "GIF8", 4);
  // Two locks are held when the block is freed, so the memory must survive the first unlock and go
  // with the second.
  ASSERT_NE(GlobalLock(H), nullptr);
  EXPECT_EQ(GlobalFree(H), 0u);
  EXPECT_EQ(GlobalLock(H), nullptr);
  EXPECT_EQ(GlobalSize(H), 0u);
  EXPECT_EQ(GlobalFree(H), H);
  EXPECT_EQ(std::memcmp(P, "GIF8", 4), 0);
  // The handle no longer locks or reports a size, but unlocking must still accept it, or the
  // holder of P could not let go of the memory.
  EXPECT_TRUE(GlobalUnlock(H));
  EXPECT_EQ(std::memcmp(P, "GIF8", 4), 0);
  EXPECT_FALSE(GlobalUnlock(H)); // gone now
  EXPECT_FALSE(GlobalUnlock(H));
}

TEST(ClipboardFormats, SameNameSameNumber) {
  const std::uint16_t A = RegisterClipboardFormat("Format test A");
  const std::uint16_t B = RegisterClipboardFormat("Format test B");
  // Registered formats are numbered from 0xC000 up, which keeps them apart from predefined ones
  // such as CF_BITMAP.
  EXPECT_GE(A, 0xC000);
  EXPECT_GE(B, 0xC000);
  EXPECT_NE(A, B);
  EXPECT_EQ(RegisterClipboardFormat("Format test A"), A);
  // Names are compared without regard to case, and an empty name gets 0, which is no format.
  EXPECT_EQ(RegisterClipboardFormat("FORMAT TEST a"), A);
  EXPECT_EQ(RegisterClipboardFormat(""), 0);
}

TEST(ClipboardStore, TakesOverBlocksAndFreesThem) {
  auto Store = NewMemoryClipboardStore();
  const HGLOBAL First = GlobalAlloc(4);
  const HGLOBAL Second = GlobalAlloc(8);
  Store->Open();
  Store->SetClipboardData(CF_BITMAP, First);
  EXPECT_TRUE(Store->HasFormat(CF_BITMAP));
  EXPECT_EQ(Store->GetClipboardData(CF_BITMAP), First);
  Store->SetClipboardData(CF_BITMAP, Second); // replaces, and frees the first
  // The store owns the block once it is set, so the caller must not free it. A size of 0 shows
  // that the old handle is dead.
  EXPECT_EQ(GlobalSize(First), 0u);
  EXPECT_EQ(Store->GetClipboardData(CF_BITMAP), Second);
  EXPECT_EQ(Store->GetClipboardData(CF_DIB), 0u);
  Store->Clear();
  EXPECT_FALSE(Store->HasFormat(CF_BITMAP));
  EXPECT_EQ(GlobalSize(Second), 0u);
  const HGLOBAL Kept = GlobalAlloc(2);
  Store->SetClipboardData(CF_DIB, Kept);
  Store->Close();
  Store.reset(); // a store going away frees what it holds
  EXPECT_EQ(GlobalSize(Kept), 0u);
}

TEST(BitmapClipboard, FormatPairCarriesAHeaderlessDib) {
  Recipe S;
  S.Bits = 4;
  S.Width = 5;
  S.Height = 2;
  // Four bits per pixel allow 16 colours. I * 16 reaches at most 240, so it fits in a byte and
  // gives every entry a different value.
  for (int I = 0; I < 16; ++I) {
    S.Colors.push_back({static_cast<std::uint8_t>(I * 16), 0, static_cast<std::uint8_t>(255 - I)});
  }
  // The largest index is 4 * 3 + 1 = 13, which stays inside the 16 palette entries.
  S.Rows = PackRows(5, 2, 4, [](int X, int Y) { return static_cast<std::uint32_t>(X * 3 + Y); });
  TBitmap B;
  Load(B, Build(S));

  std::uint16_t Format = 0;
  HGLOBAL Data = 0;
  HPALETTE Palette;
  B.SaveToClipboardFormat(Format, Data, Palette);
  EXPECT_EQ(Format, CF_BITMAP);
  ASSERT_NE(Data, 0u);
  EXPECT_EQ(Palette, B.GetPalette());
  // The same recipe built without the file header gives the exact bytes expected in the block.
  const Bytes Dib = Build(S, false);
  ASSERT_EQ(GlobalSize(Data), Dib.size());
  EXPECT_EQ(std::memcmp(GlobalLock(Data), Dib.data(), Dib.size()), 0);
  GlobalUnlock(Data);

  TBitmap Back;
  Back.LoadFromClipboardFormat(CF_BITMAP, Data, Palette);
  EXPECT_EQ(Saved(Back), Saved(B));
  EXPECT_FALSE(GlobalUnlock(Data)); // the load left it unlocked
  GlobalFree(Data);

  // Data was freed just above, so this passes a dead handle, which must be reported as a bad
  // image.
  EXPECT_THAT([&] { Back.LoadFromClipboardFormat(CF_BITMAP, Data, nullptr); },
              ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
  EXPECT_THAT([&] { Back.LoadFromClipboardFormat(0xC123, 1, nullptr); },
              ThrowsMessage<EInvalidGraphic>(StrEq("Unsupported clipboard format")));
  // The block is zero-filled and, at 30 bytes, shorter than the 40-byte BITMAPINFOHEADER, so no
  // valid image can be read from it.
  const HGLOBAL Junk = GlobalAlloc(30);
  EXPECT_THAT([&] { Back.LoadFromClipboardFormat(CF_BITMAP, Junk, nullptr); },
              ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
  EXPECT_FALSE(GlobalUnlock(Junk)); // unlocked on the failing path too
  GlobalFree(Junk);
  // Three failed loads in a row leave the earlier picture in place.
  EXPECT_EQ(Saved(Back), Saved(B));

  TBitmap Empty; // nothing to offer: the values stay as they were
  Format = 7;
  Data = 0;
  Empty.SaveToClipboardFormat(Format, Data, Palette);
  EXPECT_EQ(Format, 7);
  EXPECT_EQ(Data, 0u);
}

namespace {

// Records how the clipboard object uses its store.
class TRecordingStore : public TClipboardStore {
public:
  // Data calls are passed to a real memory store so that reading back works. Open and Close are
  // only logged, and lookups are not logged at all, so the log holds just the steps whose order
  // matters.
  explicit TRecordingStore(std::vector<std::string>& Log) : FLog(Log), FInner(NewMemoryClipboardStore()) {}
  void Open() override { FLog.push_back("open"); }
  void Close() override { FLog.push_back("close"); }
  void Clear() override {
    FLog.push_back("clear");
    FInner->Clear();
  }
  bool HasFormat(std::uint16_t F) override { return FInner->HasFormat(F); }
  HGLOBAL GetClipboardData(std::uint16_t F) override { return FInner->GetClipboardData(F); }
  void SetClipboardData(std::uint16_t F, HGLOBAL D) override {
    FLog.push_back("set " + std::to_string(F));
    FInner->SetClipboardData(F, D);
  }

private:
  std::vector<std::string>& FLog;
  std::unique_ptr<TClipboardStore> FInner;
};

// A graphic with its own clipboard format, registered after the bitmap.
class TStamp : public TBitmap {
public:
  static std::uint16_t Format() { return RegisterClipboardFormat("Clipboard test stamp"); }
  std::string ClassName() const override { return "TStamp"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<TStamp>(); }
  void LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override {
    // The data is an ordinary bitmap under another number, so the stamp's own format is translated
    // for the base class. Other formats pass through unchanged and the base decides about them.
    TBitmap::LoadFromClipboardFormat(AFormat == Format() ? CF_BITMAP : AFormat, AData, APalette);
  }
  void SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override {
    // Throwing before the base is called means that no block has been allocated when the error
    // leaves.
    if (Fail) {
      throw EInvalidGraphic("stamp failed");
    }
    TBitmap::SaveToClipboardFormat(AFormat, AData, APalette);
    // The base class has set its bitmap format by now, so the stamp's number must be put in
    // afterwards.
    AFormat = Format();
  }
  bool Fail = false;
};

} // namespace

TEST(ClipboardObject, AssignAndReadBackThroughThePictureRegistry) {
  std::vector<std::string> Log;
  SetClipboardStore(std::make_unique<TRecordingStore>(Log));
  TBitmap B;
  B.SetPixelFormat(pf8bit);
  B.SetSize(3, 2);
  B.SetPixel(1, 1, RGB(255, 0, 0));
  Clipboard().Assign(B);
  // 2 is CF_BITMAP and 9 is CF_PALETTE: the 8-bit bitmap brings a palette, which is stored as a
  // second entry between open and close.
  EXPECT_EQ(Log, (std::vector<std::string>{"open", "clear", "set 2", "set 9", "close"}));
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_PALETTE));

  TPicture Picture;
  Clipboard().AssignTo(Picture);
  auto* Held = dynamic_cast<TBitmap*>(Picture.Graphic());
  ASSERT_NE(Held, nullptr);
  EXPECT_EQ(Saved(*Held), Saved(B));

  // A format registered later wins over the bitmap when both are there.
  TPicture::RegisterClipboardFormat(TStamp::Format(),
                                    {"TStamp", [] { return std::unique_ptr<TGraphic>(std::make_unique<TStamp>()); }});
  TStamp Stamp;
  Stamp.Assign(&B);
  Clipboard().Assign(Stamp);
  EXPECT_TRUE(Clipboard().HasFormat(TStamp::Format()));
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP)); // cleared first
  // One byte is no valid bitmap, so the picture can only be filled from the stamp format. Choosing
  // CF_BITMAP here would fail.
  SetClipboardData(CF_BITMAP, GlobalAlloc(1));
  Clipboard().AssignTo(Picture);
  ASSERT_NE(dynamic_cast<TStamp*>(Picture.Graphic()), nullptr);
  EXPECT_EQ(Saved(*dynamic_cast<TStamp*>(Picture.Graphic())), Saved(B));

  // A failing graphic still closes the clipboard.
  Log.clear();
  Stamp.Fail = true;
  EXPECT_THAT([&] { Clipboard().Assign(Stamp); }, ThrowsMessage<EInvalidGraphic>(StrEq("stamp failed")));
  // The clipboard is cleared before the graphic is asked for its data, so a failing graphic leaves
  // it empty. There is no "set" entry, and "close" comes last in spite of the exception.
  EXPECT_EQ(Log, (std::vector<std::string>{"open", "clear", "close"}));
  TPicture::UnregisterGraphicClass("TStamp");

  // Nothing a picture can take: the assignment error, and the picture keeps what it held.
  EXPECT_THAT([&] { Clipboard().AssignTo(Picture); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TClipboard to a TPicture")));
  EXPECT_NE(Picture.Graphic(), nullptr);

  // The recording store refers to the local Log, so it must be replaced before this test returns.
  SetClipboardStore(nullptr); // back to a fresh memory store
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
}
