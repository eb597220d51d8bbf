// Loads checked against giflib: every frame's indices, read back from the frame's BMP file
// image, equal what giflib decodes from the same file.

#include <random>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

using namespace GifCodec;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;

namespace {

// Runs of equal indices broken by noise: long strings for the table to learn, and enough
// variety to fill it, so clear codes and 12-bit codes both occur.
std::vector<std::uint8_t> MixedPixels(int W, int H, int Bits, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  const int Mask = (1 << Bits) - 1;
  std::uint8_t Run = 0;
  for (std::size_t I = 0; I < Pixels.size(); ++I) {
    if (Random() % 7 == 0) Run = static_cast<std::uint8_t>(Random() & static_cast<unsigned>(Mask));
    Pixels[I] = Random() % 3 == 0 ? static_cast<std::uint8_t>(Random() & static_cast<unsigned>(Mask)) : Run;
  }
  return Pixels;
}

test::IndexedPicture Picture(int W, int H, int Bits, bool Interlaced, unsigned Seed) {
  test::IndexedPicture P;
  P.width = W;
  P.height = H;
  P.colorBits = Bits;
  P.interlaced = Interlaced;
  P.pixels = MixedPixels(W, H, Bits, Seed);
  return P;
}

void ExpectSameAsGiflib(std::span<const std::uint8_t> File) {
  const std::vector<test::GiflibFrame> Expected = test::GiflibDecode(File);
  auto Image = test::LoadGif(File);
  Image->DecodeAllFrames();
  ASSERT_EQ(Image->GetCount(), static_cast<int>(Expected.size()));
  for (int I = 0; I < Image->GetCount(); ++I) {
    SCOPED_TRACE(testing::Message() << "frame " << I);
    TGIFFrame& Frame = Image->GetFrame(I);
    const test::GiflibFrame& G = Expected[static_cast<std::size_t>(I)];
    EXPECT_EQ(Frame.GetTopLeft(), (Platform::TPoint{G.left, G.top}));
    EXPECT_EQ(Frame.GetItem().imageSize, (Platform::TPoint{G.width, G.height}));
    EXPECT_EQ(Frame.GetInterlaced(), G.interlaced);
    EXPECT_FALSE(Frame.GetCorrupted());
    ASSERT_EQ(Frame.GetItem().colorTable.colorCount, static_cast<int>(G.colors.size()));
    for (std::size_t C = 0; C < G.colors.size(); ++C) {
      const TGIFColorItem& Ours = Frame.GetItem().colorTable.colors[C];
      ASSERT_EQ((test::Rgb{Ours.red, Ours.green, Ours.blue}), G.colors[C]) << C;
    }
    const std::vector<std::uint8_t> Indices = test::FrameIndices(Frame);
    ASSERT_EQ(Indices.size(), G.pixels.size());
    EXPECT_TRUE(Indices == G.pixels);
  }
}

TEST(GifPeer, OneFrameFilesWrittenByGiflib) {
  const struct {
    int w, h, bits;
    bool interlaced;
  } Cases[] = {
      {800, 600, 8, false}, {799, 601, 8, true}, {1, 1, 1, false}, {7, 3, 1, true},   {33, 9, 2, false},
      {17, 17, 3, true},    {64, 1, 4, false},   {1, 64, 5, true}, {255, 13, 6, false}, {300, 200, 7, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.w << " x " << C.h << " at " << C.bits << (C.interlaced ? " interlaced" : ""));
    const test::IndexedPicture P = Picture(C.w, C.h, C.bits, C.interlaced, static_cast<unsigned>(C.w * 31 + C.h));
    const auto File = test::GiflibEncode(P);
    ExpectSameAsGiflib(File);
    EXPECT_EQ(test::FrameIndices(test::LoadGif(File)->GetFrame(0)), P.pixels);
  }
}

// Frames compressed by giflib, put together with local tables, positions, interlacing and
// extensions between them.
TEST(GifPeer, MultiFrameFiles) {
  const struct {
    int w, h, bits;
    bool interlaced, local;
    std::uint16_t left, top;
  } Frames[] = {
      {120, 80, 8, false, false, 0, 0}, {40, 30, 3, true, true, 10, 5},  {1, 1, 1, false, true, 119, 79},
      {64, 64, 4, true, true, 3, 2},    {120, 80, 8, true, false, 0, 0}, {9, 70, 2, false, true, 100, 0},
  };
  GifBuilder B;
  B.Header().Screen(120, 80, ScreenFlags(true, 8)).ColorTable(256).Looping(0).Comment({"made for the peer test"});
  unsigned Seed = 1;
  for (const auto& F : Frames) {
    test::IndexedPicture P = Picture(F.w, F.h, F.bits, F.interlaced, Seed++);
    if (F.local) {
      P.colors = test::TestPalette(1 << F.bits);
      for (auto& C : P.colors) C.g = static_cast<std::uint8_t>(C.g ^ 0x5A); // unlike the global table
    }
    const test::ImageBlock Block = test::FindImageBlock(test::GiflibEncode(P));
    B.GraphicControl(test::ControlFlags(1, false), 4, 0);
    B.Image(F.left, F.top, static_cast<std::uint16_t>(F.w), static_cast<std::uint16_t>(F.h),
            ImageFlags(F.local, F.bits, F.interlaced));
    if (F.local) B.ColorTable(P.colors);
    B.Raw(Block.data);
  }
  B.Comment({"after the last frame"}).Trailer();
  ExpectSameAsGiflib(B.Bytes());
}

TEST(GifPeer, FramesBuiltByTheBuilder) {
  GifBuilder B;
  B.Header("87a").Screen(10, 10, ScreenFlags(true, 2)).ColorTable(4);
  B.Image(0, 0, 10, 10).Pixels(2, test::TestIndices(10, 10, 2));
  B.Image(1, 1, 5, 3, ImageFlags(true, 1)).ColorTable(2).Pixels(2, test::TestIndices(5, 3, 1));
  B.Image(2, 2, 8, 8, ImageFlags(true, 4, true)).ColorTable(16).Pixels(4, test::TestIndices(8, 8, 4));
  B.Trailer();
  ExpectSameAsGiflib(B.Bytes());
}

// The whole-frame animations the benchmarks compare on: what giflib writes, giflib and our
// decoder read back frame for frame, with the delay and the loop count it was given.
TEST(GifPeer, AnimationsWrittenByGiflib) {
  test::IndexedAnimation A;
  A.width = 37;
  A.height = 21;
  A.colors = test::TestPalette(256);
  A.delay = 7;
  A.loops = 300;
  for (int F = 0; F < 3; ++F) A.frames.push_back(MixedPixels(A.width, A.height, 8, static_cast<unsigned>(F + 40)));
  const std::vector<std::uint8_t> File = test::GiflibEncode(A);
  ASSERT_GE(File.size(), 6u);
  EXPECT_EQ(std::string(File.begin(), File.begin() + 6), "GIF89a"); // it carries extensions
  ExpectSameAsGiflib(File);
  auto Image = test::LoadGif(File);
  ASSERT_EQ(Image->GetCount(), 3);
  for (int F = 0; F < 3; ++F) EXPECT_EQ(test::FrameIndices(Image->GetFrame(F)), A.frames[static_cast<std::size_t>(F)]) << F;
  const test::GiflibExtensions Extensions = test::GiflibReadExtensions(File);
  EXPECT_EQ(Extensions.loopCount, 300);
  ASSERT_EQ(Extensions.frames.size(), 3u);
  for (const auto& C : Extensions.frames) {
    EXPECT_TRUE(C.present);
    EXPECT_EQ(C.delay, 7);
    EXPECT_EQ(C.transparent, -1);
  }
}

// A file giflib cannot read is giflib's failure, with its text, and the reader is closed on the
// way out (the sanitizer run would see it left open).
TEST(GifPeer, FilesGiflibCannotRead) {
  const std::vector<std::uint8_t> Whole = test::GiflibEncode(Picture(20, 10, 4, false, 3));
  const std::vector<std::uint8_t> Cases[] = {
      {},                                                 // not even a header
      {Whole.begin(), Whole.begin() + 6},                 // a header alone
      {Whole.begin(), Whole.end() - 8},                   // cut inside the image data
  };
  for (const auto& File : Cases) {
    SCOPED_TRACE(testing::Message() << File.size() << " bytes");
    EXPECT_THROW(test::GiflibDecode(File), std::runtime_error);
    EXPECT_THROW(test::GiflibReadExtensions(File), std::runtime_error);
  }
  EXPECT_THAT([] { test::GiflibDecode(std::vector<std::uint8_t>{'G', 'I', 'F'}); },
              testing::ThrowsMessage<std::runtime_error>(testing::StartsWith("giflib: DGifOpen: ")));
}

} // namespace
