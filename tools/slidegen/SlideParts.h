#pragma once
// Compositions that several slides share: the title layout, section dividers, the highlighted
// strip, rows of icons with text.

#include <vector>

#include <QRectF>
#include <QString>
#include <QStringList>

#include "Icons.h"
#include "SlidePainter.h"

namespace slidegen {

// The dark title slide: a kicker line, the product name, the tagline, a line of its own and
// the greenhouse scene.
void TitleLayout(SlidePainter& s, const QString& kicker, const QString& line);

// A dark divider that opens a part of the presentation, with what the part shows.
void SectionLayout(SlidePainter& s, int part, const QString& title, const QStringList& topics);

// A pale amber strip with a text in it, for the line a slide should leave behind.
void Highlight(SlidePainter& s, const QRectF& rect, const QString& text);

struct IconItem {
  Icon icon;
  QColor colour;
  QString text; // may hold **bold** runs
};

// Items one under another, each a badge and its text, spread over box.
void IconList(SlidePainter& s, const QRectF& box, const std::vector<IconItem>& items, int size = sizes::Body,
              double badge = 44);

// A table in the slide's own type: a coloured header row and striped rows.
struct SlideColumn {
  QString title;
  double share = 1;
  bool numeric = false;
};
// Returns the height used; the rows are as tall as the text needs.
double SlideTable(SlidePainter& s, const QRectF& box, const std::vector<SlideColumn>& columns,
                  const std::vector<QStringList>& rows, int size = sizes::BodySmall, const QColor& head = colours::Teal);

// Numbered call-outs, one under another, matching the markers placed on a drawing.
void Callouts(SlidePainter& s, const QRectF& box, const QStringList& texts, int size = sizes::BodySmall);

} // namespace slidegen
