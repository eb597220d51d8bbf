#pragma once
// Pictures of an animation for decode and explode: a frame at its own size, or the whole screen
// as it shows after a frame, composited.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "FrameBitmap.h"
#include "gif/GifCodec.h"

namespace gifcodec_tool {

// Whether a file name asks for PNG (else BMP); "" when it names neither.
std::string PictureKind(const std::string& path);

// A frame at its own size: a BMP file with the frame's colour table, or an 8-bit palette PNG
// file of the frame's table and indices, with the frame's transparent colour as alpha 0.
// Bmp: the frame's BMP file image, as SaveToBitmapStream writes it.
std::vector<std::uint8_t> FramePicture(const GifCodec::TGIFFrame& frame, const Platform::TMemoryStream& bmp, bool png);
// The PNG of a frame's BMP file image (FrameBitmap.h); ColorCount: its colour table's entries.
std::vector<std::uint8_t> FramePngOf(const FrameBitmap& f, Platform::TColor transparent, int colorCount);

// A screen of RGBA rows, top first: a PNG file, or a BMP file (24-bit where every pixel is
// opaque, else 32-bit with an alpha mask).
std::vector<std::uint8_t> ScreenPicture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> rgba, bool png);

// Composites frames 0 to Last of the image in order, handing each screen to Shown; a frame that
// fails to decode leaves the screen as it was and goes to Failed with the reason.
void ShowScreens(const GifCodec::TGIFImage& image, std::int32_t last,
                 const std::function<void(std::int32_t frame, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> rgba)>& shown,
                 const std::function<void(std::int32_t frame, const std::string& why)>& failed);

} // namespace gifcodec_tool
