#pragma once
// The slides of the two shipped presentations, in playing order.

#include <functional>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>

#include "SlidePainter.h"

namespace slidegen {

// One picture as its drawer makes it. The sizes differ a little from slide to slide, between
// 766 x 565 and 824 x 622; every drawer lays out for the size it is given.
struct SlideDrawing {
  QSize size;
  std::function<void(SlidePainter&)> draw;
};

// The three slides of "Velmora 3.01 Info", shown 20, 45 and 45 seconds.
std::vector<SlideDrawing> InfoSlides();
// "Velmora 3.01 Demo", slides 1 to 12: title, agenda, the product, its users, features, diagrams.
std::vector<SlideDrawing> OverviewSlides();
// Slides 13 to 22: what is new in 3.01, and the figures.
std::vector<SlideDrawing> NewSlides();
// Slides 23 to 31: the tour, requirements, editions, closing and contact.
std::vector<SlideDrawing> TourSlides();

struct CatalogueSlide {
  SlidePlace place;
  SlideDrawing drawing;
};

// All 34 pictures, numbered as their resources are.
std::vector<CatalogueSlide> Catalogue();

// Draws a slide into a new picture of its size.
QImage RenderSlide(const CatalogueSlide& slide);

} // namespace slidegen
