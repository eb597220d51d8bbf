#pragma once
// An in-memory device-independent bitmap (1, 4, 8, 24 or 32 bits with its palette) that loads
// and saves BMP file images, and its capture at a given bit count. Its canvas is in Canvas.h.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Graphics.h"

namespace Platform {

class TMemoryStream;

enum TBitmapHandleType : std::uint8_t { bmDIB, bmDDB };
enum TTransparentMode : std::uint8_t { tmAuto, tmFixed };

class TBitmap : public TGraphic {
public:
  TBitmap();
  ~TBitmap() override;
  std::string ClassName() const override { return "TBitmap"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<TBitmap>(); }

  // Has a picture (width and height above 0). GetEmpty is its negation.
  bool HasImage() const;
  bool GetEmpty() override { return !HasImage(); }
  std::int32_t GetWidth() override;
  std::int32_t GetHeight() override;
  std::int32_t ImageWidth() const;
  std::int32_t ImageHeight() const;
  // Keeps the pixel format; new pixels are 0. pfDevice bitmaps are 32-bit.
  void SetWidth(std::int32_t Value) override;
  void SetHeight(std::int32_t Value) override;
  void SetSize(std::int32_t AWidth, std::int32_t AHeight);

  // pfDevice for a new bitmap (32-bit, like the screen), else the format of the loaded image.
  TPixelFormat PixelFormat() const;
  // Converts the picture: exact up to 24/32 bits, and from a smaller palette to a larger one (the
  // palette and the indices stay); otherwise to 1, 4 or 8 bits by the nearest colours of the
  // fixed tables of GetDIBits (black and white; the 16 standard colours; the cube with greys).
  // pf15bit and pf16bit are held at 24 bits (pf24bit); pfCustom fails with EInvalidGraphic.
  void SetPixelFormat(TPixelFormat Value);
  std::int32_t BitsPerPixel() const; // 1, 4, 8, 24 or 32
  std::int32_t Stride() const;       // bytes per row, a multiple of 4

  bool Monochrome() const;
  void SetMonochrome(bool Value); // true converts to 1 bit, black and white

  // Palette entries (2^bits entries for 1, 4 and 8 bits; none above).
  const std::vector<TRGBQuad>& Colors() const;
  void SetColors(std::vector<TRGBQuad> Colors); // padded or cut to 2^bits; ignored above 8 bits
  int PaletteCount() const;
  HPALETTE GetPalette() override; // nullptr without palette
  void SetPalette(HPALETTE Value) override;

  // Row y counted from the top, in the format's packed layout (MSB-first at 1 and 4 bits,
  // blue-green-red at 24, blue-green-red-x at 32).
  std::uint8_t* ScanLine(std::int32_t Y);
  const std::uint8_t* ScanLine(std::int32_t Y) const;
  TColor GetPixel(std::int32_t X, std::int32_t Y) const; // RGB of the pixel
  void SetPixel(std::int32_t X, std::int32_t Y, TColor Color);

  TCanvas& Canvas();

  TColor TransparentColor() const; // tmAuto: the colour of the bottom-left pixel
  void SetTransparentColor(TColor Value); // switches to tmFixed; clDefault goes back to tmAuto
  TTransparentMode TransparentMode() const;

  TBitmapHandleType HandleType() const;
  // bmDDB builds (lazily, at the first draw) a 32-bit copy for fast drawing; the pixel format,
  // palette and saved form stay those of the image.
  void SetHandleType(TBitmapHandleType Value);

  void Assign(TPersistent* Source) override; // another TBitmap (copy), nullptr (empty), else base
  // Stretched; opaque unless the bitmap is Transparent, when TransparentColor is left out.
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;

  // BMP file image (file header first), from the stream's position to the end of its rows.
  // Read: the 40-byte header and its 52-, 56-, 108- and 124-byte successors, the old 12-byte
  // core header, fewer colours than 2^bits, BI_BITFIELDS at 16 and 32 bits, top-down rows;
  // 16-bit pictures are widened to 24 bits and other 32-bit masks to the standard ones; no
  // compression. An empty stream gives an empty bitmap. Every header field is checked against
  // the data; damaged images fail with EInvalidGraphic ("Bitmap image is not valid") and leave
  // the bitmap as it was.
  void LoadFromStream(TStream& Stream) override;
  // Takes the BMP file image held by Stream without copying the pixel rows when it can
  // (the stream is left empty; a damaged image leaves it as it was).
  void TakeFromMemoryStream(TMemoryStream& Stream);
  // One standard form: 40-byte header, positive height, full colour table at 1/4/8 bits,
  // BI_RGB. An empty bitmap writes nothing.
  void SaveToStream(TStream& Stream) override;
  // Headerless device-independent bitmap: information header, colour table, rows.
  void LoadFromDib(std::span<const std::uint8_t> Dib);
  std::vector<std::uint8_t> SaveToDib() const;

  // CF_BITMAP: a global block holding a headerless DIB (its colour table makes the palette
  // handle redundant when loading; saving hands out GetPalette).
  void LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override;

  void Dormant() {} // nothing to release: there is no device here
  void FreeImage() {}

private:
  friend struct TBitmapAccess; // the canvas and the DIB capture reach the pixel store through it
  struct Image;
  void Unshare(); // also drops the drawing copy, which a write makes stale
  void Replace(std::shared_ptr<Image> AImage); // and announces the change
  std::shared_ptr<Image> FImage; // copies share the pixels until one of them writes
  std::unique_ptr<TCanvas> FCanvas;
  TColor FTransparentColor = clDefault;
  TBitmapHandleType FHandleType = bmDIB;
};

// The capture of a bitmap at a given bit count (1, 4, 8, 24 or 32), as a device does it:
// writes a colour table (2, 16 or 256 entries; none above 8 bits) and bottom-up rows padded to
// 4 bytes. The tables:
//   1 bit:  black, white.
//   4 bits: black, maroon (800000), green (008000), olive (808000), navy (000080),
//           purple (800080), teal (008080), silver (C0C0C0), grey (808080), red (FF0000),
//           lime (00FF00), yellow (FFFF00), blue (0000FF), fuchsia (FF00FF), aqua (00FFFF),
//           white (FFFFFF).
//   8 bits: the bitmap's own palette when it has 8 bits (the indices are copied as they are);
//           else a 6x6x6 cube, entry 36 r + 6 g + b with levels 0, 51, 102, 153, 204, 255,
//           then 40 greys, entry 216 + i of level (i + 1) * 255 / 41.
// Pixels are matched to the nearest entry (least squared RGB distance, the lowest index on a
// tie). At 24 and 32 bits the copy is exact. Other bit counts fail with EInvalidGraphic.
void GetDIBits(const TBitmap& Bitmap, int BitCount, TRGBQuad* ColorTable, std::uint8_t* Bits);

} // namespace Platform
