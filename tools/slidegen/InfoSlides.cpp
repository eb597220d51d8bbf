// "Velmora 3.01 Info": the short presentation, three slides of 20, 45 and 45 seconds.

#include <algorithm>

#include "Icons.h"
#include "Product.h"
#include "SlideParts.h"
#include "Slides.h"

namespace slidegen {

namespace {

void Title(SlidePainter& s) {
  TitleLayout(s, QStringLiteral("PRODUCT INFORMATION"), QStringLiteral("What it is and what is new, in two minutes"));
}

void InBrief(SlidePainter& s) {
  s.Page(QStringLiteral("Velmora in brief"), QStringLiteral("One program for the whole growing season"));
  const QRectF body = s.Body();
  double y = body.top();
  // Text returns the height it used, so the cards below are placed after the sentence however many
  // lines it takes.
  y += s.Text(QRectF(body.left(), y, body.width(), 60),
              QStringLiteral("A desktop program for growers of vegetables, flowers and pot plants under glass."),
              {sizes::Body, false, colours::Ink});
  y += 22;

  struct Column {
    Icon icon;
    QColor colour;
    QString title;
    QStringList points;
  };
  const Column columns[] = {
      {Icon::Planner, colours::Teal, QStringLiteral("Plan"),
       {QStringLiteral("Crop schedules for every bay"), QStringLiteral("Climate set-points per crop stage")}},
      {Icon::Climate, colours::Amber, QStringLiteral("Steer"),
       {QStringLiteral("Set-points sent to the climate computer"), QStringLiteral("Energy planned two days ahead")}},
      {Icon::Check, colours::Sky, QStringLiteral("Check"),
       {QStringLiteral("Harvest, water and energy against the plan"), QStringLiteral("Week by week, bay by bay")}},
  };
  const double gap = 20;
  // Two gaps between three cards: a body 700 wide gives (700 - 40) / 3 = 220 for each.
  const double width = (body.width() - 2 * gap) / 3;
  const TextStyle pointStyle{sizes::BodySmall, false, colours::Ink, Qt::AlignLeft, 1.15};
  double tallest = 0;
  // The three cards share one height, taken from the longest list of points. The text is measured
  // 22 narrower than the rectangle that Bullets gets below, and with the same pointStyle; if
  // either drifts apart from the drawing, the measured height no longer fits.
  for (const Column& c : columns)
    tallest = std::max(tallest, s.TextHeight(width - 36 - 22, c.points.join(u'\n'), pointStyle) + 20);
  // 86 is where the bullets start below the card's top, so it must match the offset used in the
  // loop; 22 is the margin under them.
  const double height = 86 + tallest + 22;
  const double strip = 42;
  // Centres the cards between the sentence and the bottom strip. With y = 150, a body bottom of
  // 540 and a height of 250, the spare 98 is halved and top is 199. Cards taller than the room
  // would make the term negative and start above y.
  const double top = y + (body.bottom() - strip - y - height) / 2;
  for (int i = 0; i < 3; ++i) {
    const QRectF card(body.left() + i * (width + gap), top, width, height);
    s.Card(card, Qt::white, QColor(0xF2, 0xF8, 0xF5));
    DrawBadge(s.Painter(), columns[i].icon, QRectF(card.left() + 18, card.top() + 18, 50, 50), columns[i].colour);
    // The second argument is a baseline, not a top edge. The title starts 12 to the right of the
    // badge, which ends at 68.
    s.Line(card.left() + 80, card.top() + 52, width - 96, columns[i].title, {sizes::Title - 4, true, colours::Ink});
    s.Bullets(QRectF(card.left() + 18, card.top() + 86, width - 36, height - 100), columns[i].points, pointStyle,
              columns[i].colour);
  }
  // The height here must equal strip, from which the position of the cards was worked out.
  Highlight(s, QRectF(body.left(), body.bottom() - 42, body.width(), 42),
            QStringLiteral("In use at **") + product::Sites + QStringLiteral(" growing sites** in **") +
                product::Countries + QStringLiteral(" countries**"));
}

void WhatsNew(SlidePainter& s) {
  s.Page(QStringLiteral("New in Velmora 3.01"), QStringLiteral("The spring update"));
  const QRectF body = s.Body();
  struct Row {
    Icon icon;
    QColor colour;
    QString text;
  };
  const Row rows[] = {
      {Icon::Energy, colours::Amber, QStringLiteral("**Energy forecast** for the next 48 hours, from the weather feed")},
      {Icon::Light, colours::Plum, QStringLiteral("**Light planner** for supplementary LED lighting")},
      {Icon::Dashboard, colours::Sky, QStringLiteral("**All sites on one dashboard**, live every five minutes")},
      {Icon::Speed, colours::Teal, QStringLiteral("**Season simulation ") + product::SpeedUp +
                                       QStringLiteral(" faster** than in 3.0")},
  };
  const double bottomStrip = 48;
  // The strip and a 16 gap above it are taken off before the division: a body 464 high gives four
  // rows of 100, with each badge 24 below the top of its row.
  const double pitch = (body.height() - bottomStrip - 16) / 4;
  for (int i = 0; i < 4; ++i) {
    const double top = body.top() + i * pitch;
    DrawBadge(s.Painter(), rows[i].icon, QRectF(body.left(), top + (pitch - 52) / 2, 52, 52), rows[i].colour);
    s.TextCentred(QRectF(body.left() + 72, top, body.width() - 72, pitch), rows[i].text,
                  {sizes::Body + 2, false, colours::Ink});
    // Rules go between rows only, so the last row has none above the strip.
    if (i < 3) s.Painter().fillRect(QRectF(body.left() + 72, top + pitch - 1, body.width() - 72, 1), colours::Rule);
  }
  Highlight(s, QRectF(body.left(), body.bottom() - bottomStrip, body.width(), bottomStrip),
            QStringLiteral("Free for every 3.0 licence.  The full tour: **\u201CVelmora 3.01 Demo\u201D**"));
}

} // namespace

// Pairs each drawing function with the size of its slide. The functions place their parts from
// s.Body(), while gaps, badges and strips are fixed numbers, so a smaller size squeezes the text
// first.
std::vector<SlideDrawing> InfoSlides() {
  return {
      {QSize(800, 600), Title},
      {QSize(766, 565), InBrief},
      {QSize(800, 600), WhatsNew},
  };
}

} // namespace slidegen
