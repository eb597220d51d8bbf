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

// The screens after the Selected frames (ascending) to the files OutputFor names, composited
// in one pass from frame 0; a frame on the way that fails to decode is reported under Name, and
// the screen it leaves as it was is written all the same. Returns the status: 1 when a frame failed.
int WriteScreens(const GifCodec::TGIFImage& image, const std::vector<int>& selected, const std::string& name,
                 const std::function<std::string(int frame)>& outputFor, bool png);

} // namespace gifcodec_tool
