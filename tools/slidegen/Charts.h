#pragma once
// Bar, line and pie charts with axes, value labels and legends, in the house style.

#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "SlidePainter.h"

namespace slidegen {

struct Series {
  QString name;
  QColor colour;
  std::vector<double> values;
};

struct Axis {
  double max = 100;
  double step = 20;
  QString unit;     // appended to tick and value labels, e.g. " %" or " s"
  int decimals = 0; // of the value labels; ticks have as many as the step needs
  double min = 0;   // where the value axis starts (line charts)
  int labelSize = sizes::Caption; // of ticks, legends and value labels
};

struct LegendEntry {
  QString label;
  QColor colour;
  QString value; // right-aligned after the label; may be empty
};

// A row of swatches and names; returns its height. Fails when it does not fit the width.
double LegendRow(SlidePainter& slide, const QRectF& box, const std::vector<LegendEntry>& entries,
                 int size = sizes::Caption);
// One entry under another; returns the height used.
double LegendColumn(SlidePainter& slide, const QRectF& box, const std::vector<LegendEntry>& entries,
                    int size = sizes::BodySmall);

// Vertical bars, grouped by category (side by side, or stacked with the total above).
void BarChart(SlidePainter& slide, const QRectF& area, const QStringList& categories,
              const std::vector<Series>& series, const Axis& axis, bool stacked = false);
// Horizontal bars of one series, the category names at the left.
void HorizontalBarChart(SlidePainter& slide, const QRectF& area, const QStringList& categories, const Series& series,
                        const Axis& axis);

// A stretch of the x axis drawn behind the lines, with a caption at its top.
struct Shade {
  int from = 0, to = 0; // point indices
  QColor colour;
  QString label;
};

// Lines over evenly spaced points; xLabels has one entry per point, empty ones stay unlabelled.
// The first series is filled down to the axis.
void LineChart(SlidePainter& slide, const QRectF& area, const QStringList& xLabels, const std::vector<Series>& series,
               const Axis& axis, const std::vector<Shade>& shades = {});

struct Slice {
  QString label;
  double value = 0;
  QColor colour;
};

// A pie in the largest circle of area, clockwise from twelve o'clock; slices of 7 % and more
// carry their share.
void PieChart(SlidePainter& slide, const QRectF& area, const std::vector<Slice>& slices);

// Bars on a time line, one row per label, as crop plans show them.
struct TimelineBar {
  double from = 0, to = 0; // in the units of the axis
  QColor colour;
};
struct TimelineRow {
  QString label;
  std::vector<TimelineBar> bars;
};
struct TimelineTick {
  double at = 0;
  QString label;
};
void Timeline(SlidePainter& slide, const QRectF& area, const std::vector<TimelineRow>& rows, double start, double end,
              const std::vector<TimelineTick>& ticks, int textSize = sizes::Caption);

QString FormatValue(double value, int decimals, const QString& unit);

} // namespace slidegen
