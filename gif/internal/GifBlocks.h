#pragma once
// Bytes of the GIF stream layout that the reader, the writer and the image operations share
// (internal to the codec).

#include <cstdint>

namespace GifCodec {

inline constexpr std::uint8_t ExtensionIntroducer = 0x21;
inline constexpr std::uint8_t ImageSeparator = 0x2C;
inline constexpr std::uint8_t Trailer = 0x3B;

// The application extension that makes an animation loop, and the most loops it may ask for.
inline constexpr char LoopingIdentifier[] = "NETSCAPE2.0"; // identifier and authentication code
inline constexpr std::uint16_t MaxRepeatCount = 30000;

} // namespace GifCodec
