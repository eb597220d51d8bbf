#pragma once
// The larger drawings: the greenhouse scene of the title slides.

#include <QRectF>

#include "SlidePainter.h"

namespace slidegen {

// Sky, sun, hills and a multi-span glasshouse with crops behind the glass, clipped to a
// rounded rectangle.
void GreenhouseScene(SlidePainter& slide, const QRectF& area);

} // namespace slidegen
