/*
 * Paints bar, line and pie charts and time lines from plain numbers. A chart hands its area to
 * RequireInside, takes off the room its texts need and maps values to what is left. The vertical
 * bar and line charts draw through ValueGrid and place their data with the Plot it returns, so
 * grid and data share one scale. Texts are measured in the font size they are drawn in; a change
 * of size has to reach both places.
 */
#include "Charts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainterPath>

namespace slidegen {

namespace {

constexpr double Swatch = 14;

QLinearGradient BarFill(const QRectF& bar, const QColor& colour, bool horizontal) {
  QLinearGradient fill(bar.topLeft(), horizontal ? bar.topRight() : bar.bottomLeft());
  fill.setColorAt(0, colour.lighter(118));
  fill.setColorAt(1, colour.darker(106));
  return fill;
}

void DrawSwatch(QPainter& p, const QRectF& square, const QColor& colour) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(BarFill(square, colour, false));
  p.drawRoundedRect(square, 3, 3);
  p.restore();
}

struct Plot {
  QRectF rect;
  double min = 0, max = 0;
  // Screen y grows downwards, hence the subtraction. With bottom 400, height 300 and a range of 0
  // to 100, the value 25 lands at 400 - 75 = 325. Values outside the range stop at the plot's
  // edge; min and max must differ.
  double Y(double v) const { return rect.bottom() - rect.height() * std::clamp((v - min) / (max - min), 0.0, 1.0); }
};

// Counts intervals, so there is one more grid line than this: 0 to 100 by 20 gives 5 intervals and
// 6 lines. A plain cast would cut 0.3 / 0.1, which comes out just under 3, to 2.
int Steps(const Axis& axis) { return static_cast<int>(std::lround((axis.max - axis.min) / axis.step)); }

QString TickLabel(const Axis& axis, int i) {
  // Labels go without decimals only if both step and start are whole. A step of 0.5 from 0 gives
  // 0.0, 0.5, 1.0; the tolerance absorbs floating-point residue.
  const bool whole = std::abs(axis.step - std::round(axis.step)) < 1e-9 && std::abs(axis.min - std::round(axis.min)) < 1e-9;
  return FormatValue(axis.min + i * axis.step, whole ? 0 : 1, axis.unit);
}

double TickLabelWidth(const Axis& axis) {
  const QFontMetricsF metrics(SlideFont(axis.labelSize));
  double width = 0;
  for (int i = 0; i <= Steps(axis); ++i) width = std::max(width, metrics.horizontalAdvance(TickLabel(axis, i)));
  return width;
}

// Grid lines and value labels at every step; the plot starts right of the widest label.
Plot ValueGrid(SlidePainter& slide, const QRectF& area, const Axis& axis, double bottomReserve, double topReserve) {
  const QFontMetricsF metrics(SlideFont(axis.labelSize));
  const double labelWidth = TickLabelWidth(axis);
  // The caller adds up what it draws above and below the plot and passes the sums as reserves.
  // BarChart repeats the width taken off here, label width plus 10, so the two have to change
  // together.
  Plot plot{QRectF(area.left() + labelWidth + 10, area.top() + topReserve, area.width() - labelWidth - 10,
                   area.height() - topReserve - bottomReserve),
            axis.min, axis.max};
  QPainter& p = slide.Painter();
  for (int i = 0; i <= Steps(axis); ++i) {
    // The grid line is rounded to a whole coordinate, the label is not. Moving the baseline down
    // by half of ascent minus descent centres the digits on the line: 14 and 4 give 5.
    const double y = plot.Y(axis.min + i * axis.step);
    p.fillRect(QRectF(plot.rect.left(), std::round(y), plot.rect.width(), 1), i == 0 ? colours::Slate : colours::Rule);
    slide.Line(area.left(), y + (metrics.ascent() - metrics.descent()) / 2, labelWidth, TickLabel(axis, i),
               {axis.labelSize, false, colours::InkSoft, Qt::AlignRight});
  }
  return plot;
}

std::vector<LegendEntry> EntriesOf(const std::vector<Series>& series) {
  std::vector<LegendEntry> entries;
  for (const Series& s : series) entries.push_back({s.name, s.colour, {}});
  return entries;
}

} // namespace

QString FormatValue(double value, int decimals, const QString& unit) {
  // The English locale is fixed so that labels do not depend on the machine's settings: 1234.5
  // with one decimal and " s" gives "1,234.5 s". The unit brings its own leading space.
  return QLocale(QLocale::English).toString(value, 'f', decimals) + unit;
}

double LegendRow(SlidePainter& slide, const QRectF& box, const std::vector<LegendEntry>& entries, int size) {
  const QFontMetricsF metrics(SlideFont(size));
  // An entry takes swatch, gap, text and a space of 22, and the last space is taken off again.
  // Texts of 50 and 70 need 93 + 113 - 22 = 184. The row ends at the right edge of the box.
  double total = 0;
  for (const LegendEntry& e : entries) total += Swatch + 7 + metrics.horizontalAdvance(e.label) + 22;
  total -= 22;
  if (total > box.width()) slide.Fail("legend row is wider than its box");
  double x = box.right() - total;
  const double baseline = box.top() + metrics.ascent();
  for (const LegendEntry& e : entries) {
    DrawSwatch(slide.Painter(), QRectF(x, baseline - metrics.ascent() / 2 - Swatch / 2 + 1, Swatch, Swatch), e.colour);
    x += Swatch + 7;
    const double w = metrics.horizontalAdvance(e.label);
    slide.Line(x, baseline, w + 1, e.label, {size, false, colours::Ink});
    x += w + 22;
  }
  return metrics.height();
}

double LegendColumn(SlidePainter& slide, const QRectF& box, const std::vector<LegendEntry>& entries, int size) {
  const QFontMetricsF metrics(SlideFont(size));
  const double pitch = metrics.height() * 1.55;
  double y = box.top();
  for (const LegendEntry& e : entries) {
    const double baseline = y + metrics.ascent();
    const double side = size * 0.9;
    DrawSwatch(slide.Painter(), QRectF(box.left(), baseline - metrics.ascent() / 2 - side / 2 + 1, side, side), e.colour);
    const double valueWidth = e.value.isEmpty() ? 0 : metrics.horizontalAdvance(e.value) + 12;
    slide.Line(box.left() + side + 10, baseline, box.width() - side - 10 - valueWidth, e.label, {size, false, colours::Ink});
    if (!e.value.isEmpty())
      slide.Line(box.right() - valueWidth, baseline, valueWidth, e.value, {size, true, colours::Ink, Qt::AlignRight});
    y += pitch;
  }
  // The check follows the drawing because the height is the sum of the steps taken, including the
  // spacing below the last entry.
  if (y - box.top() > box.height() + 0.5) slide.Fail("legend is taller than its box");
  return y - box.top();
}

void BarChart(SlidePainter& slide, const QRectF& area, const QStringList& categories, const std::vector<Series>& series,
              const Axis& axis, bool stacked) {
  slide.RequireInside(area, "bar chart");
  QPainter& p = slide.Painter();
  const QFontMetricsF value(SlideFont(axis.labelSize, true));
  double legend = 0;
  if (series.size() > 1) legend = LegendRow(slide, area, EntriesOf(series), axis.labelSize) + 10;

  // Category names may wrap to two lines under their bars.
  const double groupGuess = (area.width() - TickLabelWidth(axis) - 10) / categories.size();
  // Names are measured before the grid exists, because their height decides how tall the plot may
  // be. groupGuess follows ValueGrid's width formula, so names wrap here at the width they are
  // later drawn in.
  double nameHeight = 0;
  for (const QString& c : categories)
    nameHeight = std::max(nameHeight, slide.TextHeight(groupGuess - 6, c, {axis.labelSize, false, colours::Ink}));
  const Plot plot = ValueGrid(slide, area, axis, nameHeight + 10, legend + value.height() + 8);

  const double group = plot.rect.width() / categories.size();
  const std::size_t lanes = stacked ? 1 : series.size();
  // A lone or stacked bar takes 56 % of its group, side-by-side bars share 74 %, and none exceeds
  // 64. Three series in a group of 200 get 148 / 3 = 49.3 each.
  const double barWidth = std::min(64.0, group * (lanes == 1 ? 0.56 : 0.74) / lanes);
  for (qsizetype c = 0; c < categories.size(); ++c) {
    const double groupLeft = plot.rect.left() + c * group;
    const double barsLeft = groupLeft + (group - barWidth * lanes) / 2;
    double base = 0;
    for (std::size_t s = 0; s < series.size(); ++s) {
      // at() throws std::out_of_range if a series has fewer values than there are categories.
      const double v = series[s].values.at(static_cast<std::size_t>(c));
      const double x = barsLeft + (stacked ? 0 : s * barWidth);
      const double from = stacked ? base : 0;
      // Stacked values 30 and 20 become bars from 0 to 30 and from 30 to 50, with base as the
      // running sum. Side-by-side bars lose 1.5 at either edge, which leaves 3 between neighbours.
      const QRectF bar(x + (lanes > 1 ? 1.5 : 0), plot.Y(from + v), barWidth - (lanes > 1 ? 3 : 0),
                       plot.Y(from) - plot.Y(from + v));
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(BarFill(bar, series[s].colour, true));
      p.drawRect(bar);
      p.restore();
      if (!stacked) {
        const QString label = FormatValue(v, axis.decimals, axis.unit);
        const double w = value.horizontalAdvance(label);
        const double room = std::max(w, bar.width() + 4);
        slide.Line(bar.center().x() - room / 2, bar.top() - 6, room, label, {axis.labelSize, true, colours::Ink, Qt::AlignHCenter});
      }
      base += v;
    }
    if (stacked) {
      const QString label = FormatValue(base, axis.decimals, axis.unit);
      const double room = std::max(value.horizontalAdvance(label), barWidth + 4);
      slide.Line(barsLeft + barWidth / 2 - room / 2, plot.Y(base) - 6, room, label,
                 {axis.labelSize, true, colours::Ink, Qt::AlignHCenter});
    }
    slide.Text(QRectF(groupLeft + 3, plot.rect.bottom() + 8, group - 6, nameHeight + 2), categories[c],
               {axis.labelSize, false, colours::Ink, Qt::AlignHCenter, 1.05});
  }
}

void HorizontalBarChart(SlidePainter& slide, const QRectF& area, const QStringList& categories, const Series& series,
                        const Axis& axis) {
  slide.RequireInside(area, "bar chart");
  QPainter& p = slide.Painter();
  const QFontMetricsF name(SlideFont(sizes::BodySmall)), value(SlideFont(sizes::BodySmall, true));
  double nameWidth = 0;
  for (const QString& c : categories) nameWidth = std::max(nameWidth, name.horizontalAdvance(c));
  // Sized by the axis maximum, so no value should print longer than that. The scale here runs from
  // 0 to axis.max; min and step are not used.
  const double valueWidth = value.horizontalAdvance(FormatValue(axis.max, axis.decimals, axis.unit)) + 10;
  const QRectF track(area.left() + nameWidth + 16, area.top(), area.width() - nameWidth - 16 - valueWidth, area.height());
  const double row = track.height() / categories.size();
  const double thickness = std::min(30.0, row * 0.58);
  for (qsizetype c = 0; c < categories.size(); ++c) {
    const double middle = track.top() + row * (c + 0.5);
    const double baseline = middle + (name.ascent() - name.descent()) / 2;
    slide.Line(area.left(), baseline, nameWidth, categories[c], {sizes::BodySmall, false, colours::Ink, Qt::AlignRight});
    const QRectF full(track.left(), middle - thickness / 2, track.width(), thickness);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE1, 0xEA, 0xE6));
    p.drawRoundedRect(full, 4, 4);
    const double v = series.values.at(static_cast<std::size_t>(c));
    const QRectF bar(full.left(), full.top(), full.width() * std::clamp(v / axis.max, 0.0, 1.0), thickness);
    QLinearGradient fill(bar.topLeft(), bar.topRight());
    fill.setColorAt(0, series.colour.darker(108));
    fill.setColorAt(1, series.colour.lighter(122));
    p.setBrush(fill);
    p.drawRoundedRect(bar, 4, 4);
    p.restore();
    slide.Line(track.right() + 4, baseline, valueWidth - 4, FormatValue(v, axis.decimals, axis.unit),
               {sizes::BodySmall, true, colours::Ink, Qt::AlignRight});
  }
}

void LineChart(SlidePainter& slide, const QRectF& area, const QStringList& xLabels, const std::vector<Series>& series,
               const Axis& axis, const std::vector<Shade>& shades) {
  slide.RequireInside(area, "line chart");
  QPainter& p = slide.Painter();
  const QFontMetricsF caption(SlideFont(axis.labelSize));
  const double legend = LegendRow(slide, area, EntriesOf(series), axis.labelSize) + 12;
  const double shadeCaption = shades.empty() ? 0 : caption.height() + 4;
  const Plot plot = ValueGrid(slide, area, axis, caption.height() + 10, legend + shadeCaption + 4);
  const int points = static_cast<int>(xLabels.size());
  // Points sit evenly between insets of 8: a plot 516 wide with 6 points puts them 100 apart.
  // There must be at least two points, as the divisor is points - 1.
  auto X = [&](double i) { return plot.rect.left() + 8 + (plot.rect.width() - 16) * i / (points - 1); };

  for (const Shade& s : shades) {
    // Shades are painted over the grid and under the lines. They reach above the plot by the
    // caption's height, so the caption sits clear of the data.
    const QRectF band(X(s.from), plot.rect.top() - shadeCaption, X(s.to) - X(s.from), plot.rect.bottom() - plot.rect.top() + shadeCaption);
    p.fillRect(band, s.colour);
    // The caption may stand out of a narrow band, as long as it stays over the plot.
    const double room = std::min(std::max(band.width() - 12, slide.Advance(s.label, axis.labelSize, true) + 1),
                                 plot.rect.right() - band.left() - 6);
    // Take a band 60 wide that starts 80 before the plot's right edge, and a caption 100 wide:
    // max(48, 101) = 101, then min(101, 74) = 74.
    slide.Line(band.left() + 6, band.top() + caption.ascent() + 2, room, s.label,
               {axis.labelSize, true, colours::InkSoft});
  }

  for (int i = 0; i < points; ++i) {
    if (xLabels[i].isEmpty()) continue;
    const double w = caption.horizontalAdvance(xLabels[i]);
    p.fillRect(QRectF(std::round(X(i)), plot.rect.bottom(), 1, 5), colours::Slate);
    slide.Line(X(i) - w / 2 - 1, plot.rect.bottom() + 8 + caption.ascent(), w + 2, xLabels[i],
               {axis.labelSize, false, colours::InkSoft, Qt::AlignHCenter});
  }

  for (std::size_t s = 0; s < series.size(); ++s) {
    const std::vector<double>& v = series[s].values;
    // The loop below reads one value per label, so a series needs exactly as many values as
    // xLabels has entries, blank ones included.
    if (static_cast<int>(v.size()) != points) slide.Fail("line series " + series[s].name.toStdString() + " has the wrong length");
    QPainterPath line;
    line.moveTo(X(0), plot.Y(v[0]));
    for (int i = 1; i < points; ++i) line.lineTo(X(i), plot.Y(v[static_cast<std::size_t>(i)]));
    if (s == 0) {
      // A copy of the line is led down to the axis and back below the first point. It is filled
      // before the stroke is drawn, so the line keeps its full colour, and later series lie over
      // the fill.
      QPainterPath under = line;
      under.lineTo(X(points - 1), plot.rect.bottom());
      under.lineTo(X(0), plot.rect.bottom());
      under.closeSubpath();
      QLinearGradient fill(0, plot.rect.top(), 0, plot.rect.bottom());
      QColor top = series[s].colour;
      top.setAlpha(90);
      QColor bottom = series[s].colour;
      bottom.setAlpha(12);
      fill.setColorAt(0, top);
      fill.setColorAt(1, bottom);
      p.fillPath(under, fill);
    }
    p.save();
    p.setPen(QPen(series[s].colour, 3, s == 0 ? Qt::SolidLine : Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    p.restore();
  }
}

void PieChart(SlidePainter& slide, const QRectF& area, const std::vector<Slice>& slices) {
  slide.RequireInside(area, "pie chart");
  QPainter& p = slide.Painter();
  const double side = std::min(area.width(), area.height());
  const QRectF circle(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
  double total = 0;
  for (const Slice& s : slices) total += s.value;

  p.save();
  // A flat shadow and top-to-bottom fills: radial shading would spread each slice over so many
  // colours that the reduction draws rings into it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 50, 45, 34));
  p.drawEllipse(circle.translated(0, side * 0.025).adjusted(-2, -2, 2, 2));

  double start = 90; // degrees, counter-clockwise from three o'clock
  for (const Slice& s : slices) {
    // Negative spans run clockwise, and drawPie counts in sixteenths of a degree: a first slice of
    // 25 in 100 starts at 90 * 16 = 1440 and spans -1440. start adds up unrounded, so rounding
    // errors do not pile up. The total must not be zero.
    const double span = -360 * s.value / total;
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, s.colour.lighter(114));
    fill.setColorAt(1, s.colour.darker(106));
    p.setBrush(fill);
    p.setPen(QPen(Qt::white, 2.5));
    p.drawPie(circle, static_cast<int>(std::lround(start * 16)), static_cast<int>(std::lround(span * 16)));
    start += span;
  }
  p.restore();

  // Shares are written in a second pass, so that no later slice or white border covers them; start
  // has to begin again at the top.
  start = 90;
  const QFontMetricsF metrics(SlideFont(sizes::BodySmall, true));
  for (const Slice& s : slices) {
    const double span = -360 * s.value / total;
    const double share = 100 * s.value / total;
    // The unrounded share is tested: 6.8 would print as 7 but gets no label.
    if (share >= 7) {
      // A first slice of 25 % has its middle at 90 - 45 = 45 degrees, up and to the right. The
      // sine is negated because y grows downwards, and 0.33 of the side is about two thirds of the
      // radius.
      const double middle = (start + span / 2) * std::numbers::pi / 180;
      const QPointF at = circle.center() + QPointF(std::cos(middle), -std::sin(middle)) * side * 0.33;
      const QString label = FormatValue(share, 0, QStringLiteral(" %"));
      const double w = metrics.horizontalAdvance(label);
      slide.Line(at.x() - w / 2 - 1, at.y() + (metrics.ascent() - metrics.descent()) / 2, w + 2, label,
                 {sizes::BodySmall, true, Qt::white, Qt::AlignHCenter});
    }
    start += span;
  }
}

void Timeline(SlidePainter& slide, const QRectF& area, const std::vector<TimelineRow>& rows, double start, double end,
              const std::vector<TimelineTick>& ticks, int textSize) {
  slide.RequireInside(area, "time line");
  QPainter& p = slide.Painter();
  const QFontMetricsF metrics(SlideFont(textSize));
  double labelWidth = 0;
  for (const TimelineRow& r : rows) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(r.label));
  const QRectF track(area.left() + labelWidth + 12, area.top(), area.width() - labelWidth - 12,
                     area.height() - metrics.height() - 8);
  // start falls on the left edge of the track and end on the right. Nothing is clamped, unlike in
  // Plot::Y, so bars and ticks must lie within that range, and start and end must differ.
  auto X = [&](double t) { return track.left() + track.width() * (t - start) / (end - start); };
  const double row = track.height() / static_cast<double>(rows.size());

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const QRectF band(track.left(), track.top() + r * row, track.width(), row);
    if (r % 2 == 0) p.fillRect(band, QColor(0xEE, 0xF4, 0xF1));
  }
  for (const TimelineTick& t : ticks) {
    p.fillRect(QRectF(std::round(X(t.at)), track.top(), 1, track.height() + 4), colours::Rule);
    const double w = metrics.horizontalAdvance(t.label);
    // Labels at the ends are pushed inwards. One 40 wide at x = 500, with the area ending at 500,
    // would start at 480 and is moved to 459.
    const double left = std::clamp(X(t.at) - w / 2, area.left(), area.right() - w - 1);
    slide.Line(left, track.bottom() + 6 + metrics.ascent(), w + 1, t.label, {textSize, false, colours::InkSoft});
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double middle = track.top() + (r + 0.5) * row;
    slide.Line(area.left(), middle + (metrics.ascent() - metrics.descent()) / 2, labelWidth + 1, rows[r].label,
               {textSize, false, colours::Ink});
    const double thickness = std::min(row * 0.56, 26.0);
    for (const TimelineBar& b : rows[r].bars) {
      const QRectF bar(X(b.from), middle - thickness / 2, X(b.to) - X(b.from), thickness);
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(BarFill(bar, b.colour, false));
      p.drawRoundedRect(bar, 3, 3);
      p.restore();
    }
  }
}

} // namespace slidegen
