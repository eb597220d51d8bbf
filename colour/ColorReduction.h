#pragma once
// Unit ColorReduction: turns a bitmap of any pixel format into a BMP file image in memory at 1,
// 4, 8 or 24 bits per pixel, reducing true colour to 256 colours or fewer on the way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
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

// ---- Beyond the six methods ----
// Reductions to a chosen number of colours, a quantizer of higher quality and error diffusion.
// The six methods, BitmapToMemoryStream and DefaultMappingMethod stay as they are; these calls
// are separate, and changing them changes nothing there.

using Platform::TRGBQuad;

// Where a reduction's palette comes from: the palette of one of the six mapping methods (same
// order and values), or the best quantizer.
enum TReductionMethod : std::uint8_t {
  rmHistogram,
  rmQuantize,
  rmTrunc784,
  rmTrunc666,
  rmTripel,
  rmGrayscale,
  rmBest, // a variance-minimising split refined by k-means: any count, the least error
};
constexpr TReductionMethod ReductionMethodOf(TMappingMethod Method) { return static_cast<TReductionMethod>(Method); }

// How the pixels are mapped onto the palette.
enum TDithering : std::uint8_t {
  dtNone,           // each pixel on its own: the method's own mapping, for rmBest the nearest colour
  dtFloydSteinberg, // error diffusion, serpentine, each pixel's colour plus its errors kept in 0 .. 255
};

struct TReductionSettings {
  TReductionMethod Method = rmHistogram;
  // 2 to 256 for the methods that can target a count (CanTargetCount); 0 for the method's own,
  // which is 256 for those and the fixed palette's size for the others.
  int Colors = 0;
  TDithering Dithering = dtNone;
};

// rmHistogram, rmQuantize and rmBest choose as many colours as asked for; the others have fixed
// palettes.
bool CanTargetCount(TReductionMethod Method);
// Every method but rmTripel, which maps by a pixel's position, and rmGrayscale, whose 256 levels
// leave nothing to diffuse.
bool CanDither(TReductionMethod Method);
// Throws EInvalidGraphicOperation, with a sentence a person can act on, for a method outside the
// list, a count outside 2 to 256 or asked of a fixed palette, and dithering a method cannot do.
void CheckReductionSettings(const TReductionSettings& Settings);

// An 8-bit BMP file image of the bitmap reduced as Settings say, positioned at 0: a 256-entry
// colour table whose first biClrImportant entries are the palette (the rest black or the
// method's filler) and no pixel index at or past it. With Colors 0 and dtNone, the rows and the
// table are those of BitmapToMemoryStream(Bitmap, pf8bit, Method) for a true-colour bitmap; the
// pixels of a bitmap of 8 bits or fewer are reduced like any others. The picture is read in full
// before anything is written, and the result is the same on every run and every thread. Fails
// like BitmapToMemoryStream, and as CheckReductionSettings says, before any work.
std::unique_ptr<TMemoryStream> ReduceColors(const TBitmap& Bitmap, const TReductionSettings& Settings);
// The bitmap mapped onto Palette (1 to 256 entries), each pixel to the nearest entry or by error
// diffusion: an 8-bit BMP file image whose table starts with Palette (the rest black), with
// biClrImportant the palette's size.
std::unique_ptr<TMemoryStream> MapToPalette(const TBitmap& Bitmap, std::span<const TRGBQuad> Palette,
                                            TDithering Dithering);

} // namespace ColorReduction
