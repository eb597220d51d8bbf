#pragma once
// The LZW decoder written out step by step, slow and plain: the yardstick that the codec's
// decoder must match in every pixel, flag, failure, stream position and progress report.

#include <cstdint>

#include "gif/GifError.h"
#include "platform/Streams.h"

namespace test {

// Same contract as GifCodec::DecodeLzwData for a valid request (W, H >= 0, B 1/4/8, ColorBits 1..8).
void LzwReferenceDecode(Platform::TCustomMemoryStream& Data, std::int32_t W, std::int32_t H, std::uint16_t B,
                        bool Interlaced, std::uint8_t ColorBits, std::uint8_t* Raster, bool& Corrupted,
                        const GifCodec::TProgressProc& Progress);

} // namespace test
