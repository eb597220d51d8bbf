// Hostile input, case by case, each with the one outcome it must have: a file cut at every
// byte, extreme frame sizes, every minimum code size, broken string tables, missing ends,
// unknown blocks, comments at the sub-block limit, thousands of frames, frames that claim
// gigabytes in a few bytes, and lengths that claim more than their container holds.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "colour/ColorReduction.h"
#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "platform/internal/Clipboard.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::EInvalidGraphicOperation;
using Platform::EReadError;
using test::ControlFlags;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const ReadError = "Stream read error";
const char* const UnknownVersion = "Неизвестная версия изображения GIF";
const char* const CodeSizeOutOfRange = "Размер кода GIF не принадлежит диапазону от 2 до 9";

// What a load ended with: "" or "<class>: <message>".
std::string Failure(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EReadError& E) {
    return std::string("EReadError: ") + E.what();
  } catch (const EInvalidGraphicOperation& E) {
    return std::string("EInvalidGraphicOperation: ") + E.what();
  }
  return "";
}

std::string Op(const std::string& Message) { return "EInvalidGraphicOperation: " + Message; }

std::string Load(TGIFImage& Image, std::span<const std::uint8_t> File) {
  Platform::TReadOnlyMemoryStream Stream(File);
  return Failure([&] { Image.LoadFromStream(Stream); });
}

Bytes Saved(TGIFImage& Image) {
  Platform::TMemoryStream Stream;
  Image.SaveToStream(Stream);
  return Stream.TakeBytes();
}

// LZW data of a picture given as codes, each (code, width).
Bytes Codes(std::initializer_list<std::pair<int, int>> List) { return test::PackCodes(List); }

// ---- truncation ----

// A file with one block of each kind, cut after every byte. Each cut has the outcome of the
// block it falls in: inside the header the version is unknown; inside the screen, the global
// table or an extension the reading ends without a failure; inside an image descriptor, its
// local table or before its code size the exact read fails; inside the image data the frame is
// kept, cut after its last whole sub-block, and since the data end without the end code its
// decoding fails, which removes a first frame from the load.
TEST(HostileInput, TruncationAtEveryByte) {
  GifBuilder B;
  B.Header("89a").Screen(6, 4, ScreenFlags(true, 2), 1).ColorTable(4);
  const std::size_t Table = B.Size();
  B.GraphicControl(ControlFlags(2, true), 10, 3);
  const std::size_t Control = B.Size();
  B.Comment({"abc"});
  const std::size_t FirstImage = B.Size();
  B.Image(0, 0, 6, 4);
  const std::size_t FirstData = B.Size();
  B.Pixels(2, test::TestIndices(6, 4, 2));
  const std::size_t FirstEnd = B.Size();
  B.Image(1, 1, 3, 2, ImageFlags(true, 1)).ColorTable(2);
  const std::size_t SecondData = B.Size();
  B.Pixels(2, test::TestIndices(3, 2, 1));
  const std::size_t SecondEnd = B.Size();
  B.Comment({"end"}).Trailer();
  const Bytes& File = B.Bytes();
  ASSERT_EQ(Table, 25u);
  ASSERT_LT(FirstEnd - FirstData, 255u); // one sub-block each
  ASSERT_LT(SecondEnd - SecondData, 255u);

  struct Outcome {
    std::size_t from, to; // cut lengths, both included
    std::string failure;
    int frames;
    int current;                    // frameIndex afterwards
    std::vector<std::string> comment; // the image's comment
    std::optional<bool> lastCorrupted; // of the last frame kept
  };
  const std::string Unknown00 = Op("Неопределенное расширение GIF: 00");
  const Outcome Cases[] = {
      {0, 0, "", 0, -1, {}, {}},
      {1, 5, Op(UnknownVersion), 0, -1, {}, {}},
      // The screen, the global table and the introducer after them: fields cut short read as 0,
      // and an introducer that is the last byte starts nothing.
      {6, Table + 1, "", 0, -1, {}, {}},
      // Inside an extension: its fixed bytes and sub-blocks keep what is there.
      {Table + 2, Control, "", 0, -1, {}, {}},
      // An introducer that is the last byte inside a group of extensions: the label, read
      // beyond the end, is 0, an unknown one.
      {Control + 1, Control + 1, Unknown00, 0, -1, {}, {}},
      {Control + 2, Control + 3, "", 0, -1, {}, {}},
      {Control + 4, Control + 4, "", 0, -1, {"a"}, {}},
      {Control + 5, Control + 5, "", 0, -1, {"ab"}, {}},
      {Control + 6, FirstImage, "", 0, -1, {"abc"}, {}},
      // The extensions go with the image they stand before.
      {FirstImage + 1, FirstData, "EReadError: Stream read error", 0, -1, {}, {}},
      {FirstData + 1, FirstEnd - 2, Op(ReadError), 0, -1, {}, {}},
      // Every sub-block there, the terminator missing: the end code decodes the frame.
      {FirstEnd - 1, FirstEnd, "", 1, 0, {}, false},
      // A lone image separator after an image is the end of the data, not an image.
      {FirstEnd + 1, FirstEnd + 1, "", 1, 0, {}, false},
      {FirstEnd + 2, SecondData, "EReadError: Stream read error", 1, -1, {}, {}},
      // Only the first frame is decoded by the load: the cut second one stays as it was read.
      {SecondData + 1, SecondData + 1, "", 2, 0, {}, true},
      {SecondData + 2, SecondEnd - 2, "", 2, 0, {}, true},
      {SecondEnd - 1, SecondEnd + 3, "", 2, 0, {}, false},
      {SecondEnd + 4, SecondEnd + 4, "", 2, 0, {"e"}, false},
      {SecondEnd + 5, SecondEnd + 5, "", 2, 0, {"en"}, false},
      {SecondEnd + 6, File.size(), "", 2, 0, {"end"}, false},
  };
  std::size_t Next = 0;
  for (const Outcome& C : Cases) {
    ASSERT_EQ(C.from, Next) << "the cases leave a gap";
    Next = C.to + 1;
    for (std::size_t Length = C.from; Length <= C.to; ++Length) {
      SCOPED_TRACE(testing::Message() << "cut after " << Length << " of " << File.size() << " bytes");
      TGIFImage Image;
      EXPECT_EQ(Load(Image, std::span(File).first(Length)), C.failure);
      ASSERT_EQ(Image.GetCount(), C.frames);
      EXPECT_EQ(Image.GetFrameIndex(), C.current);
      EXPECT_EQ(Image.GetComment().Items(), C.comment);
      if (C.lastCorrupted) {
        EXPECT_EQ(Image.GetFrame(C.frames - 1).GetCorrupted(), *C.lastCorrupted);
      }
      // What was kept is usable: a frame decodes or fails with the codec's read error.
      for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
        const std::string Decoded = Failure([&] { Image.GetFrame(I).GetBitmap(); });
        EXPECT_THAT(Decoded, testing::AnyOf("", Op(ReadError)));
        EXPECT_EQ(Decoded.empty(), !Image.GetFrame(I).GetCachedBitmap()->Empty());
      }
    }
  }
  EXPECT_EQ(Next, File.size() + 1);
}

// ---- sizes ----

TEST(HostileInput, FramesOfNoExtentAndOfTheLargestExtent) {
  const struct {
    const char* name;
    std::uint16_t width, height;
    int bits;
    Bytes data; // code size 8 for 8 bits, else 2
    std::int32_t bitmapWidth, bitmapHeight;
  } Cases[] = {
      // Width 0: every pixel takes a row; nothing is stored.
      {"0 x 3", 0, 3, 1, Codes({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 4}}), 0, 0},
      // Height 0: one code is read and the picture is complete.
      {"5 x 0", 5, 0, 1, Codes({{4, 3}, {1, 3}}), 0, 0},
      {"0 x 0", 0, 0, 1, Codes({{4, 3}, {5, 3}}), 0, 0},
      {"65535 x 1", 65535, 1, 8, Codes({{256, 9}, {7, 9}, {257, 9}}), 65535, 1},
      {"1 x 65535", 1, 65535, 8, Codes({{256, 9}, {7, 9}, {257, 9}}), 1, 65535},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    GifBuilder B;
    B.Header().Screen(C.width, C.height, ScreenFlags(true, C.bits)).ColorTable(1 << C.bits);
    B.Image(0, 0, C.width, C.height).ImageData(C.bits == 8 ? 8 : 2, C.data).Trailer();
    TGIFImage Image;
    ASSERT_EQ(Load(Image, B.Bytes()), "");
    ASSERT_EQ(Image.GetCount(), 1);
    TGIFFrame& Frame = Image.GetFrame(0);
    EXPECT_EQ(Frame.GetBitmap().Width(), C.bitmapWidth);
    EXPECT_EQ(Frame.GetBitmap().Height(), C.bitmapHeight);
    EXPECT_FALSE(Frame.GetCorrupted());
    if (C.bitmapWidth > 0) {
      EXPECT_EQ(Frame.GetBitmap().GetPixel(0, 0), ItemToColor(Frame.GetItem().colorTable.colors[7]));
    }
    // Written and read again, the frame keeps its size.
    TGIFImage Back;
    ASSERT_EQ(Load(Back, Saved(Image)), "");
    EXPECT_EQ(Back.GetFrame(0).GetItem().imageSize, (Platform::TPoint{C.width, C.height}));
  }
}

TEST(HostileInput, FramesBeyondTheLogicalScreen) {
  // A screen of 0 x 0 and a frame whose right and bottom edges lie past 65535: the screen
  // grows to the frames, kept to what 16 bits hold.
  GifBuilder B;
  B.Header().Screen(0, 0, ScreenFlags(true, 1)).ColorTable(2);
  B.Image(65535, 65535, 2, 1).Pixels(2, test::TestIndices(2, 1, 1)).Trailer();
  TGIFImage Image;
  ASSERT_EQ(Load(Image, B.Bytes()), "");
  EXPECT_EQ(Image.GetScreenWidth(), 0);
  Image.UpdateScreenSize();
  EXPECT_EQ(Image.GetScreenWidth(), 65535);
  EXPECT_EQ(Image.GetScreenHeight(), 65535);
  TGIFImage Back;
  ASSERT_EQ(Load(Back, Saved(Image)), "");
  EXPECT_EQ(Back.GetFrame(0).GetTopLeft(), (Platform::TPoint{65535, 65535}));
  EXPECT_EQ(Back.GetScreenWidth(), 65535);
}

// ---- LZW data ----

// Every minimum code size byte through a whole load: 2 to 9 decode, whatever the colour table,
// the others fail before a pixel is written, and the first frame goes with the failure while
// the second stays.
TEST(HostileInput, EveryMinimumCodeSize) {
  for (int Bits : {1, 4, 8}) {
    for (int M = 0; M <= 12; ++M) {
      SCOPED_TRACE(testing::Message() << "code size " << M << " with " << (1 << Bits) << " colours");
      const int Clear = 1 << M, Width = M + 1;
      GifBuilder B;
      B.Header().Screen(1, 1, ScreenFlags(true, Bits)).ColorTable(1 << Bits);
      B.Image(0, 0, 1, 1).ImageData(static_cast<std::uint8_t>(M), Codes({{Clear, Width}, {1, Width}, {Clear + 1, Width}}));
      B.Image(0, 0, 2, 1).Pixels(2, test::TestIndices(2, 1, 1)).Trailer();
      TGIFImage Image;
      const bool InRange = M >= 2 && M <= 9;
      EXPECT_EQ(Load(Image, B.Bytes()), InRange ? "" : Op(CodeSizeOutOfRange));
      ASSERT_EQ(Image.GetCount(), InRange ? 2 : 1);
      if (InRange) {
        EXPECT_EQ(test::FrameIndices(Image.GetFrame(0)), Bytes{1});
      }
      EXPECT_EQ(Image.GetFrame(Image.GetCount() - 1).GetBitmap().Width(), 2);
    }
  }
}

// A cycle in the string table stops a frame's decoding at once, however large the frame: the
// frame keeps the pixels before it, counts as corrupted and is not decoded again; the frames
// around it are untouched, and writing and reading keep the damaged data as they are.
TEST(HostileInput, CycleInALargeFrameBetweenGoodOnes) {
  // m = 2: 4 (clear), 1, 7 (beyond the table: 1 1), 7 (the next free code: entry 7 becomes its
  // own prefix), then 7 at 4 bits walks the loop.
  const Bytes Cycle = Codes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}});
  GifBuilder B;
  B.Header().Screen(4096, 4096, ScreenFlags(true, 2)).ColorTable(4);
  B.Image(0, 0, 3, 1).Pixels(2, test::TestIndices(3, 1, 2));
  B.Image(0, 0, 4096, 4096).ImageData(2, Cycle);
  B.Image(0, 0, 3, 1).Pixels(2, test::TestIndices(3, 1, 2, 1)).Trailer();

  for (int Pass = 0; Pass < 2; ++Pass) {
    SCOPED_TRACE(Pass == 0 ? "as read" : "written and read again");
    auto Image = test::LoadGif(Pass == 0 ? B.Bytes() : Saved(*test::LoadGif(B.Bytes())));
    ASSERT_EQ(Image->GetCount(), 3);
    TGIFFrame& Broken = Image->GetFrame(1);
    EXPECT_FALSE(Broken.GetCorrupted());
    Platform::TBitmap& Bitmap = Broken.GetBitmap();
    EXPECT_TRUE(Broken.GetCorrupted());
    EXPECT_EQ(&Broken.GetBitmap(), &Bitmap);
    EXPECT_EQ(Bitmap.Width(), 4096);
    const TColor Colour1 = ItemToColor(Broken.GetItem().colorTable.colors[1]);
    const TColor Colour0 = ItemToColor(Broken.GetItem().colorTable.colors[0]);
    for (int X = 0; X < 6; ++X) EXPECT_EQ(Bitmap.GetPixel(X, 0), X < 3 || X == 5 ? Colour1 : Colour0) << X;
    EXPECT_EQ(Bitmap.GetPixel(4095, 4095), Colour0);
    EXPECT_EQ(test::FrameIndices(Image->GetFrame(0)), test::TestIndices(3, 1, 2));
    EXPECT_EQ(test::FrameIndices(Image->GetFrame(2)), test::TestIndices(3, 1, 2, 1));
  }
}

// Codes beyond the table at the places where no entry can help: the very first code, the
// codes right after a clear code, a stream of nothing but clear codes.
TEST(HostileInput, CodesBeyondTheTable) {
  const struct {
    const char* name;
    Bytes data; // m = 2, four colours, a 4 x 1 frame
    std::string failure;
    Bytes pixels;
  } Cases[] = {
      // The first code of the data, like the first after a clear code, is one pixel; a table
      // code of the empty table gives its value AND M: 7 AND 3.
      {"as the very first code", Codes({{7, 3}, {1, 3}, {5, 3}}), "", {3, 1, 0, 0}},
      // Then 6, the next free code, reads entry 7, which was never written: 0, 0, and the first
      // pixel 3.
      {"after a clear code", Codes({{4, 3}, {7, 3}, {6, 3}, {5, 3}}), "", {3, 0, 0, 3}},
      // A clear code after a clear code is a clear code again, and the end code ends the data.
      {"clear codes only", Codes({{4, 3}, {4, 3}, {4, 3}, {5, 3}, {4, 3}, {4, 3}, {4, 3}, {4, 3}, {5, 3}}), "", {0, 0, 0, 0}},
      {"clear codes without an end", Codes({{4, 3}, {4, 3}, {4, 3}, {4, 3}}), Op(ReadError), {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    GifBuilder B;
    B.Header().Screen(4, 1, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 1).ImageData(2, C.data).Trailer();
    TGIFImage Image;
    EXPECT_EQ(Load(Image, B.Bytes()), C.failure);
    if (!C.failure.empty()) continue;
    ASSERT_EQ(Image.GetCount(), 1);
    EXPECT_FALSE(Image.GetFrame(0).GetCorrupted());
    EXPECT_EQ(test::FrameIndices(Image.GetFrame(0)), C.pixels);
  }
}

// The ends of a frame's data and of the file, present or missing. Without the zero-length
// block the next byte of the file is read as a sub-block's length: the trailer claims 59
// bytes that are not there and marks the frame corrupted; an image separator claims 44 and
// takes the next image into the frame's data.
TEST(HostileInput, MissingEndCodesTerminatorsAndTrailers) {
  // m = 7 keeps the codes 8 bits wide: a clear code (128), eight pixels, the end code (129).
  const Bytes Pixels = {1, 2, 3, 0, 0, 1, 2, 3};
  const Bytes WithoutEnd = Codes({{128, 8}, {1, 8}, {2, 8}, {3, 8}, {0, 8}, {0, 8}, {1, 8}, {2, 8}, {3, 8}});
  Bytes WithEnd = WithoutEnd;
  WithEnd.push_back(129);
  const struct {
    const char* name;
    bool endCode, terminator, trailer;
    std::string failure; // of decoding the frame
    bool corrupted;
  } Cases[] = {
      {"everything", true, true, true, "", false},
      {"no trailer", true, true, false, "", false},
      {"no terminator", true, false, true, "", true},
      {"no terminator, no trailer", true, false, false, "", false},
      // Every pixel is there: the end code is not needed.
      {"no end code", false, true, true, "", false},
      {"no end code, no trailer", false, true, false, "", false},
      {"no end code, no terminator", false, false, true, "", true},
      {"nothing but the data", false, false, false, "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    const Bytes& Data = C.endCode ? WithEnd : WithoutEnd;
    GifBuilder B;
    B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2);
    B.Raw({7, static_cast<std::uint8_t>(Data.size())}).Raw(Data);
    if (C.terminator) B.Raw({0});
    if (C.trailer) B.Trailer();
    auto Image = test::LoadGif(B.Bytes(), false);
    ASSERT_EQ(Image->GetCount(), 1);
    TGIFFrame& Frame = Image->GetFrame(0);
    EXPECT_EQ(Frame.GetCorrupted(), C.corrupted);
    EXPECT_EQ(Failure([&] { Frame.GetBitmap(); }), C.failure);
    EXPECT_EQ(Frame.GetCachedBitmap()->Empty(), !C.failure.empty());
    if (C.failure.empty()) {
      EXPECT_EQ(test::FrameIndices(Frame), Pixels);
    }
    // A failed decode is tried again, with the same outcome; the load's own removes the frame.
    EXPECT_EQ(Failure([&] { Frame.GetBitmap(); }), C.failure);
    TGIFImage Loaded;
    EXPECT_EQ(Load(Loaded, B.Bytes()), C.failure);
    EXPECT_EQ(Loaded.GetCount(), C.failure.empty() ? 1 : 0);
  }

  // No terminator before a second image: its separator is taken as a length of 44, and its
  // bytes become the first frame's data.
  const Bytes Plain = test::PlainLzw(test::TestIndices(4, 2, 2), 2);
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2);
  B.Raw({2, static_cast<std::uint8_t>(Plain.size())}).Raw(Plain);
  const std::size_t Swallowed = B.Size();
  B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2, 1));
  ASSERT_LT(B.Size(), Swallowed + 45);
  B.Raw(Bytes(Swallowed + 45 - B.Size(), 0)).Raw({0}).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  ASSERT_EQ(Image->GetCount(), 1);
  EXPECT_EQ(Image->GetFrame(0).GetItem().lzwData->GetSize(), static_cast<std::int64_t>(2 + Plain.size() + 45 + 1));
  EXPECT_EQ(test::FrameIndices(Image->GetFrame(0)), test::TestIndices(4, 2, 2));
}

TEST(HostileInput, DataSubBlocksOfZeroAndOfTheLargestLength) {
  // The terminator straight after the code size: no code at all.
  GifBuilder Empty;
  Empty.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).Raw({2, 0}).Trailer();
  auto Image = test::LoadGif(Empty.Bytes(), false);
  EXPECT_EQ(Failure([&] { Image->GetFrame(0).GetBitmap(); }), Op(ReadError));

  // Sub-blocks of the full 255 bytes.
  const Bytes Data = test::PlainLzw(test::TestIndices(40, 20, 2), 2);
  ASSERT_GT(Data.size(), 255u);
  ASSERT_LT(Data.size(), 2 * 255u);
  ASSERT_NE(Data.size() - 255, 0x21u); // the second length is no block introducer
  ASSERT_NE(Data.size() - 255, 0x2Cu);
  GifBuilder Full;
  Full.Header().Screen(40, 20, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 40, 20).ImageData(2, Data).Trailer();
  const auto Back = test::LoadGif(Full.Bytes());
  EXPECT_EQ(Back->GetFrame(0).GetItem().lzwData->Bytes()[1], 255);
  EXPECT_EQ(test::FrameIndices(Back->GetFrame(0)), test::TestIndices(40, 20, 2));

  // A zero-length block after the first one ends the frame's data there: the length of the
  // block after it is no block introducer and ends the reading, and the data lack their end.
  GifBuilder Split;
  Split.Header().Screen(40, 20, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 40, 20);
  Split.Raw({2, 255}).Raw(std::span(Data).first(255)).Raw({0});
  Split.Raw({static_cast<std::uint8_t>(Data.size() - 255)}).Raw(std::span(Data).subspan(255)).Raw({0}).Trailer();
  auto Cut = test::LoadGif(Split.Bytes(), false);
  ASSERT_EQ(Cut->GetCount(), 1);
  EXPECT_EQ(Cut->GetFrame(0).GetItem().lzwData->GetSize(), 1 + 1 + 255 + 1);
  EXPECT_EQ(Failure([&] { Cut->GetFrame(0).GetBitmap(); }), Op(ReadError));
}

// ---- extensions ----

// Every extension label after the first image: the four known ones are read, any other fails
// with its number and leaves the frame read before it, with no current frame.
TEST(HostileInput, EveryExtensionLabel) {
  for (int Label = 0; Label < 256; ++Label) {
    SCOPED_TRACE(Label);
    GifBuilder B;
    B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
    // Enough bytes for the longest fixed part, then a sub-block and the terminator.
    B.Raw({0x21, static_cast<std::uint8_t>(Label), 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 'x', 0}).Trailer();
    TGIFImage Image;
    const std::string Result = Load(Image, B.Bytes());
    EXPECT_EQ(Image.GetCount(), 1);
    if (Label == 0xF9 || Label == 0xFE || Label == 0x01 || Label == 0xFF) {
      // The graphic control extension reads six bytes whatever its size byte says; what
      // follows them is no block, and the reading ends there.
      EXPECT_EQ(Result, Label == 0xF9 ? Op(ReadError) : "");
      continue;
    }
    char Hex[3];
    std::snprintf(Hex, sizeof Hex, "%02X", Label);
    EXPECT_EQ(Result, Op(std::string("Неопределенное расширение GIF: ") + Hex));
    EXPECT_EQ(Image.GetFrameIndex(), -1);
  }
}

TEST(HostileInput, CommentsAtTheSubBlockLimit) {
  const std::string Full(255, 'c');
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  // 255 bytes in one sub-block; 256 bytes take two.
  B.Comment({Full}).Comment({Full, "d"}).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  EXPECT_EQ(Image->GetComment().Items(), (std::vector<std::string>{Full, "\r\n\r\n", Full, "d"}));

  // Written back as the same sub-blocks: FF and 255 bytes each, the 1-byte block after them.
  const Bytes Written = Saved(*Image);
  const Bytes Again = Saved(*test::LoadGif(Written));
  EXPECT_EQ(Written, Again);
  EXPECT_EQ(test::LoadGif(Written)->GetComment().Items(), Image->GetComment().Items());

  // A 256-byte line of our own takes two sub-blocks, and comes back as a comment of 256 bytes
  // read from a file does.
  Platform::TStringList Long;
  Long.Add(Full + "d");
  Image->SetComment(Long);
  EXPECT_EQ(test::LoadGif(Saved(*Image))->GetComment().Items(), (std::vector<std::string>{Full, "d"}));
}

// ---- many frames and extensions ----

TEST(HostileInput, ThousandsOfFramesAndExtensions) {
  constexpr int Frames = 3000;
  GifBuilder B;
  B.Header().Screen(3, 1, ScreenFlags(true, 1)).ColorTable(2);
  for (int I = 0; I < Frames; ++I)
    B.GraphicControl(ControlFlags(I % 4, false), static_cast<std::uint16_t>(I), 0)
        .Image(static_cast<std::uint16_t>(I % 7), 0, 3, 1)
        .Pixels(2, test::TestIndices(3, 1, 1, I));
  // Ten thousand graphic controls before one more image: the last decides the disposal, the
  // longest delay the interval.
  for (int I = 0; I < 10000; ++I) B.GraphicControl(ControlFlags(I % 3, false), static_cast<std::uint16_t>(I % 5000), 0);
  B.Image(0, 0, 3, 1).Pixels(2, test::TestIndices(3, 1, 1));
  for (int I = 0; I < 2000; ++I) B.Comment({"c"});
  B.Trailer();

  auto Image = test::LoadGif(B.Bytes());
  ASSERT_EQ(Image->GetCount(), Frames + 1);
  EXPECT_EQ(Image->GetFrame(Frames - 1).GetAnimateInterval(), (Frames - 1) * 10);
  EXPECT_EQ(Image->GetFrame(Frames - 1).GetTopLeft().x, (Frames - 1) % 7);
  const TGIFFrame& Last = Image->GetFrame(Frames);
  EXPECT_EQ(Last.GetAnimateInterval(), 49990);
  EXPECT_EQ(Last.GetDisposalMethod(), static_cast<TDisposalMethod>(9999 % 3));
  ASSERT_EQ(Image->GetComment().Count(), 2 * 2000 - 1);
  Image->DecodeAllFrames();
  EXPECT_EQ(test::FrameIndices(Image->GetFrame(1234)), test::TestIndices(3, 1, 1, 1234));

  const auto Back = test::LoadGif(Saved(*Image));
  ASSERT_EQ(Back->GetCount(), Frames + 1);
  EXPECT_EQ(Back->GetFrame(2999).GetDisposalMethod(), static_cast<TDisposalMethod>(2999 % 4));
  EXPECT_EQ(Back->GetComment().Count(), 2 * 2000 - 1);
}

// ---- lengths that claim more than is there ----

// Counts and lengths nested in each other, each claiming more than the one around it holds:
// the "Data" count cuts the GIF stream, which cuts the sub-blocks inside it; nothing beyond the
// count is read, though the source has the bytes.
TEST(HostileInput, LengthsThatClaimMoreThanTheirContainer) {
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Looping(7);
  B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  const std::size_t SecondImage = B.Size();
  B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2, 1));
  const std::size_t CommentAt = B.Size();
  B.Comment({"comment"}).Trailer();
  const Bytes& Gif = B.Bytes();
  const std::size_t LoopingAt = 6 + 7 + 12;

  const struct {
    const char* name;
    std::size_t count;
    int frames;
    bool lastCorrupted;
    std::vector<std::string> comment;
    bool looping;
  } Cases[] = {
      {"the whole stream", Gif.size(), 2, false, {"comment"}, true},
      {"inside the comment's sub-block", CommentAt + 7, 2, false, {"comm"}, true},
      {"inside the second frame's sub-block", SecondImage + 10 + 4, 2, true, {}, true},
      // The looping sub-block claims 3 bytes and has 2: no loop is read from it.
      {"inside the looping sub-block", LoopingAt + 14 + 3, 0, false, {}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    Bytes Source;
    for (int I = 0; I < 4; ++I) Source.push_back(static_cast<std::uint8_t>(C.count >> (8 * I)));
    Source.insert(Source.end(), Gif.begin(), Gif.end());
    Platform::TReadOnlyMemoryStream Stream(Source);
    TGIFImage Image;
    Image.ReadData(Stream);
    EXPECT_EQ(Stream.GetPosition(), static_cast<std::int64_t>(4 + C.count));
    ASSERT_EQ(Image.GetCount(), C.frames);
    if (C.frames > 0) {
      EXPECT_EQ(Image.GetFrame(C.frames - 1).GetCorrupted(), C.lastCorrupted);
    }
    EXPECT_EQ(Image.GetComment().Items(), C.comment);
    EXPECT_EQ(Image.GetLooping(), C.looping);
  }
}

// The same through the clipboard: a block larger than its count holds another GIF after it,
// which is not read.
TEST(HostileInput, ClipboardBlockLargerThanItsCount) {
  Platform::SetClipboardStore(Platform::NewMemoryClipboardStore());
  const Bytes First = test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2));
  const Bytes Second = test::OneFrameGif(7, 3, 2, test::TestIndices(7, 3, 2));
  Bytes Block;
  // The count leaves out the trailer, the terminator and the last data byte.
  const std::size_t Count = First.size() - 3;
  for (int I = 0; I < 4; ++I) Block.push_back(static_cast<std::uint8_t>(Count >> (8 * I)));
  Block.insert(Block.end(), First.begin(), First.end());
  Block.insert(Block.end(), Second.begin(), Second.end());
  const Platform::HGLOBAL Handle = Platform::GlobalAlloc(Block.size());
  std::memcpy(Platform::GlobalLock(Handle), Block.data(), Block.size());
  Platform::GlobalUnlock(Handle);
  Platform::SetClipboardData(CF_GIF, Handle);
  TGIFImage Image;
  Image.LoadFromClipboardFormat(CF_GIF, Handle, nullptr);
  ASSERT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Image.GetFrame(0).GetItem().imageSize, (Platform::TPoint{4, 2}));
  EXPECT_TRUE(Image.GetFrame(0).GetCorrupted());
  Platform::ClipboardStore().Clear();
}

// ---- frames that claim gigabytes ----

// A 65535 x 65535 frame takes some thirty bytes of file. With 256 colours its raster would be
// 4 GiB and is refused before anything is allocated; with 2 colours it is 512 MiB, with 16
// colours 2 GiB, both within the limit, so they are decoded (the end code comes early and the
// rest stays colour 0), holding the raster once. Each decode runs in a child process, whose
// peak resident size tells what it took; the peak counts pages touched, so the zero-filled
// raster counts in full.
struct THugeOutcome {
  char failure[200] = {};
  long long growthKb = 0;
  std::int32_t width = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

Bytes HugeFrame(int Bits) {
  GifBuilder B;
  B.Header().Screen(65535, 65535, ScreenFlags(true, Bits)).ColorTable(1 << Bits);
  const int M = Bits < 2 ? 2 : Bits, Clear = 1 << M, Width = M + 1;
  B.Image(0, 0, 65535, 65535).ImageData(static_cast<std::uint8_t>(M), Codes({{Clear, Width}, {1, Width}, {Clear + 1, Width}}));
  B.Trailer();
  return B.Bytes();
}

long long PeakKb() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

// The address space the process has mapped now, in bytes.
long long MappedBytes() {
  long long Pages = 0;
  if (FILE* F = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(F, "%lld", &Pages) != 1) Pages = 0;
    std::fclose(F);
  }
  return Pages * sysconf(_SC_PAGESIZE);
}

// Loads File in a child, with an address-space limit of LimitBytes when it is not 0 (or, with
// Headroom, of what the child has mapped plus LimitBytes), and greys it when Grey is set.
THugeOutcome LoadInAChild(const Bytes& File, long long LimitBytes, long long RasterLimit = 0, bool Headroom = false,
                          bool Grey = false) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {"no pipe"};
  std::fflush(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    THugeOutcome Out;
    if (LimitBytes > 0) {
      if (Headroom) LimitBytes += MappedBytes();
      const rlimit Limit{static_cast<rlim_t>(LimitBytes), static_cast<rlim_t>(LimitBytes)};
      setrlimit(RLIMIT_AS, &Limit);
    }
    if (RasterLimit > 0) Platform::SetRasterLimit(RasterLimit);
    const long long Before = PeakKb();
    try {
      TGIFImage Image;
      Platform::TReadOnlyMemoryStream Stream(File);
      Image.LoadFromStream(Stream);
      Out.width = Image.GetFrame(0).GetBitmap().Width();
      if (Grey) Image.Grayscale(false);
    } catch (const Platform::Exception& E) {
      std::snprintf(Out.failure, sizeof Out.failure, "%s", E.what());
    } catch (const std::exception& E) {
      std::snprintf(Out.failure, sizeof Out.failure, "not the platform's: %s", E.what());
    }
    Out.growthKb = PeakKb() - Before;
    if (write(Pipe[1], &Out, sizeof Out) != sizeof Out) _exit(2);
    _exit(0);
  }
  close(Pipe[1]);
  THugeOutcome Out;
  const bool Got = read(Pipe[0], &Out, sizeof Out) == sizeof Out;
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  if (!Got || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    std::snprintf(Out.failure, sizeof Out.failure, "the child ended with status %d", Status);
  return Out;
}

TEST(HostileInput, HugeFramesInAFewBytes) {
  const struct {
    int bits;
    long long rasterBytes;
    const char* failure;
  } Cases[] = {
      {8, 65536ll * 65535, "Image too large: 4294901760 bytes of pixels exceed the limit of 2147483647"},
      {1, 8192ll * 65535, ""},
      {4, 32768ll * 65535, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << (1 << C.bits) << " colours");
    const Bytes File = HugeFrame(C.bits);
    EXPECT_LT(File.size(), C.bits == 8 ? 800u : 80u);
    const THugeOutcome Out = LoadInAChild(File, 0);
    RecordProperty(std::to_string(1 << C.bits) + "_colours_peak_growth_kb", std::to_string(Out.growthKb));
    EXPECT_STREQ(Out.failure, C.failure);
    if (*C.failure) {
      EXPECT_LT(Out.growthKb, 16 * 1024); // nothing of the raster's size
      continue;
    }
    EXPECT_EQ(Out.width, 65535);
    EXPECT_GT(Out.growthKb * 1024, C.rasterBytes * 9 / 10);
    EXPECT_LT(Out.growthKb * 1024, C.rasterBytes * 2);
  }
}

// The limit is one setting for every place that sizes a picture's pixels: decoding a frame,
// encoding a bitmap and reducing its colours.
TEST(HostileInput, LoweredRasterLimit) {
  struct TLimit {
    explicit TLimit(long long Limit) { Platform::SetRasterLimit(Limit); }
    ~TLimit() { Platform::SetRasterLimit(Platform::MaxImageBytes); }
  };
  {
    const TLimit Keep(-5);
    EXPECT_EQ(Platform::RasterLimit(), 0);
  }
  {
    const TLimit Keep(Platform::MaxImageBytes + 1);
    EXPECT_EQ(Platform::RasterLimit(), Platform::MaxImageBytes);
  }
  const TLimit Keep(1000);
  const std::string Above = "Image too large: 1200 bytes of pixels exceed the limit of 1000";
  // A 40 x 30 frame at 8 bits.
  const Bytes File = test::OneFrameGif(40, 30, 8, test::TestIndices(40, 30, 8));
  TGIFImage Image;
  EXPECT_EQ(Load(Image, File), Op(Above));
  EXPECT_EQ(Load(Image, test::OneFrameGif(40, 25, 8, test::TestIndices(40, 25, 8))), "");

  Platform::TBitmap Bitmap;
  Bitmap.SetPixelFormat(Platform::pf8bit);
  Bitmap.SetSize(40, 30);
  TGIFImage Encoded;
  Encoded.AddFrame(&Bitmap);
  EXPECT_THAT([&] { Saved(Encoded); }, ThrowsMessage<EInvalidGraphicOperation>(Above));
  Platform::TBitmap TrueColour;
  TrueColour.SetPixelFormat(Platform::pf24bit);
  TrueColour.SetSize(40, 30);
  // The reduction counts whole BMP images, here the picture's own at 24 bits: 54 + 120 x 30.
  EXPECT_THAT([&] { ColorReduction::BitmapToMemoryStream(TrueColour, Platform::pf8bit, ColorReduction::mmHistogram); },
              ThrowsMessage<EInvalidGraphicOperation>("Image too large: 3654 bytes of pixels exceed the limit of 1000"));
}

TEST(HostileInput, HugeFrameAboveALoweredRasterLimit) {
  const THugeOutcome Out = LoadInAChild(HugeFrame(1), 0, 256ll << 20);
  EXPECT_STREQ(Out.failure, "Image too large: 536862720 bytes of pixels exceed the limit of 268435456");
  EXPECT_LT(Out.growthKb, 16 * 1024);
}

// Under an address-space limit below the raster the decode fails with the platform's
// out-of-memory error and nothing else. The sanitizer reserves terabytes of address space up
// front, so the limit cannot be set there: the case runs in builds without it.
TEST(HostileInput, HugeFrameUnderAMemoryLimit) {
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's reserved address space rules out an address-space limit";
  const THugeOutcome Out = LoadInAChild(HugeFrame(4), 1ll << 30);
  EXPECT_STREQ(Out.failure, "Out of memory");
}

// Greying a 16384 x 16384 frame of 1 bit (32 MiB) reads it as a 768 MiB picture of 24 bits
// first, below every limit: when the machine has no room for it, the message says so, and not
// that the image is too large.
TEST(HostileInput, GreyPictureThereIsNoRoomFor) {
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's reserved address space rules out an address-space limit";
  GifBuilder B;
  B.Header().Screen(16384, 16384, ScreenFlags(true, 1)).ColorTable(2);
  B.Image(0, 0, 16384, 16384).ImageData(2, Codes({{4, 3}, {1, 3}, {5, 3}})).Trailer();
  const THugeOutcome Out = LoadInAChild(B.Bytes(), 128ll << 20, 0, true, true);
  EXPECT_EQ(Out.width, 16384);
  EXPECT_STREQ(Out.failure, "Out of memory: no room for 805306422 bytes of pixels");
}

} // namespace
