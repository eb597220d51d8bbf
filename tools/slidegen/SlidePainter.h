#pragma once
// The house style of the Velmora slides and the painter that lays them out: the page with its
// title band and footer, wrapped text that refuses to overflow its box, cards, arrows and
// markers. Every slide is drawn through one SlidePainter.

#include <stdexcept>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace slidegen {

namespace colours {
inline const QColor Ink{0x23, 0x31, 0x3A};      // body text
inline const QColor InkSoft{0x55, 0x64, 0x6C};  // captions, footer
inline const QColor BandDark{0x0B, 0x48, 0x44}; // title band, left end
inline const QColor BandLight{0x2C, 0x8E, 0x76};
inline const QColor Mint{0xCF, 0xEB, 0xDF};     // light text on the band
inline const QColor PaperTop{0xFF, 0xFF, 0xFF};
inline const QColor PaperBottom{0xE8, 0xF2, 0xED};
inline const QColor Rule{0xC4, 0xD3, 0xCC};     // grid lines, thin borders
inline const QColor Amber{0xE6, 0x9C, 0x2F};    // the accent
inline const QColor Leaf{0x4F, 0xA0, 0x46};
inline const QColor Teal{0x2C, 0x8E, 0x76};
inline const QColor Sky{0x3B, 0x7D, 0xBA};
inline const QColor Terracotta{0xC4, 0x55, 0x3A};
inline const QColor Plum{0x7B, 0x5A, 0x9C};
inline const QColor Sand{0xC9, 0xAE, 0x5D};
inline const QColor Slate{0x8A, 0x98, 0x9F};
} // namespace colours

// Text sizes in pixels. Body text stays at 18 px or more so that it reads at 800 x 600.
namespace sizes {
inline constexpr int Title = 30;
inline constexpr int Subtitle = 17;
inline constexpr int Body = 20;
inline constexpr int BodySmall = 18;
inline constexpr int Caption = 16;
inline constexpr int Footer = 14;
inline constexpr int Ui = 13; // the lettering inside drawn program windows
} // namespace sizes

// A layout mistake found while drawing (text that does not fit, a box that leaves the page).
// The generator stops on it rather than ship a clipped slide.
class LayoutError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

QFont SlideFont(int pixelSize, bool bold = false);

struct TextStyle {
  int size = sizes::Body;
  bool bold = false;
  QColor colour = colours::Ink;
  Qt::Alignment align = Qt::AlignLeft;
  double spacing = 1.15; // line pitch as a multiple of the font's height
};

// Where a slide stands in its presentation, for the footer.
struct SlidePlace {
  int number = 0;   // 1 to 34: the picture's file and resource number
  QString deck;     // the presentation's title
  int index = 0;    // 1-based within the presentation
  int deckSize = 0;
};

class SlidePainter {
public:
  SlidePainter(QImage& image, const SlidePlace& place);
  SlidePainter(const SlidePainter&) = delete;
  SlidePainter& operator=(const SlidePainter&) = delete;

  QPainter& Painter() { return painter_; }
  const SlidePlace& Place() const { return place_; }
  double Width() const { return image_.width(); }
  double Height() const { return image_.height(); }

  // The ordinary page: paper background, the title band (with an optional subtitle), the
  // product mark and the footer. Body() is the space left between band and footer.
  void Page(const QString& title, const QString& subtitle = {});
  QRectF Body() const { return body_; }
  // A dark page for the title and section slides: the gradient over the whole slide.
  void DarkPage();
  // The footer alone, light or dark.
  void Footer(bool onDark);

  // Wraps text into box and draws it from the top; **double stars** mark bold runs and "\n"
  // breaks a line. Returns the height used. Throws LayoutError when it does not fit.
  double Text(const QRectF& box, const QString& text, const TextStyle& style = {});
  // The same text centred vertically in box.
  void TextCentred(const QRectF& box, const QString& text, const TextStyle& style = {});
  // Height the text would take in a box of that width.
  double TextHeight(double width, const QString& text, const TextStyle& style = {}) const;
  // One line that must fit within width; drawn with its baseline at baseline.
  void Line(double x, double baseline, double width, const QString& text, const TextStyle& style = {});
  double Advance(const QString& text, int size, bool bold = false) const;

  // Bulleted items with hanging indents, from the top of box; returns the height used.
  double Bullets(const QRectF& box, const QStringList& items, const TextStyle& style = {},
                 const QColor& bullet = colours::Amber, double gap = 0.45);

  // A rounded card with a soft shadow and a top-to-bottom fill.
  void Card(const QRectF& rect, const QColor& top, const QColor& bottom, const QColor& border = colours::Rule,
            double radius = 10);
  // A card with a coloured header strip holding a title; returns the area under the strip.
  QRectF HeadedCard(const QRectF& rect, const QString& title, const QColor& colour, int titleSize = sizes::BodySmall);
  void Arrow(QPointF from, QPointF to, const QColor& colour = colours::InkSoft, double width = 3);
  // A filled circle with a number in it, for call-outs.
  void Marker(QPointF centre, int number, const QColor& colour = colours::Amber, double radius = 13);

  // Fails when a rectangle leaves the page or runs into the band or footer.
  void RequireInside(const QRectF& rect, const char* what) const;
  [[noreturn]] void Fail(const std::string& message) const;

private:
  void Paper();
  void Band(const QString& title, const QString& subtitle);
  void Mark(QPointF topRight, bool onDark);

  QImage& image_;
  SlidePlace place_;
  QPainter painter_;
  QRectF body_;
  double footerTop_;
};

} // namespace slidegen
