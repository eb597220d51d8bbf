// An image's bounds on decoding: the pixels of one frame, and the pixel bytes of all its frames'
// bitmaps alive at once. Both refuse before anything is allocated, naming the frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gif/GifCodec.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

namespace {

using namespace GifCodec;
using Bytes = std::vector<std::uint8_t>;

// Frames of W x H whose data say one pixel and end: a few bytes each, however large the frame.
Bytes Frames(int Count, int W, int H, int Bits) {
  test::GifBuilder B;
  B.Header().Screen(static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H), test::ScreenFlags(true, Bits))
      .ColorTable(1 << Bits);
  const int M = Bits < 2 ? 2 : Bits, Clear = 1 << M, Width = M + 1;
  for (int I = 0; I < Count; ++I)
    B.Image(0, 0, static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H))
        .ImageData(static_cast<std::uint8_t>(M), test::PackCodes({{Clear, Width}, {1, Width}, {Clear + 1, Width}}));
  B.Trailer();
  return B.Bytes();
}

void Read(TGIFImage& Image, const Bytes& File) {
  Platform::TReadOnlyMemoryStream Stream(File);
  Image.ReadStream(static_cast<std::int64_t>(File.size()), Stream, false);
}

// "" or the refusal's text; any other failure fails the test.
std::string Refusal(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const Platform::EImageTooLarge& E) {
    return E.what();
  }
  return "";
}

std::string PixelLimit(int Frame, int W, int H, long long Limit) {
  return "Frame " + std::to_string(Frame) + " is " + std::to_string(W) + " x " + std::to_string(H) +
         " pixels, above the limit of " + std::to_string(Limit) + " pixels for one frame";
}

std::string Budget(int Frame, int W, int H, long long Needs, long long Others, long long Budget) {
  return "Frame " + std::to_string(Frame) + " (" + std::to_string(W) + " x " + std::to_string(H) + ") needs " +
         std::to_string(Needs) + " bytes of pixels; with the " + std::to_string(Others) +
         " bytes the other frames' bitmaps hold, that is above the image's memory budget of " + std::to_string(Budget) +
         " bytes";
}

TEST(MemoryBounds, FramePixelLimit) {
  const struct {
    const char* name;
    long long limit;
    std::string refusal;
  } Cases[] = {
      {"no limit", TGIFImage::NoLimit, ""},
      {"exactly the frame", 1200, ""},
      {"one pixel less", 1199, PixelLimit(0, 40, 30, 1199)},
      {"none at all", 0, PixelLimit(0, 40, 30, 0)},
  };
  const Bytes File = Frames(1, 40, 30, 8);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    TGIFImage Image;
    Image.SetFramePixelLimit(C.limit);
    Platform::TReadOnlyMemoryStream Stream(File);
    EXPECT_EQ(Refusal([&] { Image.LoadFromStream(Stream); }), C.refusal);
  }
  TGIFImage Negative;
  Negative.SetFramePixelLimit(-3);
  EXPECT_EQ(Negative.GetFramePixelLimit(), 0);
}

TEST(MemoryBounds, BudgetCountsTheBitmapsAliveAtOnce) {
  // Three frames of 100 x 10 at 8 bits: 1000 bytes of pixels each.
  TGIFImage Image;
  Read(Image, Frames(3, 100, 10, 8));
  Image.SetMemoryBudget(2500);
  Image.GetFrame(0).GetBitmap();
  Image.GetFrame(1).GetBitmap();
  EXPECT_EQ(Image.BitmapBytes(), 2000);
  const std::string Third = Budget(2, 100, 10, 1000, 2000, 2500);
  EXPECT_EQ(Refusal([&] { Image.GetFrame(2).GetBitmap(); }), Third);
  EXPECT_EQ(Refusal([&] { Image.DecodeAllFrames(); }), Third);
  // A decode into a stream of the caller's is alive at once with the cached bitmaps too.
  Platform::TMemoryStream Bmp;
  EXPECT_EQ(Refusal([&] { Image.GetFrame(2).SaveToBitmapStream(Bmp); }), Third);
  // A frame decoded again replaces its own bitmap, which is not counted twice.
  EXPECT_EQ(Refusal([&] { Image.GetFrame(1).SaveToBitmapStream(Bmp); }), "");
  // Once a bitmap is let go, there is room.
  Image.GetFrame(0).NewBitmap();
  EXPECT_EQ(Refusal([&] { Image.GetFrame(2).GetBitmap(); }), "");
  EXPECT_EQ(Image.BitmapBytes(), 2000);

  // A frame larger than the whole budget, in an image with nothing decoded.
  TGIFImage Small;
  Small.SetMemoryBudget(999);
  Read(Small, Frames(1, 100, 10, 8));
  EXPECT_EQ(Refusal([&] { Small.GetFrame(0).GetBitmap(); }), Budget(0, 100, 10, 1000, 0, 999));
}

TEST(MemoryBounds, GreyingCountsTheFramesAtEightBits) {
  // 1-bit frames of 100 x 10 hold 160 bytes decoded, and 1000 once grey at 8 bits.
  TGIFImage Image;
  Read(Image, Frames(3, 100, 10, 1));
  Image.SetMemoryBudget(1500);
  Image.DecodeAllFrames();
  EXPECT_EQ(Image.BitmapBytes(), 480);
  EXPECT_EQ(Refusal([&] { Image.Grayscale(false); }), Budget(1, 100, 10, 1000, 1160, 1500));
  EXPECT_TRUE(Image.GetFrame(0).GetGrayscale());
  EXPECT_FALSE(Image.GetFrame(1).GetGrayscale());
}

TEST(MemoryBounds, AssignKeepsTheDestinationsBounds) {
  TGIFImage Source;
  Read(Source, Frames(1, 4, 4, 2));
  Source.SetMemoryBudget(7);
  TGIFImage Copy;
  Copy.SetFramePixelLimit(9);
  Copy.Assign(&Source);
  EXPECT_EQ(Copy.GetMemoryBudget(), TGIFImage::NoLimit);
  EXPECT_EQ(Copy.GetFramePixelLimit(), 9);
}

// The two files of the report: 40 frames of 16384 x 16384 at 1 bit in about 600 bytes, and 200
// of 65535 x 65535 at 4 bits in 3 KB. With bounds set, every frame is refused at once.
TEST(MemoryBounds, DecompressionBombsAreRefusedBeforeAllocating) {
  const struct {
    const char* name;
    Bytes file;
    int side;
    long long bits;
    std::size_t maxSize;
  } Cases[] = {
      {"40 frames of 16384 x 16384", Frames(40, 16384, 16384, 1), 16384, 1, 700},
      {"200 frames of 65535 x 65535", Frames(200, 65535, 65535, 4), 65535, 4, 3200},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    EXPECT_LT(C.file.size(), C.maxSize);
    TGIFImage Image;
    Image.SetFramePixelLimit(1ll << 27);
    Image.SetMemoryBudget(1ll << 30);
    Read(Image, C.file);
    const auto Start = std::chrono::steady_clock::now();
    for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
      Platform::TMemoryStream Bmp;
      ASSERT_EQ(Refusal([&] { Image.GetFrame(I).SaveToBitmapStream(Bmp); }), PixelLimit(I, C.side, C.side, 1ll << 27));
      EXPECT_EQ(Bmp.GetSize(), 0);
    }
    RecordProperty(std::string(C.name) + " ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count()));
    EXPECT_EQ(Refusal([&] { Image.Grayscale(true); }), PixelLimit(0, C.side, C.side, 1ll << 27));
    // Without the pixel limit the budget alone refuses a frame larger than itself.
    Image.SetFramePixelLimit(TGIFImage::NoLimit);
    Image.SetMemoryBudget(1ll << 20);
    const long long Raster = ((C.side * C.bits + 31) / 32) * 4 * C.side;
    EXPECT_EQ(Refusal([&] { Image.GetFrame(0).GetBitmap(); }), Budget(0, C.side, C.side, Raster, 0, 1ll << 20));
  }
}

} // namespace
