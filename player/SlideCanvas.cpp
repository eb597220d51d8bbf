/*
 * Centres a slide picture on the canvas and blackens the rest, remembering in FNotBlack which
 * rectangle may hold something other than black. Paint has FillAround clear that area outside the
 * new picture, or the whole canvas while FKnown is false, then records the new rectangle. This
 * relies on the canvas keeping its pixels between paints.
 */
#include "player/SlideCanvas.h"

#include <algorithm>
#include <utility>

namespace Player {

Platform::TRect SlidePlacement(std::int32_t ViewWidth, std::int32_t ViewHeight, std::int32_t PictureWidth,
                               std::int32_t PictureHeight) {
  // C++ division truncates toward zero, which is the rule wanted here (-23 / 2 == -11).
  return Platform::Bounds((ViewWidth - PictureWidth) / 2, (ViewHeight - PictureHeight) / 2, PictureWidth,
                          PictureHeight);
}

void MarkSlideOpaque(Platform::TPicture& Picture) {
  Platform::TGraphic* Graphic = Picture.Graphic();
  if (Graphic == nullptr || !Graphic->Transparent()) {
    return;
  }
  // The listener is detached so that nothing SetTransparent sets off reaches it, and it is put
  // back on both the normal and the failing path.
  const Platform::TNotifyEvent Listener = std::exchange(Picture.OnChange, nullptr);
  try {
    Graphic->SetTransparent(false);
  } catch (...) {
    Picture.OnChange = Listener;
    throw;
  }
  Picture.OnChange = Listener;
}

void TSlidePainter::FillAround(Platform::TCanvas& Canvas, const Platform::TRect& Keep) {
  const Platform::TRect D = FKnown ? FNotBlack : Platform::Rect(0, 0, Canvas.Width(), Canvas.Height());
  // Clamping keeps the bands inside D and Bottom at or below Top. If D spans rows 0 to 100 and
  // Keep 120 to 150, both become 100 and the first band covers all of D.
  const std::int32_t Top = std::clamp(Keep.Top, D.Top, D.Bottom), Bottom = std::clamp(Keep.Bottom, Top, D.Bottom);
  Canvas.BrushColor = Platform::clBlack;
  Canvas.FillRect(Platform::Rect(D.Left, D.Top, D.Right, Top));
  Canvas.FillRect(Platform::Rect(D.Left, Bottom, D.Right, D.Bottom));
  Canvas.FillRect(Platform::Rect(D.Left, Top, std::min(Keep.Left, D.Right), Bottom));
  Canvas.FillRect(Platform::Rect(std::max(Keep.Right, D.Left), Top, D.Right, Bottom));
}

void TSlidePainter::Paint(Platform::TCanvas& Canvas, Platform::TGraphic* Graphic) {
  const Platform::TRect None{};
  if (Graphic == nullptr || Graphic->Empty()) {
    FillAround(Canvas, None);
    FKnown = true;
    FNotBlack = None;
    return;
  }
  const Platform::TRect R = SlidePlacement(Canvas.Width(), Canvas.Height(), Graphic->Width(), Graphic->Height());
  // A transparent picture lets the background show through, so the area beneath it is cleared as
  // well.
  FillAround(Canvas, Graphic->Transparent() ? None : R);
  // From here on the picture's rectangle is being drawn over.
  FKnown = true;
  FNotBlack = R;
  try {
    Graphic->Draw(Canvas, R);
  } catch (...) {
    // A failed draw may leave part of the picture behind; blackening R makes the empty FNotBlack
    // true again.
    Canvas.BrushColor = Platform::clBlack;
    Canvas.FillRect(R);
    FNotBlack = None;
    throw;
  }
}

} // namespace Player
