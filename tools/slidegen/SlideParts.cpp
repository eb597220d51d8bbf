/*
 * Builds the larger pieces of a slide out of SlidePainter calls: dark title and section pages, a
 * highlighted strip, rows of icons, tables and numbered notes. The two page layouts start with
 * DarkPage and then place everything at fixed pixel offsets from Body(), while the other pieces
 * work inside the rectangle they are given. SlideTable returns the height it used, so a caller can
 * place what follows it. A kicker, a table or a column of notes that does not fit ends in Fail,
 * which does not return.
 */
#include "SlideParts.h"

#include <QFontMetricsF>
#include <QLinearGradient>

#include "Illustrations.h"
#include "Product.h"

namespace slidegen {

namespace {

void Kicker(SlidePainter& s, double x, double baseline, const QString& text, const QColor& colour) {
  QFont font = SlideFont(sizes::Caption, true);
  // Set before the measuring, because the 2 px added to each letter count towards the width that
  // must stay 40 px clear of the right edge.
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  const double width = QFontMetricsF(font).horizontalAdvance(text);
  if (x + width > s.Width() - 40) s.Fail("kicker is wider than the page");
  s.Painter().setFont(font);
  s.Painter().setPen(colour);
  s.Painter().drawText(QPointF(x, baseline), text);
}

} // namespace

void TitleLayout(SlidePainter& s, const QString& kicker, const QString& line) {
  s.DarkPage();
  const QRectF body = s.Body();
  Kicker(s, body.left(), body.top() + 22, kicker, colours::Amber.lighter(115));
  s.Line(body.left(), body.top() + 86, body.width(), product::Name, {58, true, Qt::white});
  s.Line(body.left(), body.top() + 126, body.width(), product::Tagline, {sizes::Body + 4, false, colours::Mint});
  s.Line(body.left(), body.top() + 160, body.width(), line, {sizes::BodySmall, false, QColor(255, 255, 255, 215)});
  GreenhouseScene(s, QRectF(body.left(), body.top() + 190, body.width(), body.bottom() - body.top() - 190));
}

void SectionLayout(SlidePainter& s, int part, const QString& title, const QStringList& topics) {
  s.DarkPage();
  const QRectF body = s.Body();
  // A large, faint part number behind the title.
  const QString number = QString::number(part);
  // Comes first so that the later text is painted over it. Subtracting the advance from the right
  // edge keeps the number flush right, however many digits it has.
  QFont big = SlideFont(220, true);
  s.Painter().setFont(big);
  s.Painter().setPen(QColor(255, 255, 255, 26));
  const QFontMetricsF bigMetrics(big);
  s.Painter().drawText(QPointF(body.right() - bigMetrics.horizontalAdvance(number), body.top() + bigMetrics.ascent() - 10),
                       number);

  Kicker(s, body.left(), body.top() + 70, QStringLiteral("PART ") + number, colours::Amber.lighter(115));
  s.Line(body.left(), body.top() + 130, body.width(), title, {46, true, Qt::white});
  s.Painter().fillRect(QRectF(body.left(), body.top() + 156, 90, 4), colours::Amber);
  s.Bullets(QRectF(body.left(), body.top() + 190, body.width() * 0.8, body.bottom() - body.top() - 190), topics,
            {sizes::Body + 2, false, Qt::white}, colours::Amber, 0.6);
}

void Highlight(SlidePainter& s, const QRectF& rect, const QString& text) {
  s.RequireInside(rect, "highlight");
  QPainter& p = s.Painter();
  QLinearGradient fill(rect.topLeft(), rect.topRight());
  fill.setColorAt(0, QColor(0xFD, 0xEB, 0xCB));
  fill.setColorAt(1, QColor(0xFE, 0xF6, 0xE8));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(rect, 8, 8);
  p.setBrush(colours::Amber);
  p.drawRoundedRect(QRectF(rect.left(), rect.top(), 6, rect.height()), 3, 3);
  p.restore();
  // The 22 px on the left are the 6 px bar plus 16 px of air, which balances the 16 px on the
  // right.
  s.TextCentred(rect.adjusted(22, 4, -16, -4), text, {sizes::Body, false, colours::Ink});
}

void IconList(SlidePainter& s, const QRectF& box, const std::vector<IconItem>& items, int size, double badge) {
  // Every item gets an equal slice of the box, whatever its text. With 168 px, three items and a
  // 42 px badge, a slice is 56 px and the badge starts 7 px into it.
  const double pitch = box.height() / static_cast<double>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double top = box.top() + i * pitch;
    DrawBadge(s.Painter(), items[i].icon, QRectF(box.left(), top + (pitch - badge) / 2, badge, badge), items[i].colour);
    s.TextCentred(QRectF(box.left() + badge + 18, top, box.width() - badge - 18, pitch), items[i].text,
                  {size, false, colours::Ink, Qt::AlignLeft, 1.12});
  }
}

double SlideTable(SlidePainter& s, const QRectF& box, const std::vector<SlideColumn>& columns,
                  const std::vector<QStringList>& rows, int size, const QColor& head) {
  QPainter& p = s.Painter();
  double shares = 0;
  for (const SlideColumn& c : columns) shares += c.share;
  std::vector<double> lefts, widths;
  double x = box.left();
  for (const SlideColumn& c : columns) {
    lefts.push_back(x);
    // Shares are relative and need not add up to 1: with 1.05, 1.3 and 1.3 the sum is 3.65, so the
    // first column gets about 29 % of the box.
    widths.push_back(box.width() * c.share / shares);
    x += widths.back();
  }
  const double pad = 10;
  // The tallest cell sets the height, with 7 px added above and below; drawRow takes off the same
  // padding, so change both together. A row shorter than the column list gets blank cells, because
  // value() returns an empty string past the end.
  auto rowHeight = [&](const QStringList& cells, bool bold) {
    double h = 0;
    for (std::size_t c = 0; c < columns.size(); ++c)
      h = std::max(h, s.TextHeight(widths[c] - 2 * pad, cells.value(static_cast<qsizetype>(c)), {size, bold}));
    return h + 2 * 7;
  };
  auto drawRow = [&](double y, double h, const QStringList& cells, bool bold, const QColor& colour) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const TextStyle style{size, bold, colour, columns[c].numeric ? Qt::AlignRight : Qt::AlignLeft};
      // The extra half pixel absorbs rounding: the tallest cell fills its box exactly, and Text
      // throws when a text does not fit.
      s.Text(QRectF(lefts[c] + pad, y + 7, widths[c] - 2 * pad, h - 14 + 0.5), cells.value(static_cast<qsizetype>(c)),
             style);
    }
  };

  QStringList titles;
  for (const SlideColumn& c : columns) titles << c.title;
  double y = box.top();
  const double headHeight = rowHeight(titles, true);
  QLinearGradient fill(QPointF(box.left(), y), QPointF(box.right(), y));
  fill.setColorAt(0, head.darker(112));
  fill.setColorAt(1, head.lighter(110));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(box.left(), y, box.width(), headHeight), 6, 6);
  p.restore();
  drawRow(y, headHeight, titles, true, Qt::white);
  y += headHeight;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double h = rowHeight(rows[r], false);
    p.fillRect(QRectF(box.left(), y, box.width(), h), r % 2 ? QColor(0xEE, 0xF5, 0xF1) : QColor(Qt::white));
    drawRow(y, h, rows[r], false, colours::Ink);
    y += h;
  }
  p.fillRect(QRectF(box.left(), y - 1, box.width(), 1), colours::Rule);
  // The total is known only after the last row, so the check comes after the drawing.
  if (y - box.top() > box.height() + 0.5) s.Fail("table is taller than its box");
  return y - box.top();
}

void Callouts(SlidePainter& s, const QRectF& box, const QStringList& texts, int size) {
  const double radius = 13;
  const TextStyle style{size, false, colours::Ink, Qt::AlignLeft, 1.12};
  double total = 0;
  // Measured with the width and style used for drawing below; if they differed, the gap would be
  // worked out from the wrong heights.
  for (const QString& t : texts) total += s.TextHeight(box.width() - 2 * radius - 12, t, style);
  const double gap = texts.size() > 1 ? std::min(26.0, (box.height() - total) / (texts.size() - 1)) : 0;
  if (gap < 8) s.Fail("call-outs do not fit their column");
  double y = box.top();
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const double used = s.Text(QRectF(box.left() + 2 * radius + 12, y, box.width() - 2 * radius - 12, box.bottom() - y),
                               texts[i], style);
    s.Marker(QPointF(box.left() + radius, y + radius - 2), static_cast<int>(i) + 1);
    y += used + gap;
  }
}

} // namespace slidegen
