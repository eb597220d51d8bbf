#pragma once
// What the fuzz targets share: the set-up every run makes, how a finding is reported, and the
// uses of a loaded GIF that a viewer or a converter makes.

#include <cstdint>
#include <string>
#include <vector>

#include "gif/GifCodec.h"
#include "platform/Exceptions.h"

namespace Fuzz {

// Frames above this many bytes of pixels are refused. The codec takes up to 2 GiB, which a few
// bytes of file may claim legally; fuzzing would spend its time zero-filling such rasters.
inline constexpr long long RasterLimit = 16ll << 20;

// A broken promise of the code under test: printed, then the run aborts, so libFuzzer keeps the
// input and the replay fails.
[[noreturn]] void Finding(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

// Runs Body. The platform's exceptions, the codec's among them, are expected outcomes of bad
// input and give false; anything else escapes and ends the run as a finding.
template <class F>
bool Succeeds(F&& Body) {
  try {
    Body();
    return true;
  } catch (const Platform::Exception&) {
    return false;
  }
}

// The class and text of an expected failure, for comparing outcomes.
std::string Describe(const Platform::Exception& E);

// What decoding one frame gave: a hash of its raster and, for frames up to MaxIndexedPixels,
// its colour indices, rows from the top; or the failure.
inline constexpr std::int64_t MaxIndexedPixels = 1 << 20;
struct TFrameOutcome {
  std::string failure;
  std::uint64_t hash = 0;
  std::vector<std::uint8_t> indices;
  bool operator==(const TFrameOutcome&) const = default;
};

// Decodes the frame through its BMP file image, as the bitmap receives it, and checks that
// image against the frame's size and colour bits.
TFrameOutcome DecodeFrame(GifCodec::TGIFFrame& Frame);

// What a viewer does with a loaded image: every frame's bitmap, the screen size, a copy that
// shares the records, a few frames drawn, the queries of a picture holder.
void UseImage(GifCodec::TGIFImage& Image);

} // namespace Fuzz
