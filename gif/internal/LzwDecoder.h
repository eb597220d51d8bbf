#pragma once
// LZW decoding of one frame's captured data into a packed raster (internal to the codec).

#include <cstdint>

#include "gif/GifError.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Streams.h"

namespace GifCodec {

// Data: the frame's lzwData (minimum code size byte, then sub-blocks), read from position 0
// and left where decoding stopped. Raster: Platform::RowStride(W, B) * H bytes, zero-filled, rows
// bottom-up. Corrupted is set when decoding stopped on a broken string table.
void DecodeLzwData(Platform::TCustomMemoryStream& Data, std::int32_t W, std::int32_t H, std::uint16_t B,
                   bool Interlaced, std::uint8_t ColorBits, std::uint8_t* Raster, bool& Corrupted,
                   const TProgressProc& Progress);

// The same data as one index a byte into a caller's buffer: row y (from the top) at
// Indices + y * Stride, W bytes of it; Stride >= W. The buffer need not be cleared: what the data
// does not reach is set to 0.
void DecodeLzwIndices(Platform::TCustomMemoryStream& Data, std::int32_t W, std::int32_t H, bool Interlaced,
                      std::uint8_t ColorBits, std::uint8_t* Indices, std::int64_t Stride, bool& Corrupted,
                      const TProgressProc& Progress);

} // namespace GifCodec
