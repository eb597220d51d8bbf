/*
 * Reads the headers of a BMP file image and returns a FrameBitmap whose colorTable and rows point
 * into the given bytes; nothing is copied, so the buffer must outlive the result.
 */
#include "FrameBitmap.h"

#include <stdexcept>

#include "platform/internal/BmpLayout.h"
#include "platform/Exceptions.h"

namespace gifcodec_tool {

FrameBitmap ParseFrameBitmap(std::span<const std::uint8_t> bmp) {
  if (bmp.size() < static_cast<std::size_t>(Platform::FileHeaderSize + Platform::InfoHeaderSize))
    throw std::runtime_error("frame bitmap stream is too short");
  Platform::TDibLayout layout;
  try {
    layout = Platform::ParseDib(bmp, static_cast<std::int64_t>(bmp.size()), Platform::FrameFileRules);
  } catch (const Platform::EInvalidGraphic&) {
    // Callers get the std::runtime_error that the header promises, not the parser's own exception.
    throw std::runtime_error("frame bitmap stream is inconsistent");
  }
  FrameBitmap f;
  f.width = layout.Width;
  f.height = layout.Height;
  f.bits = layout.Bits;
  f.stride = layout.SrcStride;
  f.colorTable = bmp.data() + layout.ColorsOffset;
  f.rows = bmp.data() + layout.PixelOffset;
  return f;
}

} // namespace gifcodec_tool
