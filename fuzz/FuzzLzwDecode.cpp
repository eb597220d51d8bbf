// Captured LZW data from outside, decoded at every depth and size the first bytes choose.

#include <cstdint>
#include <vector>

#include "gif/LzwDecoder.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 3) return 0;
  const int W = Data[0] % 64, H = Data[1] % 64 + 1;
  const std::uint8_t ColorBits = Data[2] % 8 + 1;
  const std::uint16_t B = ColorBits == 1 ? 1 : ColorBits <= 4 ? 4 : 8;
  const bool Interlaced = Data[2] & 0x80;
  Platform::TReadOnlyMemoryStream Stream(Data + 3, static_cast<std::int64_t>(Size - 3));
  std::vector<std::uint8_t> Raster(static_cast<std::size_t>(GifCodec::PackedStride(W, B) * H));
  bool Corrupted = false;
  try {
    GifCodec::DecodeLzwData(Stream, W, H, B, Interlaced, ColorBits, Raster.data(), Corrupted, nullptr);
  } catch (const Platform::Exception&) {
  }
  return 0;
}
