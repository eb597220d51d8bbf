/*
 * Keeps the icons of an animated cursor and a rate for each in two lists that share one index. The
 * front icon alone supplies the size, the drawing and the clipboard image; with no icons the size
 * is 0 by 0, and drawing and copying do nothing. Streams in both directions and loading from the
 * clipboard are refused with an exception.
 */
#include "platform/internal/AnimatedCursor.h"

namespace Platform {

void TAnimatedCursorImage::AddIcon(std::unique_ptr<TBitmap> Icon, std::uint32_t Rate) {
  if (!Icon) {
    // A null icon adds no rate either, so the lists stay equally long and Icons can dereference
    // what it finds.
    return;
  }
  FIcons.push_back(std::move(Icon));
  FRates.push_back(Rate);
  Changed(this);
}

TBitmap& TAnimatedCursorImage::Icons(int Index) {
  if (Index < 0 || Index >= IconCount()) {
    ListIndexError(Index);
  }
  return *FIcons[static_cast<std::size_t>(Index)];
}

std::uint32_t TAnimatedCursorImage::Rates(int Index) const {
  if (Index < 0 || Index >= IconCount()) {
    ListIndexError(Index);
  }
  return FRates[static_cast<std::size_t>(Index)];
}

void TAnimatedCursorImage::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (!FIcons.empty()) {
    FIcons.front()->Draw(ACanvas, Rect);
  }
}

std::int32_t TAnimatedCursorImage::GetHeight() { return FIcons.empty() ? 0 : FIcons.front()->Height(); }

std::int32_t TAnimatedCursorImage::GetWidth() { return FIcons.empty() ? 0 : FIcons.front()->Width(); }

void TAnimatedCursorImage::LoadFromStream(TStream&) { throw EInvalidGraphic(SCursorNoStream); }

void TAnimatedCursorImage::SaveToStream(TStream&) { throw EInvalidGraphic(SCursorNoStream); }

void TAnimatedCursorImage::LoadFromClipboardFormat(std::uint16_t, HGLOBAL, HPALETTE) {
  throw EInvalidGraphic(SUnknownClipboardFormat);
}

// The first icon goes out as a bitmap, as a cursor shows it.
void TAnimatedCursorImage::SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  if (!FIcons.empty()) {
    FIcons.front()->SaveToClipboardFormat(AFormat, AData, APalette);
  }
}

} // namespace Platform
