// "Velmora 3.01 Demo", slides 23 to 31: a short tour of the program through drawn windows,
// then the system requirements, the editions, the summary and the contact slide.

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>

#include "Charts.h"
#include "Illustrations.h"
#include "Icons.h"
#include "MockWindow.h"
#include "Product.h"
#include "SlideParts.h"
#include "Slides.h"

namespace slidegen {

namespace {

// Shared by TourWindowFrame and TourNotes, which split the page body between them. A wider column
// takes its space from the window on every tour slide.
constexpr double CalloutWidth = 206;

// Crop colours for the site plan, used both for the bay list and for the bays on the drawing, so
// the two agree.
const QColor Tomato = colours::Terracotta;
const QColor Cucumber = colours::Leaf;
const QColor Pepper = colours::Amber;
const QColor PotPlants = colours::Plum;

// The tour slides share a layout: the window at the left, numbered notes at the right.
QRectF TourWindowFrame(SlidePainter& s) {
  const QRectF body = s.Body();
  // Leaves a gutter of 24 px between the window and the notes. The result depends on Body(), so
  // the slides call Page before they ask for the frame.
  return QRectF(body.left(), body.top(), body.width() - CalloutWidth - 24, body.height());
}

// The notes are numbered by their position in the list, so their order must follow the numbers
// given to the markers on the window. The column starts 4 px lower than the window and is 4 px
// shorter, which keeps its bottom on the bottom of the body.
void TourNotes(SlidePainter& s, const QStringList& notes) {
  const QRectF body = s.Body();
  Callouts(s, QRectF(body.right() - CalloutWidth, body.top() + 4, CalloutWidth, body.height() - 4), notes);
}

// The topics name the four tour slides that follow, in the order in which TourSlides lists them; a
// change there needs a change here.
void Section(SlidePainter& s) {
  SectionLayout(s, 6, QStringLiteral("A short tour"),
                {QStringLiteral("The site plan"), QStringLiteral("Planning the season"),
                 QStringLiteral("Climate set-points"), QStringLiteral("The energy forecast")});
}

// Draws the window from the outside in: page, frame, bars, then the three panels side by side in
// the client area. The markers come last so that they lie on top of the panels. Bay 3 is the
// chosen bay throughout: index 2 in the list and on the plan, and the subject of the sheet at the
// right.
void SitePlan(SlidePainter& s) {
  s.Page(QStringLiteral("Tour: the site plan"), QStringLiteral("Where every session starts"));
  MockWindow window(s, TourWindowFrame(s), QStringLiteral("Velmora 3.01 \u2014 Northfield"));
  window.Menus({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("Site"),
                QStringLiteral("Plan"), QStringLiteral("Help")});
  window.Toolbar({Icon::Greenhouse, Icon::Planner, Icon::Climate, Icon::Irrigation, Icon::Harvest, Icon::Energy,
                  Icon::Reports},
                 0);
  window.StatusBar(QStringLiteral("8 bays, 4.2 ha"), QStringLiteral("climate computer: connected"));
  const QRectF client = window.Client().adjusted(8, 8, -8, -8);

  const double listWidth = 132, sheetWidth = 150;
  const QRectF list = window.Panel(QRectF(client.left(), client.top(), listWidth, client.height()), QStringLiteral("Bays"));
  // One colour for each bay, in bay order; the list and the plan both read it, and the plan loop
  // indexes it from 0 to 7. Entry 2 is Cucumber, which the sheet for Bay 3 repeats as text.
  const std::vector<QColor> crops = {Tomato, Tomato, Cucumber, Cucumber, Pepper, Pepper, PotPlants, Tomato};
  QStringList bays;
  for (int i = 1; i <= 8; ++i) bays << QStringLiteral("Bay ") + QString::number(i);
  window.List(list, bays, 2, crops);

  // The plan takes what the two side panels leave, less two gaps of 8 px.
  const QRectF planArea(client.left() + listWidth + 8, client.top(), client.width() - listWidth - sheetWidth - 16,
                        client.height());
  const QRectF plan = window.Panel(planArea, QStringLiteral("Site plan"));
  QPainter& p = s.Painter();
  // The 40 px kept free at the bottom hold the corridor and the tank drawn after the bays. The
  // tank reaches 16 + 20 = 36 px below the site, so 4 px remain.
  const QRectF site = plan.adjusted(12, 12, -12, -40);
  // Two columns have one gap of 6 px between them, and four rows have three gaps, 18 px in all.
  const double bayW = (site.width() - 6) / 2, bayH = (site.height() - 18) / 4;
  for (int i = 0; i < 8; ++i) {
    // Bays run down the first column and then down the second. Bay 6 has i = 5, so 5 / 4 puts it
    // in column 1 and 5 % 4 in row 1, the second from the top.
    const QRectF bay(site.left() + (i / 4) * (bayW + 6), site.top() + (i % 4) * (bayH + 6), bayW, bayH);
    QColor fill = crops[static_cast<std::size_t>(i)];
    // The chosen bay is opaque and the others let the panel show through, so it stands out without
    // a colour of its own.
    fill.setAlpha(i == 2 ? 255 : 150);
    p.save();
    p.setPen(i == 2 ? QPen(colours::BandDark, 2.5) : QPen(Qt::white, 1));
    p.setBrush(fill);
    p.drawRect(bay);
    p.restore();
    s.Line(bay.left() + 6, bay.top() + 17, bay.width() - 12, QString::number(i + 1), {sizes::Ui, true, Qt::white});
  }
  // The corridor and the buffer tank of the site.
  p.fillRect(QRectF(site.left(), site.bottom() + 6, site.width(), 6), QColor(0xC9, 0xD1, 0xCE));
  p.save();
  p.setPen(QPen(colours::Slate, 1));
  p.setBrush(QColor(0xE4, 0xE9, 0xE8));
  p.drawEllipse(QRectF(site.right() - 22, site.bottom() + 16, 20, 20));
  p.restore();

  const QRectF sheetArea(client.right() - sheetWidth, client.top(), sheetWidth, client.height());
  const QRectF sheet = window.Panel(sheetArea, QStringLiteral("Bay 3"));
  const QStringList labels = {QStringLiteral("Crop"), QStringLiteral("Variety"), QStringLiteral("Planted"),
                              QStringLiteral("Area"), QStringLiteral("Air now"), QStringLiteral("Set-point")};
  const QStringList values = {QStringLiteral("Cucumber"), QStringLiteral("Long 12"), QStringLiteral("wk 2"),
                              QStringLiteral("0.52 ha"), QStringLiteral("22.6 \u00B0C"), QStringLiteral("23.0 \u00B0C")};
  // Labels and values are paired by index, so both lists need six entries. The fields are 22 px
  // high at a pitch of 26 px, which leaves 4 px between them; the button below uses the same 6 *
  // 26 to start 8 px after the last pitch.
  for (int i = 0; i < 6; ++i)
    window.Field(QRectF(sheet.left() + 6, sheet.top() + 8 + i * 26, sheet.width() - 12, 22), labels[i], values[i]);
  window.Button(QRectF(sheet.left() + 8, sheet.top() + 8 + 6 * 26 + 8, sheet.width() - 16, 26), QStringLiteral("Open plan"), true);

  // Two and a half row heights lead to the middle of the third row, the one for Bay 3.
  s.Marker(QPointF(list.right() - 16, list.top() + 3 + 2.5 * MockWindow::RowHeight), 1);
  // This is the exact middle of the chosen bay's height. Its top is 2 * (bayH + 6) and half its
  // height is bayH / 2, together 2.5 * bayH + 12; the formula gives 2.5 * bayH + 15 - 3, which is
  // the same.
  s.Marker(QPointF(site.left() + bayW - 14, site.top() + 2.5 * (bayH + 6) - 3), 2);
  s.Marker(QPointF(sheet.right() - 16, sheet.top() - 11), 3);
  TourNotes(s, {QStringLiteral("Every bay of the site, coloured by its crop"),
                QStringLiteral("The plan of the site: click a bay to open it"),
                QStringLiteral("The bay at a glance: crop, dates, climate now and planned")});
}

// Draws the season plan with a chart of the pickers needed under it. Both share one week scale, so
// a labour bar stands under the weeks it belongs to.
void SeasonPlanner(SlidePainter& s) {
  s.Page(QStringLiteral("Tour: planning the season"), QStringLiteral("The crop planner"));
  MockWindow window(s, TourWindowFrame(s), QStringLiteral("Velmora 3.01 \u2014 Crop planner"));
  window.Menus({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("Plan"),
                QStringLiteral("Help")});
  window.Toolbar({Icon::Planner, Icon::Harvest, Icon::Grower, Icon::Reports, Icon::Check}, 0, QStringLiteral("Find a crop"));
  window.StatusBar(QStringLiteral("Season plan, 8 bays"), QStringLiteral("saved 10:12"));
  const QRectF client = window.Client().adjusted(8, 6, -8, -8);
  const QRectF tabbed = window.Tabs(client, {QStringLiteral("Plan"), QStringLiteral("Labour"), QStringLiteral("Templates")}, 0);

  QPainter& p = s.Painter();
  p.fillRect(tabbed, Qt::white);
  // The plan takes 62 % of the tab's height; the labour chart gets the rest, less a gap of 14 px
  // and a margin of 8 px at the bottom.
  const QRectF gantt(tabbed.left() + 8, tabbed.top() + 10, tabbed.width() - 16, tabbed.height() * 0.62);
  // Here the colours stand for stages, not crops: terracotta means harvest, although on the site
  // plan it marks tomatoes.
  const QColor young = colours::Sand, grow = colours::Leaf, pick = colours::Terracotta;
  // Each span is a first week, an end week and a colour. The end is where the next stage starts,
  // so {1, 6} followed by {6, 13} leaves no hole. The cucumber rows hold two crops, with two empty
  // weeks between them.
  std::vector<TimelineRow> rows = {
      {QStringLiteral("1 Tomato"), {{1, 6, young}, {6, 13, grow}, {13, 47, pick}}},
      {QStringLiteral("2 Tomato"), {{3, 8, young}, {8, 15, grow}, {15, 48, pick}}},
      {QStringLiteral("3 Cucumber"), {{2, 5, young}, {5, 9, grow}, {9, 24, pick}, {26, 28, young}, {28, 32, grow}, {32, 46, pick}}},
      {QStringLiteral("4 Cucumber"), {{4, 7, young}, {7, 11, grow}, {11, 27, pick}, {29, 31, young}, {31, 35, grow}, {35, 49, pick}}},
      {QStringLiteral("5 Pepper"), {{1, 8, young}, {8, 17, grow}, {17, 49, pick}}},
      {QStringLiteral("6 Pepper"), {{2, 9, young}, {9, 18, grow}, {18, 50, pick}}},
      {QStringLiteral("7 Pot plants"), {{1, 9, grow}, {9, 12, pick}, {14, 22, grow}, {22, 25, pick}, {27, 35, grow}, {35, 38, pick}}},
      {QStringLiteral("8 Tomato"), {{2, 7, young}, {7, 14, grow}, {14, 47, pick}}},
  };
  // The scale runs to 53 because that is the end of week 52; its last label therefore reads 52.
  Timeline(s, gantt, rows, 1, 53,
           {{1, QStringLiteral("wk 1")}, {14, QStringLiteral("14")}, {27, QStringLiteral("27")}, {40, QStringLiteral("40")},
            {53, QStringLiteral("52")}},
           sizes::Ui);
  // Works out the plan's track a second time, from the widest row label plus 12 px, because the
  // labour bars and the markers need the position of each week. It has to match the layout that
  // Timeline uses, or bars and markers drift away from their weeks.
  const QFontMetricsF ui(SlideFont(sizes::Ui));
  double labelWidth = 0;
  for (const TimelineRow& r : rows) labelWidth = std::max(labelWidth, ui.horizontalAdvance(r.label));
  const double trackLeft = gantt.left() + labelWidth + 12, trackWidth = gantt.width() - labelWidth - 12;
  const double rowH = (gantt.height() - ui.height() - 8) / rows.size();
  // Maps the start of a week to a position: week 1 gives the left end of the track, 27 the middle
  // and 53 the right end.
  auto weekX = [&](double w) { return trackLeft + trackWidth * (w - 1) / 52; };

  // Labour per week under the plan.
  const QRectF labour(tabbed.left() + 8, gantt.bottom() + 14, tabbed.width() - 16, tabbed.bottom() - gantt.bottom() - 22);
  // The width is that of the label column, so the word cannot run into the bars.
  s.Line(labour.left(), labour.top() + 12, labelWidth + 12, QStringLiteral("Pickers"), {sizes::Ui, true, colours::Ink});
  const double barsTop = labour.top() + 2;
  for (int w = 0; w < 52; ++w) {
    // A ramp into the harvest, two peaks where the cucumber crops overlap the others, a tail.
    auto peak = [&](double centre) { return 1.6 * std::max(0.0, 1 - std::abs(w - centre) / 3.0); };
    // With w = 21 the ramp is full, so 4 + 5.5 = 9.5; the peak adds 1.6 and the small variation 2
    // * 0.12, which makes 11.34. The variation depends on w alone, so every run draws the same
    // bars. The largest result is 11.58, at w = 37, so dividing by 12 below keeps the bars inside
    // their area.
    const double need = 4 + 5.5 * std::clamp((w - 8) / 10.0, 0.0, 1.0) + peak(21) + peak(37) -
                        (w > 44 ? (w - 44) * 0.8 : 0) + ((w * 7) % 5) * 0.12;
    const double h = (labour.bottom() - barsTop) * need / 12;
    // The loop counts from 0 but weeks from 1, hence w + 1. Bars are 1.5 px narrower than a week,
    // and that is the space between neighbours.
    const QRectF bar(weekX(w + 1) + 0.5, labour.bottom() - h, trackWidth / 52 - 1.5, h);
    // Without a peak the need stays below 10, so 10.4 picks out the peaks only: w = 20 to 22 and w
    // = 36 to 38 come out amber, three bars each.
    p.fillRect(bar, need > 10.4 ? colours::Amber : colours::Sky.lighter(125));
  }
  p.fillRect(QRectF(trackLeft, labour.bottom(), trackWidth, 1), colours::Slate);

  // Sits in the pause between the two crops of row 3, just left of the second one, which starts in
  // week 26.
  s.Marker(QPointF(weekX(26) - 14, gantt.top() + 2.5 * rowH), 1);
  s.Marker(QPointF(weekX(5.5), gantt.top() + 1.0 * rowH), 2);
  // The start of week 24 is the right edge of the first group of amber bars.
  s.Marker(QPointF(weekX(24), labour.top() + 4), 3);
  // A fixed distance along the row of tabs, for the note about templates. It does not follow the
  // tab titles, so check it when they change.
  s.Marker(QPointF(tabbed.left() + 232, tabbed.top() - 13), 4);
  TourNotes(s, {QStringLiteral("Drag a bar to move a date; the dates after it follow"),
                QStringLiteral("Colours show the stage: young plants, growing, harvest"),
                QStringLiteral("Pickers needed each week, peaks in amber"),
                QStringLiteral("Start from one of 40 crop templates")});
}

// Lays out the list of set-points at the left and, beside it, the chart above a row of fields and
// a row of buttons. All figures are fixed sample data, so texts that quote the curve must be
// changed along with it.
void ClimateSetpoints(SlidePainter& s) {
  s.Page(QStringLiteral("Tour: climate set-points"), QStringLiteral("Bay 3, cucumber"));
  MockWindow window(s, TourWindowFrame(s), QStringLiteral("Velmora 3.01 \u2014 Climate"));
  window.Menus({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("Climate"),
                QStringLiteral("Help")});
  window.Toolbar({Icon::Climate, Icon::Irrigation, Icon::Light, Icon::Weather, Icon::Check}, 0);
  window.StatusBar(QStringLiteral("sent to the climate computer 06:00"), QStringLiteral("no warnings"));
  const QRectF client = window.Client().adjusted(8, 8, -8, -8);
  const double listWidth = 124;
  const QRectF list = window.Panel(QRectF(client.left(), client.top(), listWidth, client.height()), QStringLiteral("Set-points"));
  window.List(list, {QStringLiteral("Air temperature"), QStringLiteral("Humidity"), QStringLiteral("CO\u2082"),
                     QStringLiteral("Screens"), QStringLiteral("Ventilation"), QStringLiteral("Heating pipe")},
              0);
  // The 64 px kept free below hold the fields, 22 px high, and the buttons, 26 px high, with 16 px
  // left over for spacing.
  const QRectF chartPanel =
      window.Panel(QRectF(client.left() + listWidth + 8, client.top(), client.width() - listWidth - 8, client.height() - 64),
                   QStringLiteral("Air temperature, today"));
  QStringList hours;
  // Every second hour from 0 to 24 gives 13 entries. Only multiples of 6 carry a text; the others
  // are empty but still hold their place on the axis.
  for (int h = 0; h <= 24; h += 2) hours << (h % 6 == 0 ? QString::number(h) + QStringLiteral(":00") : QString());
  // Both curves have 13 values, one for each entry in hours, so a change to the step above means
  // new data here.
  LineChart(s, chartPanel.adjusted(8, 8, -10, -6), hours,
            {{QStringLiteral("Set-point"), colours::Amber, {19, 19, 19, 20, 22, 24, 25, 25, 24, 23, 21, 20, 19}},
             {QStringLiteral("Measured"), colours::Sky,
              {19.2, 19.1, 18.9, 19.7, 21.6, 23.8, 25.3, 25.1, 23.7, 22.6, 21.2, 20.1, 19.3}}},
            {27, 2, QStringLiteral(" \u00B0C"), 0, 17, sizes::Ui});
  const QRectF bottom(chartPanel.left(), chartPanel.bottom() + 10, chartPanel.width(), client.bottom() - chartPanel.bottom() - 10);
  // Each field is half the width less 6 px, which leaves 12 px between the two.
  window.Field(QRectF(bottom.left(), bottom.top(), bottom.width() * 0.5 - 6, 22), QStringLiteral("Crop limit"),
               QStringLiteral("17 to 28 \u00B0C"));
  // The mean agrees with the measured curve: its first twelve values, 0:00 to 22:00, average
  // 21.69. The text is not calculated, so new data needs a new figure.
  window.Field(QRectF(bottom.left() + bottom.width() * 0.5 + 6, bottom.top(), bottom.width() * 0.5 - 6, 22),
               QStringLiteral("Day mean"), QStringLiteral("21.7 \u00B0C"));
  window.Button(QRectF(bottom.right() - 150, bottom.bottom() - 26, 150, 26), QStringLiteral("Send set-points"), true);
  // The 110 px are the button's own 100 and a gap of 10 to its neighbour.
  window.Button(QRectF(bottom.right() - 150 - 110, bottom.bottom() - 26, 100, 26), QStringLiteral("Simulate"), false);

  s.Marker(QPointF(list.right() - 14, list.top() - 11), 1);
  s.Marker(QPointF(chartPanel.center().x() + 20, chartPanel.top() + 60), 2);
  // The marker's centre is 14 px left of the Simulate button, so with its radius of 13 px it just
  // clears the edge.
  s.Marker(QPointF(bottom.right() - 164 - 110, bottom.bottom() - 13), 3);
  TourNotes(s, {QStringLiteral("One curve for each set-point of the bay"),
                QStringLiteral("Drag the curve; the measured day is drawn under it"),
                QStringLiteral("Simulate the plan, then send it to the climate computer")});
}

// Fills the tab from top to bottom: the forecast chart with the heat buffer beside it, the
// purchases, then the buttons. The white background goes in first because the rest is painted over
// it.
void EnergyWindow(SlidePainter& s) {
  s.Page(QStringLiteral("Tour: the energy forecast"), QStringLiteral("New in 3.01"));
  MockWindow window(s, TourWindowFrame(s), QStringLiteral("Velmora 3.01 \u2014 Energy"));
  window.Menus({QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Energy"), QStringLiteral("Purchases"),
                QStringLiteral("Help")});
  window.Toolbar({Icon::Energy, Icon::Weather, Icon::Light, Icon::Reports, Icon::Dashboard}, 0);
  // The two texts belong together: 48 hours from a 09:00 run end at 09:00, and the purchases in
  // the table below fall before that end.
  window.StatusBar(QStringLiteral("weather feed: 09:00 run"), QStringLiteral("forecast to Wed 09:00"));
  const QRectF client = window.Client().adjusted(8, 6, -8, -8);
  const QRectF tabbed = window.Tabs(client, {QStringLiteral("Forecast"), QStringLiteral("Buffer"), QStringLiteral("Purchases")}, 0);
  s.Painter().fillRect(tabbed, Qt::white);

  const double tankColumn = 92;
  // The 30 px taken off besides the tank's column are margins of 8 px at both sides and a gap of
  // 14 px between chart and column.
  const QRectF chartArea(tabbed.left() + 8, tabbed.top() + 8, tabbed.width() - tankColumn - 30, tabbed.height() * 0.5);
  QStringList hours;
  // Steps of 3 hours up to 48 give 17 entries, as many as each curve has values. Labels appear at
  // 0, 12, 24, 36 and 48 only.
  for (int h = 0; h <= 48; h += 3) hours << (h % 12 == 0 ? QStringLiteral("+") + QString::number(h) + QStringLiteral(" h") : QString());
  LineChart(s, chartArea, hours,
            {{QStringLiteral("Heat, MW"), colours::Amber,
              {3.1, 3.4, 3.6, 2.9, 1.8, 1.2, 1.4, 2.2, 3.0, 3.5, 3.9, 4.1, 3.2, 2.0, 1.6, 1.9, 2.8}},
             {QStringLiteral("Power, MW"), colours::Plum,
              {1.2, 1.4, 1.5, 1.1, 0.6, 0.4, 0.5, 0.9, 1.3, 1.5, 1.6, 1.6, 1.2, 0.7, 0.5, 0.7, 1.1}}},
            {5, 1, {}, 1, 0, sizes::Ui});

  // The heat buffer as a tank with its level, in a column of its own.
  QPainter& p = s.Painter();
  const QRectF column(tabbed.right() - tankColumn - 8, chartArea.top(), tankColumn, chartArea.height());
  const TextStyle caption{sizes::Ui, true, colours::Ink, Qt::AlignHCenter};
  s.Line(column.left(), column.top() + 12, column.width(), QStringLiteral("Buffer"), caption);
  const QRectF tank(column.left() + 20, column.top() + 22, column.width() - 40, column.height() - 48);
  p.save();
  p.setPen(QPen(colours::Slate, 1.2));
  p.setBrush(QColor(0xEE, 0xF2, 0xF1));
  p.drawRoundedRect(tank, 6, 6);
  const double level = 0.64;
  // The water stands 3 px inside the tank and is measured from the bottom up: with 100 px of inner
  // height it is 64 px high and starts 36 px down. The caption under the tank states 64 % as plain
  // text, so change it together with level.
  const QRectF water(tank.left() + 3, tank.bottom() - 3 - (tank.height() - 6) * level, tank.width() - 6, (tank.height() - 6) * level);
  // The gradient spans the water and not the tank, so both end colours show at any level.
  QLinearGradient heat(water.topLeft(), water.bottomLeft());
  heat.setColorAt(0, colours::Terracotta.lighter(115));
  heat.setColorAt(1, colours::Amber);
  p.setPen(Qt::NoPen);
  p.setBrush(heat);
  p.drawRoundedRect(water, 4, 4);
  p.restore();
  s.Line(column.left(), column.bottom() - 6, column.width(), QStringLiteral("64 % full"), {sizes::Ui, false, colours::Ink, Qt::AlignHCenter});

  // Ends 42 px above the bottom of the tab, 6 px clear of the buttons, which start at 36 px.
  const QRectF table(tabbed.left() + 8, chartArea.bottom() + 12, tabbed.width() - 16, tabbed.bottom() - chartArea.bottom() - 54);
  window.Table(table,
               {{QStringLiteral("Purchase"), 1.5}, {QStringLiteral("From"), 1}, {QStringLiteral("To"), 1},
                {QStringLiteral("MWh"), 0.8, true}},
               {{QStringLiteral("Gas, boiler"), QStringLiteral("Tue 00:00"), QStringLiteral("Tue 06:00"), QStringLiteral("14.2")},
                {QStringLiteral("Power, lamps"), QStringLiteral("Tue 01:00"), QStringLiteral("Tue 05:00"), QStringLiteral("5.1")},
                {QStringLiteral("Gas, boiler"), QStringLiteral("Tue 18:00"), QStringLiteral("Wed 06:00"), QStringLiteral("31.8")}},
               2);
  const QRectF buttons(tabbed.left() + 8, tabbed.bottom() - 36, tabbed.width() - 16, 28);
  window.Button(QRectF(buttons.right() - 170, buttons.top(), 170, buttons.height()), QStringLiteral("Send purchase plan"), true);
  window.Button(QRectF(buttons.right() - 170 - 120, buttons.top(), 110, buttons.height()), QStringLiteral("Compare"), false);

  s.Marker(QPointF(chartArea.left() + chartArea.width() * 0.42, chartArea.top() + 10), 1);
  s.Marker(QPointF(tank.center().x(), tank.top() + 20), 2);
  s.Marker(QPointF(table.right() - 64, table.top() + MockWindow::RowHeight / 2), 3);
  s.Marker(QPointF(buttons.right() - 184 - 120, buttons.center().y()), 4);
  // Has to repeat the first text given to StatusBar, since its width decides where marker 5
  // stands: 20 px past the end of the text, and below the client area, on the status bar.
  const QString feed = QStringLiteral("weather feed: 09:00 run");
  s.Marker(QPointF(window.Client().left() + 10 + s.Advance(feed, sizes::Ui) + 20, window.Client().bottom() + 11), 5);
  TourNotes(s, {QStringLiteral("Heat and power, hour by hour, for the next two days"),
                QStringLiteral("How full the heat buffer is, and will be"),
                QStringLiteral("What to buy and when, at the cheapest hours"),
                QStringLiteral("Compare with yesterday\u2019s plan, then send"),
                QStringLiteral("New weather runs come in four times a day")});
}

// Each row needs three cells, one for each column. The table gets the body less 70 px, and the
// strip is placed from the height the table really used, so it moves up or down with the text.
void Requirements(SlidePainter& s) {
  s.Page(QStringLiteral("System requirements"));
  const QRectF body = s.Body();
  const double used = SlideTable(
      s, QRectF(body.left(), body.top(), body.width(), body.height() - 70),
      {{QString(), 1.05}, {QStringLiteral("Minimum"), 1.3}, {QStringLiteral("Recommended"), 1.3}},
      {{QStringLiteral("Computer"), QStringLiteral("64-bit desktop or laptop"), QStringLiteral("Desktop in the office")},
       {QStringLiteral("Operating system"), QStringLiteral("64-bit, a current release"), QStringLiteral("The latest release")},
       {QStringLiteral("Processor"), QStringLiteral("4 cores, 2 GHz"), QStringLiteral("8 cores or more")},
       {QStringLiteral("Memory"), QStringLiteral("8 GB"), QStringLiteral("16 GB for several sites")},
       {QStringLiteral("Disk"), QStringLiteral("4 GB, plus 1 GB per site and year"), QStringLiteral("Solid-state disk")},
       {QStringLiteral("Screen"), QStringLiteral("1366 \u00D7 768"), QStringLiteral("1920 \u00D7 1080 or larger")},
       {QStringLiteral("Network"), QStringLiteral("For the weather feed only"), QStringLiteral("Always on, for the dashboard")},
       {QStringLiteral("Printer"), QStringLiteral("Not needed"), QStringLiteral("Any, for paper reports")}},
      sizes::BodySmall);
  Highlight(s, QRectF(body.left(), body.top() + used + 20, body.width(), 52),
            QStringLiteral("Climate computers connect through the **Velmora sensor hub**."));
}

// Sets three equal cards side by side above a strip at the bottom of the page. The cards are
// shortened by the strip's height and 20 px of space, and each takes its title, price and bullets
// from one entry of the array.
void Editions(SlidePainter& s) {
  s.Page(QStringLiteral("Editions"), QStringLiteral("Every edition has all six modules"));
  const QRectF body = s.Body();
  struct Edition {
    QString name, price;
    QColor colour;
    QStringList points;
  };
  const Edition editions[] = {
      {QStringLiteral("Grower"), QStringLiteral("\u20AC1,900 a year"), colours::Leaf,
       {QStringLiteral("One site up to 5 ha"), QStringLiteral("Energy forecast"), QStringLiteral("Light planner as an add-on"),
        QStringLiteral("Support on workdays")}},
      {QStringLiteral("Professional"), QStringLiteral("\u20AC4,800 a year"), colours::Teal,
       {QStringLiteral("Up to 5 sites"), QStringLiteral("Dashboard for all sites"), QStringLiteral("Light planner"),
        QStringLiteral("Support 7 days a week")}},
      {QStringLiteral("Enterprise"), QStringLiteral("on request"), colours::Plum,
       {QStringLiteral("Any number of sites"), QStringLiteral("Cooperative dashboard"),
        QStringLiteral("Users managed in one place"), QStringLiteral("Own support contact")}},
  };
  const double gap = 18, strip = 52;
  // Three cards have two gaps between them: a body 732 px wide gives (732 - 36) / 3 = 232 px each.
  const double w = (body.width() - 2 * gap) / 3;
  for (int i = 0; i < 3; ++i) {
    const QRectF inner = s.HeadedCard(QRectF(body.left() + i * (w + gap), body.top(), w, body.height() - strip - 20),
                                      editions[i].name, editions[i].colour, sizes::Body);
    s.Line(inner.left(), inner.top() + 30, inner.width(), editions[i].price, {sizes::Body + 2, true, editions[i].colour.darker(115)});
    s.Painter().fillRect(QRectF(inner.left(), inner.top() + 46, inner.width(), 1), colours::Rule);
    // Starts 64 px down, below the price and the thin line at 46 px, and takes off the same 64 px
    // so that the box ends with the card.
    s.Bullets(QRectF(inner.left(), inner.top() + 64, inner.width(), inner.height() - 64), editions[i].points,
              {sizes::BodySmall + 1, false, colours::Ink}, editions[i].colour, 0.8);
  }
  Highlight(s, QRectF(body.left(), body.bottom() - strip, body.width(), strip),
            QStringLiteral("**3.0 licences:** the update to 3.01 is free.  **2.x:** half price."));
}

// The faint icon is painted before the text, so where the two meet the text stays on top.
void Summary(SlidePainter& s) {
  s.DarkPage();
  const QRectF body = s.Body();
  // The product mark, large and faint, in the corner the text leaves free.
  DrawIcon(s.Painter(), Icon::Greenhouse, QRectF(body.right() - 180, body.bottom() - 190, 180, 180), QColor(255, 255, 255, 30));
  s.Line(body.left(), body.top() + 110, body.width(), QStringLiteral("Plan. Steer. Check."), {52, true, Qt::white});
  s.Line(body.left(), body.top() + 152, body.width(), product::Name + QStringLiteral(": ") + product::Tagline.toLower(),
         {sizes::Body, false, colours::Mint});
  s.Painter().fillRect(QRectF(body.left(), body.top() + 182, 90, 4), colours::Amber);
  // This box reaches the bottom of the body, where the closing line also stands, so keep the list
  // short enough to end above it.
  s.Bullets(QRectF(body.left(), body.top() + 214, body.width(), body.height() - 214),
            {QStringLiteral("Energy forecast, light planner, one dashboard for all sites"),
             QStringLiteral("Season simulation ") + product::SpeedUp + QStringLiteral(" faster"),
             QStringLiteral("Free update for every 3.0 licence")},
            {sizes::Body + 2, false, Qt::white}, colours::Amber, 0.7);
  s.Line(body.left(), body.bottom() - 6, body.width(), QStringLiteral("Thank you."), {sizes::Title, true, colours::Amber.lighter(115)});
}

// Divides the body into a left column of 54 % and a card that takes the rest after a gap of 28 px.
// The left column is stacked at fixed offsets: name, address, contact rows, then the scene in
// whatever height is left.
void Contact(SlidePainter& s) {
  s.Page(QStringLiteral("Contact"), QStringLiteral("We are glad to show Velmora on your own site data"));
  const QRectF body = s.Body();
  const double w = body.width() * 0.54;
  s.Line(body.left(), body.top() + 26, w, product::Company, {sizes::Title - 2, true, colours::Ink});
  // The box has room for one line at this size; an address long enough to wrap would make Text
  // throw LayoutError.
  s.Text(QRectF(body.left(), body.top() + 42, w, 30), QStringLiteral("14 Glasshouse Row, Kessbridge"),
         {sizes::Body, false, colours::InkSoft});
  IconList(s, QRectF(body.left(), body.top() + 80, w, 168),
           {{Icon::Globe, colours::Teal, product::Web},
            {Icon::Mail, colours::Sky, product::Mail},
            {Icon::Adviser, colours::Amber, QStringLiteral("Support from the program: **Help, Contact**")}},
           sizes::BodySmall + 1, 42);
  // The contact rows end at 80 + 168 = 248 px, so the scene starts 14 px below them.
  GreenhouseScene(s, QRectF(body.left(), body.top() + 262, w, body.height() - 262));

  const QRectF card(body.left() + w + 28, body.top(), body.width() - w - 28, body.height());
  const QRectF inner = s.HeadedCard(card, QStringLiteral("Try Velmora 3.01"), colours::Amber, sizes::Body);
  s.Line(inner.left(), inner.top() + 58, inner.width(), QStringLiteral("30 days"), {48, true, colours::Amber.darker(120)});
  s.Text(QRectF(inner.left(), inner.top() + 70, inner.width(), 30), QStringLiteral("free, on your own site"),
         {sizes::BodySmall, false, colours::InkSoft});
  s.Bullets(QRectF(inner.left(), inner.top() + 116, inner.width(), inner.height() - 116),
            {QStringLiteral("All six modules"), QStringLiteral("Your climate data, imported for you"),
             QStringLiteral("An adviser for the first week"), QStringLiteral("Keep your plans when you buy")},
            {sizes::BodySmall + 1, false, colours::Ink}, colours::Amber, 0.8);
}

} // namespace

// The order here is the playing order, and each entry pairs a picture size with its drawer. The
// drawers take their measures from the painter, so a size can be changed here alone as long as the
// content still fits. The four window slides use the largest size because they share the width
// with the notes.
std::vector<SlideDrawing> TourSlides() {
  return {
      {QSize(766, 565), Section},
      {QSize(824, 622), SitePlan},
      {QSize(824, 622), SeasonPlanner},
      {QSize(824, 622), ClimateSetpoints},
      {QSize(824, 622), EnergyWindow},
      {QSize(800, 600), Requirements},
      {QSize(812, 609), Editions},
      {QSize(784, 588), Summary},
      {QSize(800, 600), Contact},
  };
}

} // namespace slidegen
