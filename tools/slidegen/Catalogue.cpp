/*
 * Gathers the slide drawings of two presentations into one list and paints a single entry into a
 * picture. Numbers run on from the first deck into the second, so the order of decks and parts
 * decides the resource number of a slide.
 */
#include <stdexcept>

#include "Slides.h"

namespace slidegen {

std::vector<CatalogueSlide> Catalogue() {
  struct Deck {
    QString title;
    std::vector<SlideDrawing> slides;
  };
  std::vector<Deck> decks(2);
  decks[0].title = QStringLiteral("Velmora 3.01 Info");
  decks[0].slides = InfoSlides();
  decks[1].title = QStringLiteral("Velmora 3.01 Demo");
  for (auto part : {OverviewSlides, NewSlides, TourSlides})
    for (SlideDrawing& d : part()) decks[1].slides.push_back(std::move(d));
  // The catalogue fixes these counts: the presentation headers name resources 1 to 34.
  if (decks[0].slides.size() != 3 || decks[1].slides.size() != 31)
    throw std::logic_error("the presentations must have 3 and 31 slides");

  std::vector<CatalogueSlide> all;
  for (Deck& deck : decks) {
    const int count = static_cast<int>(deck.slides.size());
    for (int i = 0; i < count; ++i) {
      // The number is taken before the push, so the first slide of the second deck gets 3 + 1 = 4
      // although it is slide 1 of its own deck.
      SlidePlace place{static_cast<int>(all.size()) + 1, deck.title, i + 1, count};
      all.push_back({place, std::move(deck.slides[static_cast<std::size_t>(i)])});
    }
  }
  return all;
}

QImage RenderSlide(const CatalogueSlide& slide) {
  QImage image(slide.drawing.size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    SlidePainter painter(image, slide.place);
    slide.drawing.draw(painter);
  } // the painter lets go of the picture here
  return image;
}

} // namespace slidegen
