#pragma once
// The 32-bit canvas that draws on a bitmap or on outside memory, the transparent stretched draw
// of the utility pack, and the "screen" the canvas stands for.

#include <cstdint>
#include <memory>

#include "Graphics.h"

namespace Platform {

// The 32-bit drawing surface: over a bitmap, or over outside memory (0x00RRGGBB words, rows
// top-down, as a QImage of format RGB32 holds them).
class TCanvas {
public:
  TCanvas(std::uint32_t* Pixels, std::int32_t Width, std::int32_t Height, std::int32_t StrideWords);
  explicit TCanvas(TBitmap& Bitmap);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  std::int32_t Width() const;
  std::int32_t Height() const;
  TColor BrushColor = clWhite;
  void FillRect(const TRect& R); // with BrushColor, clipped
  void Draw(std::int32_t X, std::int32_t Y, TGraphic& Graphic); // unscaled at (X, Y)
  void StretchDraw(const TRect& R, TGraphic& Graphic);
  TColor GetPixel(std::int32_t X, std::int32_t Y) const; // clNone outside
  void SetPixel(std::int32_t X, std::int32_t Y, TColor Color); // ignored outside
  // Opaque nearest-neighbour stretch of Source's SrcRect into DstRect; Transparent is clNone or
  // the RGB colour whose pixels are left undrawn.
  void StretchBitmap(const TRect& DstRect, const TBitmap& Source, const TRect& SrcRect, TColor Transparent = clNone);

private:
  struct Surface;
  std::unique_ptr<Surface> FSurface;
};

// The colour of the device nearest to Color: on our 32-bit surfaces, Color itself (as RGB).
TColor GetNearestColor(const TCanvas& Canvas, TColor Color);

// The "screen": bits per pixel times planes, 32 unless a caller (a test) sets another.
std::int32_t ScreenBitsPerPixel();
std::int32_t ScreenPlanes();
void SetScreenBitsPerPixel(std::int32_t Bits);

// Draws SrcRect of Bitmap stretched into (DstX, DstY, DstW, DstH), leaving the canvas
// unchanged wherever the bitmap's pixel has TransparentColor.
void StretchBitmapRectTransparent(TCanvas& Dest, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW,
                                  std::int32_t DstH, const TRect& SrcRect, TBitmap& Bitmap,
                                  TColor TransparentColor);

} // namespace Platform
