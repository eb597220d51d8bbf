#pragma once
// Colours, geometry, the shared-record base and the graphic base. The picture holder is in
// Picture.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

namespace Platform {

class TStream;
class TCanvas;
class TBitmap;

// red + green * 256 + blue * 65536; bit 31 set names a system colour (index in the low byte).
using TColor = std::int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindowText = clSystemColor | 8;
// System colours become the RGB values of our fixed light scheme; others keep their low 24 bits.
TColor ColorToRGB(TColor Color);
inline std::uint8_t GetRValue(TColor C) { return static_cast<std::uint8_t>(C); }
inline std::uint8_t GetGValue(TColor C) { return static_cast<std::uint8_t>(C >> 8); }
inline std::uint8_t GetBValue(TColor C) { return static_cast<std::uint8_t>(C >> 16); }
inline TColor RGB(std::uint8_t R, std::uint8_t G, std::uint8_t B) { return R | (G << 8) | (B << 16); }

struct TPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(std::int32_t L, std::int32_t T, std::int32_t R, std::int32_t B) { return {L, T, R, B}; }
inline TRect Bounds(std::int32_t L, std::int32_t T, std::int32_t W, std::int32_t H) { return {L, T, L + W, T + H}; }

enum TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TProgressStage : std::uint8_t { psStarting, psRunning, psEnding };

struct TRGBQuad {
  std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

// A palette handle: none (nullptr) or a shared, immutable list of entries.
struct TLogPalette {
  std::vector<TRGBQuad> Entries;
};
using HPALETTE = std::shared_ptr<const TLogPalette>;
// Global memory handle of the clipboard (Clipboard.h); 0 is none.
using HGLOBAL = std::uintptr_t;

// A reference-counted record. The count starts at 0; whoever stores a new record calls
// AddReference at once. Dropping the last reference runs FreeHandle, then deletes the record.
class TSharedImage {
public:
  virtual ~TSharedImage() = default;
  TSharedImage() = default;
  TSharedImage(const TSharedImage&) = delete;
  TSharedImage& operator=(const TSharedImage&) = delete;
  // Atomic, so that the holders of one record may live and die on different threads.
  void AddReference() { FRefCount.fetch_add(1, std::memory_order_relaxed); }
  void DropReference(); // asserts on underflow
  std::int32_t RefCount() const { return FRefCount.load(std::memory_order_relaxed); }

protected:
  virtual void FreeHandle() = 0;

private:
  std::atomic<std::int32_t> FRefCount = 0;
};
// Nothing for a missing record.
inline void DropReference(TSharedImage* Record) { if (Record) Record->DropReference(); }

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;

class TGraphic : public TPersistent {
public:
  // The virtual constructor: an empty graphic of the same class.
  virtual std::unique_ptr<TGraphic> NewEmpty() const = 0;

  virtual void Changed(TObject* Sender); // sets Modified, then OnChange
  virtual void Draw(TCanvas& ACanvas, const TRect& Rect) = 0;
  // Base: same class and the same "Data" bytes (both empty counts as equal).
  virtual bool Equals(TGraphic* Graphic);
  virtual bool GetEmpty() = 0;
  virtual std::int32_t GetHeight() = 0;
  virtual std::int32_t GetWidth() = 0;
  virtual HPALETTE GetPalette() { return nullptr; }
  virtual bool GetTransparent() { return FTransparent; }
  virtual void SetHeight(std::int32_t Value) = 0;
  virtual void SetPalette(HPALETTE) {}
  virtual void SetTransparent(bool Value); // stores a different value and calls Changed
  virtual void SetWidth(std::int32_t Value) = 0;
  // The "Data" property: whatever the graphic's SaveToStream writes, after a 32-bit
  // little-endian byte count (the class may override both).
  virtual void ReadData(TStream& Stream);
  virtual void WriteData(TStream& Stream);
  virtual void LoadFromFile(const std::string& FileName); // file stream + LoadFromStream
  virtual void SaveToFile(const std::string& FileName);   // file stream + SaveToStream
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) = 0;
  virtual void SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) = 0;

  void DefineProperties(TFiler& Filer) override; // binary property "Data"

  bool Empty() { return GetEmpty(); }
  std::int32_t Width() { return GetWidth(); }
  std::int32_t Height() { return GetHeight(); }
  bool Transparent() { return GetTransparent(); }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;
  bool Modified = false;
  bool PaletteModified = false;

protected:
  void Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow,
                const TRect& R, const std::string& Msg); // calls OnProgress when set
  bool FTransparent = false;
};

} // namespace Platform
