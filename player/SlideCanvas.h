#pragma once
// Painting a slide as the viewer shows it, without a window: the picture centred and unscaled,
// opaque, on black. The view wraps its screen image in a canvas and hands it to its painter; the
// slide-path benchmark calls the same.

#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"

namespace Player {

// Where the view draws a picture of the given size: centred, unscaled, the offsets halved with
// truncation toward zero (so a picture larger than the view is cut evenly, within a pixel).
Platform::TRect SlidePlacement(std::int32_t ViewWidth, std::int32_t ViewHeight, std::int32_t PictureWidth,
                               std::int32_t PictureHeight);

// Every slide is drawn opaque: a GIF image starts out transparent, and the view is not. The
// holder's own listener hears nothing of this reset, which is no change of the slide.
void MarkSlideOpaque(Platform::TPicture& Picture);

// Paints slides onto one canvas: black where there is no picture and in the bands around an
// opaque one (which covers its own rectangle), the picture drawn by its own Draw at
// SlidePlacement. It remembers what it left other than black, so that the next slide fills only
// what that leaves uncovered: nothing at all when slides of one size follow each other. A
// picture that fails to draw leaves its rectangle black, so that nothing of the slide before
// stays under it, and the failure passes on.
class TSlidePainter {
public:
  void Paint(Platform::TCanvas& Canvas, Platform::TGraphic* Graphic);
  // The canvas is new or was drawn on by others: any of it may be anything.
  void Forget() { FKnown = false; }

private:
  // Fills what of the canvas may not be black and lies outside Keep.
  void FillAround(Platform::TCanvas& Canvas, const Platform::TRect& Keep);

  bool FKnown = false;
  Platform::TRect FNotBlack{}; // when known, the only part that may be other than black
};

} // namespace Player
