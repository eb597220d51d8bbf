// What all six reductions promise, and the ones beyond them with the same contract: the same result over their own input as into a separate
// buffer, every byte of the 8-bit rows written, and clear refusals of bad buffers.

#include <gtest/gtest.h>

#include <functional>

#include "support/TestPictures.h"

namespace {

using namespace ColorReduction;
using test::Picture24;

using TReduction = std::function<void(const TBitmapInfoHeader&, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                      TColorTable&)>;

struct Method {
  const char* Name;
  TReduction Run;
};

const Method Methods[] = {
    {"histogram",
     [](const TBitmapInfoHeader& H, std::span<const std::uint8_t> S, std::span<std::uint8_t> D, TColorTable& T) {
       ReduceHistogram(H, T, S, D, 256, 255, 255, 255);
     }},
    {"median cut",
     [](const TBitmapInfoHeader& H, std::span<const std::uint8_t> S, std::span<std::uint8_t> D, TColorTable& T) {
       int Colors = 256;
       ReduceMedianCut(H, S, D, Colors, T);
     }},
    {"trunc784", ReduceTrunc784},
    {"trunc666", ReduceTrunc666},
    {"tripel", ReduceTripel},
    {"grayscale", ReduceGrayscale},
    {"best",
     [](const TBitmapInfoHeader& H, std::span<const std::uint8_t> S, std::span<std::uint8_t> D, TColorTable& T) {
       int Colors = 256;
       ReduceBest(H, S, D, Colors, T);
     }},
    {"nearest of a palette",
     [](const TBitmapInfoHeader& H, std::span<const std::uint8_t> S, std::span<std::uint8_t> D, TColorTable& T) {
       ReduceTrunc666(MakeInfoHeader(0, 0, 24), {}, {}, T);
       MapNearest(H, S, D, std::span(T).first(216));
     }},
    {"Floyd-Steinberg",
     [](const TBitmapInfoHeader& H, std::span<const std::uint8_t> S, std::span<std::uint8_t> D, TColorTable& T) {
       ReduceTrunc666(MakeInfoHeader(0, 0, 24), {}, {}, T);
       DiffuseErrors(H, S, D, std::span(T).first(216));
     }},
};

TEST(Reductions, InPlaceEqualsSeparateBuffers) {
  // Widths 1 to 4 and 7 cover every amount of row padding at 8 and at 24 bits.
  std::vector<Picture24> Pictures;
  for (std::int32_t W : {1, 2, 3, 4, 7})
    Pictures.push_back(test::PhotoPicture(W, 5, static_cast<unsigned>(W)));
  Pictures.push_back(test::SlidePicture(101, 67));
  Pictures.push_back(test::PhotoPicture(93, 71));
  Pictures.push_back(test::PalettePicture(90, 70, 3000));
  // Tens of thousands of colours, more than the best quantizer keeps one by one.
  Pictures.push_back(test::PhotoPicture(320, 240, 5));
  for (const Method& M : Methods)
    for (const Picture24& P : Pictures) {
      SCOPED_TRACE(std::string(M.Name) + ", width " + std::to_string(P.Width));
      // A separate destination starts as garbage: every byte must be written.
      std::vector<std::uint8_t> Separate(static_cast<std::size_t>(P.DestStride() * P.Height), 0xA5);
      TColorTable SeparateTable{};
      const std::vector<std::uint8_t> Before = P.Rows;
      M.Run(P.Header, P.Rows, Separate, SeparateTable);
      ASSERT_EQ(P.Rows, Before) << "the source changed";

      Picture24 InPlace = P;
      TColorTable InPlaceTable{};
      M.Run(InPlace.Header, InPlace.Rows, InPlace.Rows, InPlaceTable);
      EXPECT_EQ(test::DestRows(InPlace), Separate);
      EXPECT_EQ(InPlaceTable, SeparateTable);
      for (std::int32_t Y = 0; Y < P.Height; ++Y)
        for (std::int64_t X = P.Width; X < P.DestStride(); ++X)
          ASSERT_EQ(Separate[static_cast<std::size_t>(Y * P.DestStride() + X)], 0) << "padding of row " << Y;
    }
}

TEST(Reductions, PicturesWithoutPixels) {
  for (const Method& M : Methods)
    for (auto [W, H] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{5, 0}}) {
      SCOPED_TRACE(M.Name);
      const TBitmapInfoHeader Header = MakeInfoHeader(W, H, 24);
      TColorTable Table{};
      EXPECT_NO_THROW(M.Run(Header, {}, {}, Table));
    }
}

TEST(Reductions, RefuseBuffersThatDoNotFitTheHeader) {
  Picture24 P(5, 3);
  const std::int64_t DestSize = P.DestStride() * P.Height;
  for (const Method& M : Methods) {
    SCOPED_TRACE(M.Name);
    TColorTable Table{};
    std::vector<std::uint8_t> Dest(static_cast<std::size_t>(DestSize));
    const std::span<const std::uint8_t> Source(P.Rows);
    EXPECT_THROW(M.Run(P.Header, Source.first(Source.size() - 1), Dest, Table), Platform::EInvalidGraphic);
    EXPECT_THROW(M.Run(P.Header, Source, std::span(Dest).first(Dest.size() - 1), Table), Platform::EInvalidGraphic);
    TBitmapInfoHeader Header = P.Header;
    Header.biBitCount = 32;
    EXPECT_THROW(M.Run(Header, Source, Dest, Table), Platform::EInvalidGraphic);
    Header = P.Header;
    Header.biHeight = -3;
    EXPECT_THROW(M.Run(Header, Source, Dest, Table), Platform::EInvalidGraphic);
    // A destination that starts inside the source would overwrite pixels before they are read.
    Picture24 Q = P;
    EXPECT_THROW(M.Run(Q.Header, Q.Rows, std::span(Q.Rows).subspan(1), Table), Platform::EInvalidGraphic);
  }
}

} // namespace
