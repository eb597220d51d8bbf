#pragma once
// A minimal animated-cursor graphic: icons (bitmaps) with a display rate per frame in
// sixtieths of a second. No file reader; enough to assign one to other graphics.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"

namespace Platform {

class TAnimatedCursorImage : public TGraphic {
public:
  std::string ClassName() const override { return "TAnimatedCursorImage"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<TAnimatedCursorImage>(); }

  void AddIcon(std::unique_ptr<TBitmap> Icon, std::uint32_t Rate);
  int IconCount() const { return static_cast<int>(FIcons.size()); }
  TBitmap& Icons(int Index); // EListError outside
  std::uint32_t Rates(int Index) const; // sixtieths of a second

  void Draw(TCanvas& ACanvas, const TRect& Rect) override; // the first icon
  bool GetEmpty() override { return FIcons.empty(); }
  std::int32_t GetHeight() override;
  std::int32_t GetWidth() override;
  void SetHeight(std::int32_t) override {}
  void SetWidth(std::int32_t) override {}
  void LoadFromStream(TStream& Stream) override;  // EInvalidGraphic: no reader
  void SaveToStream(TStream& Stream) override;    // EInvalidGraphic: no writer
  void LoadFromClipboardFormat(std::uint16_t, HGLOBAL, HPALETTE) override;
  void SaveToClipboardFormat(std::uint16_t&, HGLOBAL&, HPALETTE&) override;

private:
  std::vector<std::unique_ptr<TBitmap>> FIcons;
  std::vector<std::uint32_t> FRates;
};

} // namespace Platform
