#include "FrameBitmap.h"

#include <stdexcept>

namespace gifcodec_tool {

namespace {
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
} // namespace

FrameBitmap ParseFrameBitmap(std::span<const std::uint8_t> bmp) {
  if (bmp.size() < 54) throw std::runtime_error("frame bitmap stream is too short");
  const std::uint8_t* p = bmp.data();
  FrameBitmap f;
  f.width = static_cast<std::int32_t>(Le32(p + 18));
  f.height = static_cast<std::int32_t>(Le32(p + 22));
  f.bits = p[28] | (p[29] << 8);
  const std::uint64_t offBits = Le32(p + 10);
  if (f.width < 0 || f.height < 0 || (f.bits != 1 && f.bits != 4 && f.bits != 8))
    throw std::runtime_error("frame bitmap stream is inconsistent");
  f.stride = ((static_cast<std::int64_t>(f.width) * f.bits + 31) / 32) * 4;
  if (54 + (4ull << f.bits) > offBits || offBits + static_cast<std::uint64_t>(f.stride) * f.height > bmp.size())
    throw std::runtime_error("frame bitmap stream is inconsistent");
  f.colorTable = p + 54;
  f.rows = p + offBits;
  return f;
}

} // namespace gifcodec_tool
