// Floyd-Steinberg error diffusion onto a given palette. Rows run from the first row of the buffer
// (the bottom of the picture) upward, like every reduction of the unit, which keeps writing over
// the input safe; their direction alternates, so that errors do not pile up along one side into
// diagonal streaks. The colour a pixel is matched with, its own plus the errors it received, is
// kept within 0 to 255: a palette that cannot reach a colour would otherwise let the error grow
// without end over a large area and flood the area after it.

#include <algorithm>

#include "colour/internal/NearestColor.h"
#include "colour/internal/Reductions.h"

namespace ColorReduction {

void DiffuseErrors(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                   std::span<const TRGBQuad> Palette) {
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Dest);
  TNearestColor Nearest(Palette);
  if (Rows.Width == 0 || Rows.Height == 0)
    return;
  const auto Width = static_cast<std::size_t>(Rows.Width);
  // Errors in sixteenths, three per pixel, with one pixel to spare at either end of the row.
  std::vector<std::int32_t> ThisRow(3 * (Width + 2), 0), NextRow(3 * (Width + 2), 0);
  // Going right to left, a pixel's output may lie on input bytes of pixels still to come, so the
  // row is read into a copy first.
  std::vector<std::uint8_t> Input(3 * Width);

  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
    std::copy(In, In + 3 * Width, Input.begin());
    std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
    const bool Forward = Y % 2 == 0;
    const std::ptrdiff_t Step = Forward ? 1 : -1;
    for (std::size_t K = 0; K < Width; ++K) {
      const std::size_t X = Forward ? K : Width - 1 - K;
      std::int32_t* Here = &ThisRow[3 * (X + 1)];
      int Wanted[3];
      for (int C = 0; C < 3; ++C) // blue, green, red, as the rows store them
        Wanted[C] = std::clamp(Input[3 * X + static_cast<std::size_t>(C)] + ((Here[C] + 8) >> 4), 0, 255);
      const std::uint8_t Index = Nearest.FindOnce(Wanted[2], Wanted[1], Wanted[0]);
      Out[X] = Index;
      const int Error[3] = {Wanted[0] - Nearest.Blue(Index), Wanted[1] - Nearest.Green(Index),
                            Wanted[2] - Nearest.Red(Index)};
      std::int32_t* Ahead = Here + 3 * Step;
      std::int32_t* Below = &NextRow[3 * (X + 1)];
      for (int C = 0; C < 3; ++C) {
        Ahead[C] += 7 * Error[C];
        Below[C - 3 * Step] += 3 * Error[C];
        Below[C] += 5 * Error[C];
        Below[C + 3 * Step] += Error[C];
      }
    }
    std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
    ThisRow.swap(NextRow);
    std::fill(NextRow.begin(), NextRow.end(), 0);
  }
}

} // namespace ColorReduction
