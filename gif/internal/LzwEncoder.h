#pragma once
// LZW encoding of a packed raster into a frame's captured data (internal to the codec).

#include <cstdint>
#include <span>

#include "gif/GifError.h"
#include "platform/Streams.h"

namespace GifCodec {

// The values of the picture's BMP information header that the encoder reads.
struct TLzwRasterHeader {
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0; // rows bottom-up
  std::uint16_t biBitCount = 0; // 1, 4 or 8
  bool Interlaced = false;       // rows written in the four passes' order
};

// Appends the minimum code size byte, the data sub-blocks and the block terminator to Stream.
// Raster holds the rows as a BMP file image stores them (Platform::RowStride(W, B) * H bytes, bottom-up);
// strings run on across row ends and the rows are written top first, or pass by pass when
// Interlaced. Stretches of an 8-bit picture that the string table does not shrink (noise) are
// written as bare literals of the first width, a clear code before each would widen it: the
// same indices in fewer bytes. A negative size, a bit count
// other than 1, 4 or 8, or a raster too small for the header fails with SGIFEncodeError before
// anything is written. Progress, when set, sees stage 0, one stage 1 report per row and stage 2
// last, also when a write or the callback itself fails.
void EncodeLzwData(Platform::TStream& Stream, const TLzwRasterHeader& Header, std::span<const std::uint8_t> Raster,
                   const TProgressProc& Progress);

} // namespace GifCodec
