// The stream reader: blocks, extensions, damaged and cut streams, and the first frame's decode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::clNone;
using test::ChangeCounter;
using test::ControlFlags;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

// ThrowsMessage with a plain string matches the whole text of the exception, so any change of
// wording in the codec has to be made here too.
const char* const UnknownVersion = "Неизвестная версия изображения GIF";
const char* const WrongColors = "Неверное число цветов; должно быть степенью числа 2";

// Gives the expected colour of entry Index in the table that ColorTable(Count) writes. Index must
// be below Count, because operator[] does not check it.
TColor TestColor(int Count, int Index) {
  const test::Rgb C = test::TestPalette(Count)[static_cast<std::size_t>(Index)];
  return Platform::RGB(C.r, C.g, C.b);
}

// A screen with a global table of 2^Bits colours, ready for blocks.
GifBuilder Start(int Bits = 2, std::string_view Version = "89a", std::uint16_t W = 4, std::uint16_t H = 2) {
  // Bits feeds both the size field in the screen flags and the number of entries written: 2 gives
  // 1 << 2 = 4 entries. If the two disagreed, the reader would take table bytes for blocks, or the
  // other way round.
  GifBuilder B;
  B.Header(Version).Screen(W, H, ScreenFlags(true, Bits)).ColorTable(1 << Bits);
  return B;
}

// A 4 x 2 image at (0, 0) with 2-bit pixels.
GifBuilder& AddImage(GifBuilder& B, std::uint16_t W = 4, std::uint16_t H = 2) {
  // Works on the caller's builder and returns it, so Trailer or Raw can be chained. The picture
  // uses whatever global table the builder already has, which needs at least 4 colours for 2-bit
  // pixels.
  return B.Image(0, 0, W, H).Pixels(2, test::TestIndices(W, H, 2));
}

// Letter case is ignored in both halves of the header, while a wrong signature or an unlisted
// version refuses the load and leaves the image without version or frames.
TEST(GifReader, SignatureAndVersion) {
  const struct {
    std::string_view header;
    TGIFVersion version; // gvUnknown: the load fails
  } Cases[] = {
      {"GIF87a", gv87a}, {"gif87A", gv87a}, {"GIF89a", gv89a}, {"GiF89A", gv89a},
      {"GIF88a", gvUnknown}, {"GIF87b", gvUnknown}, {"JIF89a", gvUnknown}, {"GIF\0\0\0", gvUnknown},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.header));
    GifBuilder B;
    // Header takes the version first and the signature second, so the six characters are split and
    // passed in reverse order: "GIF87a" becomes Header("87a", "GIF").
    B.Header(C.header.substr(3), C.header.substr(0, 3)).Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4);
    AddImage(B).Trailer();
    if (C.version == gvUnknown) {
      // The image is created here and not through LoadGif, because its state has to be examined
      // after the load has thrown.
      TGIFImage Image;
      Platform::TReadOnlyMemoryStream Stream(B.Bytes());
      EXPECT_THAT([&] { Image.LoadFromStream(Stream); }, ThrowsMessage<Platform::EInvalidGraphicOperation>(UnknownVersion));
      EXPECT_EQ(Image.GetVersion(), gvUnknown);
      EXPECT_EQ(Image.GetCount(), 0);
    } else {
      EXPECT_EQ(test::LoadGif(B.Bytes())->GetVersion(), C.version);
    }
  }
}

TEST(GifReader, DataEndingInsideTheHeaderIsAnUnknownVersion) {
  const std::vector<std::uint8_t> Full = {'G', 'I', 'F', '8', '9', 'a'};
  // Starts at 1 because a stream with no bytes at all is not an error: it gives an empty image, as
  // EmptyStreamGivesEmptyImageAndNotifies shows. One to five bytes are already a broken header.
  for (std::size_t Length = 1; Length < Full.size(); ++Length) {
    SCOPED_TRACE(Length);
    EXPECT_THAT([&] { test::LoadGif(std::span(Full).first(Length)); },
                ThrowsMessage<Platform::EInvalidGraphicOperation>(UnknownVersion));
  }
}

TEST(GifReader, SlideOf800By600) {
  const auto Indices = test::TestIndices(800, 600, 8);
  GifBuilder B;
  B.Header("87a").Screen(800, 600, ScreenFlags(true, 8)).ColorTable(256).Image(0, 0, 800, 600).Pixels(8, Indices).Trailer();
  auto Image = test::LoadGif(B.Bytes());

  EXPECT_EQ(Image->GetVersion(), gv87a);
  EXPECT_EQ(Image->GetScreenWidth(), 800);
  EXPECT_EQ(Image->GetScreenHeight(), 600);
  EXPECT_EQ(Image->GetGlobalData().colorBits, 8);
  EXPECT_EQ(Image->GetGlobalData().colorResolution, 8);
  EXPECT_EQ(Image->GetGlobalColorCount(), 256);
  EXPECT_EQ(Image->GetBackgroundColor(), TestColor(256, 0));
  ASSERT_EQ(Image->GetCount(), 1);
  EXPECT_EQ(Image->GetFrameIndex(), 0);
  EXPECT_TRUE(Image->PaletteModified);

  TGIFFrame& Frame = Image->GetFrame(0);
  EXPECT_EQ(Frame.GetTopLeft(), (Platform::TPoint{0, 0}));
  EXPECT_FALSE(Frame.GetLocalColors());
  EXPECT_FALSE(Frame.GetCorrupted());
  EXPECT_EQ(Frame.GetItem().colorBits, 8);
  EXPECT_EQ(Frame.GetItem().imageSize, (Platform::TPoint{800, 600}));
  // A frame without a table of its own takes over the global one, including its bit count, so
  // decoding needs to look only at the frame's item.
  EXPECT_EQ(Frame.GetItem().colorTable, Image->GetGlobalData().colorTable);
  ASSERT_NE(Frame.GetItem().lzwData, nullptr);
  // The captured data begin with the minimum code size byte, here the 8 given to Pixels, and the
  // sub-blocks follow it.
  EXPECT_EQ(Frame.GetItem().lzwData->Bytes()[0], 8);
  // LoadGif decodes the first frame unless told otherwise, so the bitmap is already there before
  // anything asks for it.
  ASSERT_NE(Frame.GetCachedBitmap(), nullptr);
  EXPECT_EQ(Frame.GetCachedBitmap()->Width(), 800);
  EXPECT_EQ(Frame.GetCachedBitmap()->Height(), 600);
  EXPECT_EQ(test::FrameIndices(Frame), Indices);
}

TEST(GifReader, CapturedDataAreTheStreamsBytes) {
  GifBuilder B = Start();
  // The size is taken between the descriptor and the pixels, so DataAt to DataEnd spans the code
  // size, the sub-blocks with their length bytes, and the terminator. In 0x07 the local table bit
  // 0x80 is clear, so no table is read, yet the flags are stored unchanged.
  const std::size_t DataAt = B.Image(1, 2, 4, 2, 0x07).Size(); // size bits without a local table
  B.Pixels(2, test::TestIndices(4, 2, 2));
  const std::size_t DataEnd = B.Size();
  B.Trailer();
  auto Image = test::LoadGif(B.Bytes(), false);
  const TGIFItem& Item = Image->GetFrame(0).GetItem();
  EXPECT_EQ(Item.descriptorFlags, 0x07);
  EXPECT_FALSE(Image->GetFrame(0).GetLocalColors());
  EXPECT_EQ(Image->GetFrame(0).GetTopLeft(), (Platform::TPoint{1, 2}));
  const auto Captured = Item.lzwData->Bytes();
  EXPECT_TRUE(std::equal(Captured.begin(), Captured.end(), B.Bytes().begin() + static_cast<std::ptrdiff_t>(DataAt),
                         B.Bytes().begin() + static_cast<std::ptrdiff_t>(DataEnd)));
  EXPECT_EQ(Captured.size(), DataEnd - DataAt);
}

TEST(GifReader, EmptyStreamGivesEmptyImageAndNotifies) {
  TGIFImage Image;
  // Counts change notifications. Loading nothing still counts as one change, unlike a failed
  // parse, which reports none.
  ChangeCounter Changes(Image);
  const std::vector<std::uint8_t> Gif = test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2));
  Platform::TReadOnlyMemoryStream Stream(Gif);
  Stream.Seek(0, Platform::soEnd); // a source already at its end
  Image.LoadFromStream(Stream);
  EXPECT_EQ(Image.GetCount(), 0);
  EXPECT_EQ(Image.GetFrameIndex(), -1);
  EXPECT_EQ(Image.GetVersion(), gvUnknown);
  EXPECT_EQ(Changes.changes, 1);
  EXPECT_TRUE(Image.GetEmpty());
}

TEST(GifReader, LoadReadsFromThePositionToTheEnd) {
  std::vector<std::uint8_t> Bytes = {0xAA, 0xBB};
  const auto Gif = test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2));
  Bytes.insert(Bytes.end(), Gif.begin(), Gif.end());
  Platform::TReadOnlyMemoryStream Stream(Bytes);
  // The two leading bytes are no GIF header, so a reader that rewound the stream would fail here.
  // Afterwards the position must be at the very end.
  Stream.SetPosition(2);
  TGIFImage Image;
  Image.LoadFromStream(Stream);
  EXPECT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Stream.GetPosition(), static_cast<std::int64_t>(Bytes.size()));
}

TEST(GifReader, FramesKeepNothingOfAMemorySource) {
  GifBuilder B = Start();
  AddImage(B);
  // Row 0 is 3 2 1 0 and row 1 is 0 1 2 3, so pixel (3, 1) is entry 1 * 4 + 3 = 7 with value 3,
  // and (1, 1) is entry 5 with value 1.
  const std::vector<std::uint8_t> Second = {3, 2, 1, 0, 0, 1, 2, 3};
  B.Image(0, 0, 4, 2).Pixels(2, Second);
  B.Comment({"kept"}).Trailer();
  Platform::TMemoryStream Source;
  Source.WriteBuffer(B.Bytes().data(), static_cast<std::int64_t>(B.Bytes().size()));
  Source.SetPosition(0);
  TGIFImage Image;
  Image.LoadFromStream(Source); // decodes the first frame only
  EXPECT_EQ(Source.GetPosition(), Source.GetSize());
  // The second frame is still undecoded at this point. Overwriting the source before clearing it
  // means that a frame which merely pointed into that memory would decode to something else below,
  // even if the freed memory stayed readable.
  std::fill(Source.Memory(), Source.Memory() + Source.GetSize(), std::uint8_t{0x3B});
  Source.Clear();
  ASSERT_EQ(Image.GetCount(), 2);
  EXPECT_EQ(Image.GetFrame(1).GetBitmap().GetPixel(0, 0), TestColor(4, 3));
  EXPECT_EQ(Image.GetFrame(1).GetBitmap().GetPixel(3, 1), TestColor(4, 3));
  EXPECT_EQ(Image.GetFrame(1).GetBitmap().GetPixel(1, 1), TestColor(4, 1));
  EXPECT_FALSE(Image.GetFrame(1).GetCorrupted());
}

TEST(GifReader, WithoutGlobalTable) {
  GifBuilder B;
  // The low bits 7 stand for 7 + 1 = 8 colour bits, which are kept although the table bit is
  // clear. Background index 3 has nothing to refer to, hence clNone.
  B.Header().Screen(4, 2, 0x07, 3); // size bits set, no table
  AddImage(B).Trailer();
  // The first decode is switched off, since a frame with no colours can be parsed but not decoded.
  auto Image = test::LoadGif(B.Bytes(), false);
  EXPECT_EQ(Image->GetBackgroundColor(), clNone);
  EXPECT_EQ(Image->GetGlobalColorCount(), 0);
  EXPECT_EQ(Image->GetGlobalData().colorBits, 8); // stored even without a table
  const TGIFItem& Item = Image->GetFrame(0).GetItem();
  EXPECT_EQ(Item.colorBits, 0);
  EXPECT_EQ(Item.colorTable.colorCount, 0);

  // Such a frame cannot be decoded: the forced decode fails and takes the frame with it.
  TGIFImage Forced;
  Platform::TReadOnlyMemoryStream Stream(B.Bytes());
  EXPECT_THAT([&] { Forced.LoadFromStream(Stream); }, ThrowsMessage<Platform::EInvalidGraphicOperation>(WrongColors));
  EXPECT_EQ(Forced.GetCount(), 0);
  EXPECT_EQ(Forced.GetFrameIndex(), -1); // nothing left to point at
  EXPECT_EQ(Forced.GetWidth(), 0);
  Platform::TBitmap Canvas;
  Canvas.SetSize(4, 4);
  // Drawing an image with no frames must simply do nothing; a throw here would fail the test.
  Forced.Draw(Canvas.Canvas(), Platform::Rect(0, 0, 4, 4));
}

TEST(GifReader, BackgroundColour) {
  // The same index 7 appears twice: with 2 bits the table has 4 entries and the index falls
  // outside it, giving clNone, while with 3 bits it is the last of 8 and valid.
  const struct {
    int bits;
    std::uint8_t index;
    TColor expected;
  } Cases[] = {{2, 2, TestColor(4, 2)}, {2, 3, TestColor(4, 3)}, {2, 7, clNone}, {3, 7, TestColor(8, 7)}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.index);
    GifBuilder B;
    B.Header().Screen(4, 2, ScreenFlags(true, C.bits), C.index).ColorTable(1 << C.bits);
    AddImage(B).Trailer();
    EXPECT_EQ(test::LoadGif(B.Bytes())->GetBackgroundColor(), C.expected);
  }
}

TEST(GifReader, LocalColourTable) {
  // The global table has just 2 colours, so the 16 colours and 4 bits expected below can come only
  // from the local table.
  GifBuilder B = Start(1);
  B.Image(0, 0, 4, 2, ImageFlags(true, 4, true)).ColorTable(16).Pixels(4, test::TestIndices(4, 2, 4)).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  const TGIFFrame& Frame = Image->GetFrame(0);
  EXPECT_TRUE(Frame.GetLocalColors());
  EXPECT_TRUE(Frame.GetInterlaced());
  EXPECT_EQ(Frame.GetItem().colorBits, 4);
  EXPECT_EQ(Frame.GetItem().colorTable.colorCount, 16);
  EXPECT_EQ(ItemToColor(Frame.GetItem().colorTable.colors[15]), TestColor(16, 15));
}

struct Control {
  std::uint8_t flags;
  // In hundredths of a second, as stored in the file; the frame reports milliseconds, so 25
  // becomes 250.
  std::uint16_t delay;
  std::uint8_t index;
};

TEST(GifReader, GraphicControlExtensions) {
  const struct {
    const char* name;
    std::vector<Control> controls;
    // The largest delay among the controls counts, times ten and capped at the 16-bit limit: 5 and
    // 3 give 50, and 6554 * 10 = 65540 is held at 65535 instead of wrapping round to 4.
    std::uint16_t interval;
    // Transparency and disposal follow the last control, unlike the delay. A later control without
    // the transparent flag therefore cancels an earlier one.
    TColor transparent;
    TDisposalMethod disposal;
  } Cases[] = {
      {"delay 25", {{0, 25, 0}}, 250, clNone, dmUndefined},
      {"largest delay wins", {{0, 5, 0}, {0, 3, 0}}, 50, clNone, dmUndefined},
      {"long delay saturates", {{0, 6554, 0}}, 65535, clNone, dmUndefined},
      {"transparent index in the table", {{ControlFlags(0, true), 0, 3}}, 0, TestColor(16, 3), dmUndefined},
      {"transparent index beyond the table", {{ControlFlags(0, true), 0, 200}}, 0, clNone, dmUndefined},
      {"last one decides transparency", {{ControlFlags(0, true), 0, 3}, {ControlFlags(2, false), 0, 3}}, 0, clNone,
       dmRestoreBackground},
      {"disposal", {{ControlFlags(1, false), 0, 0}}, 0, clNone, dmLeave},
      {"reserved disposal", {{ControlFlags(7, false), 0, 0}}, 0, clNone, dmReserved7},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    // Sixteen global colours put index 3 inside the table and index 200 outside it.
    GifBuilder B = Start(4);
    for (const Control& G : C.controls) B.GraphicControl(G.flags, G.delay, G.index);
    AddImage(B).Trailer();
    auto Image = test::LoadGif(B.Bytes());
    const TGIFFrame& Frame = Image->GetFrame(0);
    EXPECT_EQ(Frame.GetAnimateInterval(), C.interval);
    EXPECT_EQ(Frame.GetTransparentColor(), C.transparent);
    EXPECT_EQ(Frame.GetDisposalMethod(), C.disposal);
    ASSERT_NE(Frame.GetExtensionList(), nullptr);
    // Every control stays in the list, even where its values were outweighed by another one.
    EXPECT_EQ(Frame.GetExtensionList()->size(), C.controls.size());
  }
}

TEST(GifReader, PlainTextDropsTheControlsBeforeIt) {
  GifBuilder B = Start();
  // In GIF a graphic control applies to the next rendered block, and plain text is such a block.
  // The control is used up there, so the image after it gets no transparency, no delay and no
  // extension list.
  B.GraphicControl(ControlFlags(0, true), 10, 1).PlainText({"hello"});
  AddImage(B).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  EXPECT_EQ(Image->GetFrame(0).GetExtensionList(), nullptr);
  EXPECT_EQ(Image->GetFrame(0).GetTransparentColor(), clNone);
  EXPECT_EQ(Image->GetFrame(0).GetAnimateInterval(), 0);
}

TEST(GifReader, LoopingExtension) {
  const struct {
    // Counts above 30000 are cut to 30000, so 30001 and 0xFFFF end up equal, while 0 passes
    // through unchanged.
    std::uint16_t count;
    std::uint16_t expected;
  } Cases[] = {{0, 0}, {5, 5}, {30000, 30000}, {30001, 30000}, {0xFFFF, 30000}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.count);
    GifBuilder B = Start();
    B.Looping(C.count);
    AddImage(B).Trailer();
    auto Image = test::LoadGif(B.Bytes());
    EXPECT_TRUE(Image->GetLooping());
    EXPECT_EQ(Image->GetRepeatCount(), C.expected);
    EXPECT_EQ(Image->GetFrame(0).GetExtensionList(), nullptr); // not kept with the frame
  }
  GifBuilder Other = Start();
  // The explicit length 3 is needed because the payload ends in a zero byte, which a plain C
  // string would drop. It has the form of a loop count of 5, yet under this application name it is
  // ignored and the repeat count stays 1.
  Other.Application("ANIMEXTS1.0", {std::string_view("\x01\x05\x00", 3)});
  AddImage(Other).Trailer();
  auto Image = test::LoadGif(Other.Bytes());
  EXPECT_FALSE(Image->GetLooping());
  EXPECT_EQ(Image->GetRepeatCount(), 1);
}

TEST(GifReader, Comments) {
  GifBuilder B = Start();
  // Where a comment goes depends on what follows: one before an image joins that frame's extension
  // list, and those after the last image are gathered in the image's own comment. Each sub-block
  // becomes one item, and successive trailing comments are parted by an item holding two line
  // breaks.
  B.Comment({"before", "image"});
  AddImage(B);
  B.Comment({"first"}).Comment({"second", "two"}).Trailer();
  auto Image = test::LoadGif(B.Bytes());

  const TExtensionList* Kept = Image->GetFrame(0).GetExtensionList();
  ASSERT_NE(Kept, nullptr);
  ASSERT_EQ(Kept->size(), 1u);
  EXPECT_EQ((*Kept)[0]->extensionKind, ekComment);
  EXPECT_EQ((*Kept)[0]->lines->Items(), (std::vector<std::string>{"before", "image"}));
  EXPECT_EQ(Image->GetComment().Items(), (std::vector<std::string>{"first", "\r\n\r\n", "second", "two"}));
}

TEST(GifReader, CommentCutShortKeepsTheBytesThatAreThere) {
  GifBuilder B = Start();
  AddImage(B);
  B.Raw({0x21, 0xFE, 5, 'a', 'b'}); // the sub-block claims 5 bytes, 2 remain
  // Neither a terminator nor a trailer follows, and the load still succeeds with the two bytes as
  // a comment.
  auto Image = test::LoadGif(B.Bytes());
  EXPECT_EQ(Image->GetComment().Items(), (std::vector<std::string>{"ab"}));
}

TEST(GifReader, SubBlockCutShortKeepsTheFrame) {
  GifBuilder B = Start();
  // PlainLzw gives the bare codes without sub-block framing, so the code size and the length byte
  // are written by hand. The length must fit one byte, which holds for eight pixels.
  const auto Data = test::PlainLzw(test::TestIndices(4, 2, 2), 2);
  B.Image(0, 0, 4, 2).Raw({2, static_cast<std::uint8_t>(Data.size())}).Raw(Data);
  B.Raw({200}).Raw(std::vector<std::uint8_t>(50, 0x55)); // claims 200, 50 remain
  auto Image = test::LoadGif(B.Bytes(), false);
  ASSERT_EQ(Image->GetCount(), 1);
  const TGIFFrame& Frame = Image->GetFrame(0);
  EXPECT_TRUE(Frame.GetCorrupted());
  // The data end with the last whole sub-block, without the cut one and without terminator.
  EXPECT_EQ(Frame.GetItem().lzwData->GetSize(), static_cast<std::int64_t>(2 + Data.size()));
  EXPECT_EQ(Image->GetFrameIndex(), 0);
}

TEST(GifReader, DataCutAfterTheCodeSizeKeepsACorruptedFrame) {
  GifBuilder B = Start();
  // The code size byte is the boundary: once it is read the frame is kept and marked corrupted,
  // whereas data ending just before it raise a read error, as in FailuresDuringTheParse.
  B.Image(0, 0, 4, 2).Raw({2});
  auto Image = test::LoadGif(B.Bytes(), false);
  ASSERT_EQ(Image->GetCount(), 1);
  EXPECT_TRUE(Image->GetFrame(0).GetCorrupted());
  EXPECT_EQ(Image->GetFrame(0).GetItem().lzwData->GetSize(), 1);
}

TEST(GifReader, WhatMayFollowAnImage) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> between; // after the first image, before a second one
    int frames;
  } Cases[] = {
      {"zero bytes are skipped", {0, 0, 0}, 2},
      {"a stray byte ends the reading", {0x99}, 1},
      {"zeros then a stray byte", {0, 0x42}, 1},
      {"the trailer ends the reading", {0x3B}, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    GifBuilder B = Start();
    AddImage(B).Raw(C.between);
    // A second image is written in every case, so a count of 1 shows that the reader stopped at
    // the bytes between and did not skip over them.
    AddImage(B).Trailer();
    auto Image = test::LoadGif(B.Bytes());
    EXPECT_EQ(Image->GetCount(), C.frames);
    EXPECT_EQ(Image->GetFrameIndex(), 0);
  }
  // Data that end right after an image, with no trailer, count as complete.
  GifBuilder NoTrailer = Start();
  AddImage(NoTrailer);
  EXPECT_EQ(test::LoadGif(NoTrailer.Bytes())->GetCount(), 1);
}

TEST(GifReader, UnknownExtensionLabel) {
  const struct {
    // 0x2C and 0x3B would begin an image and end the file if they stood where a block starts.
    // After the extension introducer they are just unknown labels, shown as two upper-case hex
    // digits.
    std::uint8_t label;
    const char* shown;
  } Cases[] = {{0x2C, "2C"}, {0x00, "00"}, {0xFA, "FA"}, {0x3B, "3B"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.shown);
    GifBuilder B = Start();
    B.Raw({0x21, C.label, 0});
    AddImage(B).Trailer();
    EXPECT_THAT([&] { test::LoadGif(B.Bytes()); },
                ThrowsMessage<Platform::EInvalidGraphicOperation>(std::string("Неопределенное расширение GIF: ") + C.shown));
  }
}

// A failed parse keeps the screen, the global table and the frames completed before it, but
// has no current frame and notifies nothing.
TEST(GifReader, FailuresDuringTheParse) {
  GifBuilder Head = Start(2, "89a", 9, 7);
  Head.Looping(3);
  AddImage(Head);
  // The failing cases are cut at offsets counted from here. An image descriptor takes 10 bytes
  // with its separator and a table of 4 colours takes 12, so + 5 stops in the descriptor, + 10 + 7
  // in the table, and + 10 + 12 right before the code size.
  const std::size_t SecondAt = Head.Size();
  GifBuilder Full = Head;
  Full.Image(0, 0, 4, 2, ImageFlags(true, 2)).ColorTable(4).Pixels(2, test::TestIndices(4, 2, 2)).Trailer();
  const auto& Bytes = Full.Bytes();

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool readError; // EReadError, else the codec's own
  } Cases[] = {
      {"inside the image descriptor", {Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(SecondAt + 5)}, true},
      {"inside the local table", {Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(SecondAt + 10 + 7)}, true},
      {"before the code size", {Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(SecondAt + 10 + 12)}, true},
      {"a stray byte after extensions", [&] {
         // The lambda works on a copy, leaving Head as it was. A graphic control still waiting for
         // its image makes the stray byte an error, while after a trailing comment the same byte
         // quietly ends the reading.
         GifBuilder B = Head;
         B.GraphicControl(0, 1, 0).Raw({0x99, 0x3B});
         return B.Bytes();
       }(), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    TGIFImage Image;
    ChangeCounter Changes(Image);
    Platform::TReadOnlyMemoryStream Stream(C.bytes);
    // Both failures carry the same text, so only the exception type tells a stream that ran out
    // from a block that made no sense.
    if (C.readError)
      EXPECT_THAT([&] { Image.LoadFromStream(Stream); }, ThrowsMessage<Platform::EReadError>("Stream read error"));
    else
      EXPECT_THAT([&] { Image.LoadFromStream(Stream); }, ThrowsMessage<Platform::EInvalidGraphicOperation>("Stream read error"));
    EXPECT_EQ(Image.GetVersion(), gv89a);
    EXPECT_EQ(Image.GetGlobalColorCount(), 4);
    EXPECT_TRUE(Image.GetLooping());
    EXPECT_EQ(Image.GetRepeatCount(), 3);
    EXPECT_EQ(Image.GetCount(), 1);
    EXPECT_EQ(Image.GetFrameIndex(), -1);
    EXPECT_EQ(Changes.changes, 0);
    EXPECT_FALSE(Image.PaletteModified);
    // The width comes from the current frame, and there is none, so it is 0 despite the 9 x 7
    // screen and the frame that was kept.
    EXPECT_EQ(Image.GetWidth(), 0);
    // Still usable: the frame that was read decodes.
    EXPECT_EQ(Image.GetFrame(0).GetBitmap().Width(), 4);
  }
}

TEST(GifReader, StrayByteAfterTrailingExtensionsEndsTheReading) {
  // Extensions after the last image, then a byte that is no block: the comment is taken and
  // the data end there.
  GifBuilder B = Start();
  AddImage(B).Comment({"end"}).Raw({0x99});
  auto Image = test::LoadGif(B.Bytes());
  EXPECT_EQ(Image->GetComment().Items(), (std::vector<std::string>{"end"}));
}

TEST(GifReader, FailedFirstDecodeRemovesOnlyTheFirstFrame) {
  GifBuilder B = Start();
  // With code size 2 the codes start 3 bits wide and the clear code is 4. The single data byte
  // 0x04 has 100 in its low three bits, so the decoder finds that clear code and then runs dry.
  B.Image(0, 0, 4, 2).Raw({2, 1, 0x04, 0}); // a clear code, then no more data
  B.Image(0, 0, 3, 1).Pixels(2, test::TestIndices(3, 1, 2)).Trailer();
  TGIFImage Image;
  Platform::TReadOnlyMemoryStream Stream(B.Bytes());
  EXPECT_THAT([&] { Image.LoadFromStream(Stream); }, ThrowsMessage<Platform::EInvalidGraphicOperation>("Stream read error"));
  // Parsing had already finished, so the second frame exists when the first decode fails. It moves
  // down to index 0 and becomes the current frame; its size of 3 x 1 tells it apart from the
  // removed one.
  ASSERT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Image.GetFrame(0).GetItem().imageSize, (Platform::TPoint{3, 1}));
  EXPECT_EQ(Image.GetFrameIndex(), 0);
  EXPECT_EQ(Image.GetWidth(), 3);
}

TEST(GifReader, ReadDataTakesALengthPrefix) {
  const auto Gif = test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2));
  auto Prefixed = [&](std::int64_t Count) {
    std::vector<std::uint8_t> Bytes;
    // Writes the count as four bytes, lowest first. Going through an unsigned type keeps the
    // shifts free of sign trouble: -1 becomes FF FF FF FF.
    for (int I = 0; I < 4; ++I) Bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(Count) >> (8 * I)));
    Bytes.insert(Bytes.end(), Gif.begin(), Gif.end());
    Bytes.push_back(0xEE); // not part of the image
    return Bytes;
  };

  const auto Good = Prefixed(static_cast<std::int64_t>(Gif.size()));
  Platform::TReadOnlyMemoryStream Stream(Good);
  TGIFImage Image;
  Image.ReadData(Stream);
  EXPECT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Stream.GetPosition(), static_cast<std::int64_t>(Good.size() - 1)); // nothing beyond the count

  // One spare byte follows the GIF, so size + 1 would still fit and size + 2 is the smallest count
  // that asks for more than there is. Negative counts are refused with the same error.
  for (std::int64_t Bad : {std::int64_t{-1}, std::int64_t{INT32_MIN}, static_cast<std::int64_t>(Gif.size() + 2),
                           std::int64_t{INT32_MAX}}) {
    SCOPED_TRACE(Bad);
    const auto Bytes = Prefixed(Bad);
    Platform::TReadOnlyMemoryStream Source(Bytes);
    EXPECT_THAT([&] { Image.ReadData(Source); }, ThrowsMessage<Platform::EReadError>("Stream read error"));
    // The image still held the frame of the good load when the first bad count arrived, so a
    // refused count also discards the earlier contents.
    EXPECT_EQ(Image.GetCount(), 0);
  }

  // A count cut short takes the bytes that are there: 00 00 is a count of 0.
  const std::vector<std::uint8_t> Short = {0, 0};
  Platform::TReadOnlyMemoryStream ShortStream(Short);
  Image.ReadData(ShortStream);
  // A count of 0 behaves like an empty stream: no error and no frames.
  EXPECT_EQ(Image.GetCount(), 0);
}

// Records each progress report of an image and can break off the load at a chosen one. The handler
// stored in the image captures this, so the log must not move and has to outlive every load that
// reports to it.
struct ProgressLog {
  explicit ProgressLog(TGIFImage& Image) {
    Image.OnProgress = [this, &Image](Platform::TObject* Sender, Platform::TProgressStage Stage, std::uint8_t Percent,
                                      bool RedrawNow, const Platform::TRect& R, const std::string& Msg) {
      EXPECT_EQ(Sender, &Image);
      EXPECT_FALSE(RedrawNow);
      EXPECT_EQ(R, Platform::Rect(0, 0, 0, 0));
      stages.push_back(Stage);
      percents.push_back(Percent);
      messages.push_back(Msg);
      // The report is recorded before the check, so abortAt counts from 1 and the aborting report
      // is itself in the log. The default of -1 lets the load run through.
      if (abortAt >= 0 && static_cast<int>(stages.size()) == abortAt) Platform::Abort();
    };
  }
  std::vector<Platform::TProgressStage> stages;
  std::vector<int> percents;
  std::vector<std::string> messages;
  int abortAt = -1;
};

TEST(GifReader, ProgressOfTheFirstDecode) {
  TGIFImage Image;
  ProgressLog Log(Image);
  const auto Gif = test::OneFrameGif(40, 20, 4, test::TestIndices(40, 20, 4));
  Platform::TReadOnlyMemoryStream Stream(Gif);
  Image.LoadFromStream(Stream);
  // Three reports are the least for a start, one step of progress and an end.
  ASSERT_GE(Log.stages.size(), 3u);
  EXPECT_EQ(Log.stages.front(), Platform::psStarting);
  EXPECT_EQ(Log.percents.front(), 0);
  EXPECT_EQ(Log.stages.back(), Platform::psEnding);
  EXPECT_EQ(Log.percents.back(), 100);
  EXPECT_EQ(Log.messages.back(), "");
  // Leaves out the first and last reports, which have stages of their own. Comparing with I - 1 is
  // valid from I = 1, where the starting 0 is the lower bound.
  for (std::size_t I = 1; I + 1 < Log.stages.size(); ++I) {
    EXPECT_EQ(Log.stages[I], Platform::psRunning);
    EXPECT_GE(Log.percents[I], Log.percents[I - 1]);
    EXPECT_LE(Log.percents[I], 100);
  }
}

TEST(GifReader, ProgressEndsWithTheFailure) {
  GifBuilder B = Start();
  B.Image(0, 0, 4, 2).Raw({2, 1, 0x04, 0}).Trailer(); // data end before the picture
  TGIFImage Image;
  ProgressLog Log(Image);
  Platform::TReadOnlyMemoryStream Stream(B.Bytes());
  EXPECT_THROW(Image.LoadFromStream(Stream), Platform::EInvalidGraphicOperation);
  // Only the start and the end are certain here, as the data may run out before any running report
  // is due.
  ASSERT_GE(Log.stages.size(), 2u);
  EXPECT_EQ(Log.stages.front(), Platform::psStarting);
  EXPECT_EQ(Log.stages.back(), Platform::psEnding);
  // A failed decode ends at 0 rather than 100 and carries the exception's text as its message, so
  // a handler can tell failure from success. The exception still reaches the caller.
  EXPECT_EQ(Log.percents.back(), 0);
  EXPECT_EQ(Log.messages.back(), "Stream read error");
}

TEST(GifReader, AbortFromTheProgressHandlerLeavesAnEmptyBitmap) {
  TGIFImage Image;
  ProgressLog Log(Image);
  // The first report is the start, so the second comes while pixels are being decoded.
  Log.abortAt = 2; // during the decode
  const auto Indices = test::TestIndices(40, 20, 4);
  const auto Gif = test::OneFrameGif(40, 20, 4, Indices);
  Platform::TReadOnlyMemoryStream Stream(Gif);
  // Abort raises an exception that is meant to be silent, and the load swallows it. The frame is
  // kept too, whereas a real decode failure would remove it.
  EXPECT_NO_THROW(Image.LoadFromStream(Stream));
  ASSERT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Image.GetFrameIndex(), 0);
  ASSERT_NE(Image.GetFrame(0).GetCachedBitmap(), nullptr);
  // The cached bitmap exists but has no size, so no partly decoded picture is left behind.
  EXPECT_TRUE(Image.GetFrame(0).GetCachedBitmap()->Empty());
  EXPECT_EQ(Log.stages.back(), Platform::psEnding);

  // Without the handler the next request decodes it.
  Image.OnProgress = nullptr;
  // An empty cached bitmap does not count as a finished decode: the request runs the decoder again
  // on the captured data and gets the full picture.
  EXPECT_EQ(Image.GetBitmap().Width(), 40);
  EXPECT_EQ(test::FrameIndices(Image.GetFrame(0)), Indices);
}

} // namespace
