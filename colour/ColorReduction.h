#pragma once
// Unit ColorReduction: turns a bitmap of any pixel format into a BMP file image in memory at 1,
// 4, 8 or 24 bits per pixel, reducing true colour to 256 colours or fewer on the way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "../platform/Bitmap.h"
#include "../platform/Streams.h"

namespace ColorReduction {

using Platform::TBitmap;
using Platform::TMemoryStream;
using Platform::TPixelFormat;

enum TMappingMethod : std::uint8_t {
  mmHistogram, // the most frequent colours, every other colour to the nearest of them
  mmQuantize,  // median cut over a colour cube of 4 bits per component
  mmTrunc784,  // fixed palette of 7 red, 8 green and 4 blue levels
  mmTrunc666,  // fixed palette of 6 levels per component
  mmTripel,    // each pixel keeps one component, chosen by its position
  mmGrayscale, // 256 grey levels
};

// The method BitmapToMemory reduces with; any caller may change it, from any thread (each
// conversion reads it once).
extern std::atomic<TMappingMethod> DefaultMappingMethod;

// The screen's planes times bits per pixel as a pixel format; depths without a format of their
// own (15, 16, 32 ...) are pfDevice.
TPixelFormat ScreenPixelFormat();
// 2, 16 or 256 for the palette formats of the screen, otherwise 0.
int ScreenColorCount();

TPixelFormat GetBitmapPixelFormat(const TBitmap& Bitmap);
// The smallest palette format that holds the bitmap's palette; pfDevice without one.
TPixelFormat GetPaletteBitmapFormat(TBitmap& Bitmap);

// A BMP file image of Bitmap at PixelFormat (pf1bit, pf4bit, pf8bit or pf24bit), positioned at 0.
// A bitmap that already has PixelFormat comes back in its own saved form unless Method is
// mmGrayscale. No image: EInvalidGraphic; another format: the not-implemented failure.
std::unique_ptr<TMemoryStream> BitmapToMemoryStream(TBitmap& Bitmap, TPixelFormat PixelFormat,
                                                    TMappingMethod Method);
// The smallest format that holds Colors colours (24 bits above 256), reduced by
// DefaultMappingMethod.
std::unique_ptr<TMemoryStream> BitmapToMemory(TBitmap& Bitmap, int Colors);
// Writes BitmapToMemory(Bitmap, Colors) to the file, created or overwritten; a monochrome bitmap
// is written at 1 bit.
void SaveBitmapToFile(const std::string& FileName, TBitmap& Bitmap, int Colors);
// Converts the bitmap in place when it has an image of another format; otherwise leaves it alone.
void SetBitmapPixelFormat(TBitmap& Bitmap, TPixelFormat PixelFormat, TMappingMethod Method);
void GrayscaleBitmap(TBitmap& Bitmap);

} // namespace ColorReduction
