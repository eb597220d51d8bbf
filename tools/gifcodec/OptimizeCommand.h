#pragma once
// The last step of gifcodec optimize, apart from the command so that a test can hand it a
// broken result.

#include <cstdint>
#include <span>
#include <string>

#include "gif/GifCodec.h"

namespace gifcodec_tool {

// Reads Optimized back and writes it to Output when it shows what Original shows; else writes
// nothing and returns why, as a line for the user.
std::string WriteIfSame(const GifCodec::TGIFImage& original, std::span<const std::uint8_t> optimized, const std::string& output);

} // namespace gifcodec_tool
