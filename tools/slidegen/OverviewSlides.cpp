// "Velmora 3.01 Demo", slides 1 to 12: title, agenda, what the product is and who uses it, the
// modules one by one, the season workflow and the architecture.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFontMetricsF>
#include <QLinearGradient>

#include "Charts.h"
#include "Icons.h"
#include "Product.h"
#include "SlideParts.h"
#include "Slides.h"

namespace slidegen {

namespace {

// Draws twelve slides as free functions over a SlidePainter and hands them out as an ordered list
// of size and function pairs. Except for the title, each function opens its page first, directly
// or through FeatureText, then takes the body rectangle and divides it by arithmetic, so the
// layouts follow the slide size. Helpers return the height they used or the space left, and the
// next element is placed from that. The Modules table is shared by two slides, and these three
// colours keep the planner's legend and timeline bars in agreement.
const QColor Propagation = colours::Sand;
const QColor Growing = colours::Leaf;
const QColor Harvesting = colours::Terracotta;

void Title(SlidePainter& s) {
  TitleLayout(s, QStringLiteral("PRODUCT DEMONSTRATION"),
              QStringLiteral("What Velmora does, what is new in 3.01, and a short tour"));
}

// Seven equal rows fill the body, each with a numbered marker, a topic and a slide range. The
// ranges are plain text, so they agree with the deck only while the order in OverviewSlides and
// the later slides stays as it is.
void Agenda(SlidePainter& s) {
  s.Page(QStringLiteral("Agenda"));
  const QRectF body = s.Body();
  struct Item {
    QString text, slides;
  };
  const Item items[] = {
      {QStringLiteral("What Velmora is"), QStringLiteral("slide 3")},
      {QStringLiteral("Who it is for"), QStringLiteral("slides 4\u20135")},
      {QStringLiteral("The six modules and how they work together"), QStringLiteral("slides 6\u201312")},
      {QStringLiteral("New in 3.01"), QStringLiteral("slides 13\u201318")},
      {QStringLiteral("Results from the field"), QStringLiteral("slides 19\u201322")},
      {QStringLiteral("A short tour"), QStringLiteral("slides 23\u201327")},
      {QStringLiteral("Requirements, editions and contact"), QStringLiteral("slides 28\u201331")},
  };
  // The 7 here, the loop bound and the i < 6 test below all follow the length of items, so a new
  // entry means changing all three.
  const double pitch = body.height() / 7;
  const QFontMetricsF metrics(SlideFont(sizes::Body + 2));
  for (int i = 0; i < 7; ++i) {
    // The half step puts the centre of row i in the middle of its band: with a pitch of 60, row 0
    // is centred at 30 and row 1 at 90.
    const double middle = body.top() + (i + 0.5) * pitch;
    s.Marker(QPointF(body.left() + 17, middle), i + 1, i == 3 ? colours::Amber : colours::Teal, 17);
    // Text is placed by its baseline, so it is lowered by half the difference between ascent and
    // descent to look centred on the marker. With an ascent of 20 and a descent of 5 the baseline
    // lies 7.5 below the middle, and the text reaches 12.5 to either side of it.
    const double baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
    // The topic starts 52 from the left and ends 130 before the right edge, which leaves a gap of
    // 5 to the 125 wide column of slide ranges.
    s.Line(body.left() + 52, baseline, body.width() - 52 - 130, items[i].text,
           {sizes::Body + 2, i == 3, colours::Ink});
    s.Line(body.right() - 125, baseline, 125, items[i].slides, {sizes::Caption + 1, false, colours::InkSoft, Qt::AlignRight});
    // The separator lies on the border between two rows and starts level with the topic text. The
    // last row gets none, as it would fall on the bottom edge of the body.
    if (i < 6) s.Painter().fillRect(QRectF(body.left() + 52, middle + pitch / 2, body.width() - 52, 1), colours::Rule);
  }
}

// The position in this table decides the tile: both slides that read it fill two columns row by
// row and loop over exactly six entries. WhatItIs uses the colours, while Architecture draws the
// same icons in white.
const IconItem Modules[] = {
    {Icon::Climate, colours::Amber, QStringLiteral("Climate")},
    {Icon::Planner, colours::Teal, QStringLiteral("Crop planner")},
    {Icon::Irrigation, colours::Sky, QStringLiteral("Irrigation")},
    {Icon::Harvest, colours::Terracotta, QStringLiteral("Harvest")},
    {Icon::Energy, colours::Sand, QStringLiteral("Energy")},
    {Icon::Reports, colours::Plum, QStringLiteral("Reports")},
};

// Text and bullets take the left 55 percent of the body, and the module tiles take the rest after
// a gap of 30.
void WhatItIs(SlidePainter& s) {
  s.Page(QStringLiteral("What is Velmora?"));
  const QRectF body = s.Body();
  const double textWidth = body.width() * 0.55;
  double y = body.top();
  // The height returned by Text moves y down, so the bullets start below the sentence however many
  // lines it wraps to.
  y += s.Text(QRectF(body.left(), y, textWidth, 120),
              QStringLiteral("Velmora is a desktop program that **plans, steers and checks** the climate and the "
                             "crops of commercial greenhouses."),
              {sizes::Body + 2, false, colours::Ink, Qt::AlignLeft, 1.2});
  y += 26;
  s.Bullets(QRectF(body.left(), y, textWidth, body.bottom() - y),
            {QStringLiteral("Works beside your climate computer and sends it the set-points"),
             QStringLiteral("One plan per site: crops, climate, water, harvest and energy"),
             QStringLiteral("All data stays on your own computers"),
             QStringLiteral("Sold and supported by Aldenmoor Software since 2016")},
            {sizes::Body, false, colours::Ink}, colours::Amber, 0.8);

  // The six modules as tiles.
  const QRectF grid(body.left() + textWidth + 30, body.top(), body.width() - textWidth - 30, body.height());
  const double gap = 12;
  // The 30 is the strip for the heading above the tiles. For a grid 400 high each tile is (400 -
  // 24 - 30) / 3, about 115.3, and the third row ends exactly at the bottom of the grid.
  const double tileW = (grid.width() - gap) / 2, tileH = (grid.height() - 2 * gap - 30) / 3;
  s.Line(grid.left(), grid.top() + 16, grid.width(), QStringLiteral("Six modules, one licence"),
         {sizes::Caption, true, colours::InkSoft});
  for (int i = 0; i < 6; ++i) {
    // The remainder picks the column and the whole division picks the row, so i = 3 lands in the
    // right column of the second row.
    const QRectF tile(grid.left() + (i % 2) * (tileW + gap), grid.top() + 30 + (i / 2) * (tileH + gap), tileW, tileH);
    s.Card(tile, Qt::white, QColor(0xF1, 0xF7, 0xF4));
    const double badge = 46;
    DrawBadge(s.Painter(), Modules[i].icon, QRectF(tile.center().x() - badge / 2, tile.top() + 18, badge, badge),
              Modules[i].colour);
    // The name's baseline is 18 + 46 + 28 = 92 below the top of the tile, so the tiles have to
    // stay taller than that to hold it.
    s.Line(tile.left() + 6, tile.top() + 18 + badge + 28, tile.width() - 12, Modules[i].text,
           {sizes::BodySmall, true, colours::Ink, Qt::AlignHCenter});
  }
}

// Four cards in a two by two grid share one fixed inner layout: badge and title on top, the
// description in the middle, and a footer below a thin rule.
void WhoItIsFor(SlidePainter& s) {
  s.Page(QStringLiteral("Who Velmora is for"));
  const QRectF body = s.Body();
  struct Persona {
    Icon icon;
    QColor colour;
    QString title, text, uses;
  };
  const Persona people[] = {
      {Icon::Grower, colours::Leaf, QStringLiteral("Growers"),
       QStringLiteral("Plan the season and steer the climate bay by bay, from the office or the packing hall."),
       QStringLiteral("Climate, Crop planner, Harvest")},
      {Icon::Adviser, colours::Sky, QStringLiteral("Crop advisers"),
       QStringLiteral("Compare the sites they advise and send advice as changes to the plan."),
       QStringLiteral("Crop planner, Irrigation, Reports")},
      {Icon::Energy, colours::Amber, QStringLiteral("Energy managers"),
       QStringLiteral("See heat, power and the heat buffer in one forecast, and buy energy ahead."),
       QStringLiteral("Energy, Reports")},
      {Icon::Group, colours::Plum, QStringLiteral("Growers\u2019 cooperatives"),
       QStringLiteral("Follow every member site on one dashboard and pool their harvest forecasts."),
       QStringLiteral("Harvest, Reports, the dashboard")},
  };
  const double gap = 18;
  const double w = (body.width() - gap) / 2, h = (body.height() - gap) / 2;
  for (int i = 0; i < 4; ++i) {
    const QRectF card(body.left() + (i % 2) * (w + gap), body.top() + (i / 2) * (h + gap), w, h);
    s.Card(card, Qt::white, QColor(0xF2, 0xF8, 0xF5));
    DrawBadge(s.Painter(), people[i].icon, QRectF(card.left() + 18, card.top() + 18, 52, 52), people[i].colour);
    s.Line(card.left() + 84, card.top() + 52, w - 100, people[i].title, {sizes::Body + 2, true, colours::Ink});
    // The description starts 86 below the top and is h - 130 high, so its area ends 44 above the
    // bottom of the card, exactly where the footer rule is drawn. Moving the rule means changing
    // the 130 as well.
    s.Text(QRectF(card.left() + 18, card.top() + 86, w - 36, h - 130), people[i].text,
           {sizes::BodySmall, false, colours::Ink, Qt::AlignLeft, 1.18});
    s.Painter().fillRect(QRectF(card.left() + 18, card.bottom() - 44, w - 36, 1), colours::Rule);
    s.Line(card.left() + 18, card.bottom() - 17, w - 36, QStringLiteral("Uses most: ") + people[i].uses,
           {sizes::Caption, false, colours::InkSoft});
  }
}

// Uses the same two by two grid as WhoItIsFor. The numbers come from the product constants, so
// this slide needs no edit when those change.
void InFigures(SlidePainter& s) {
  s.Page(QStringLiteral("Velmora in figures"), QStringLiteral("Customer sites at the end of last season"));
  const QRectF body = s.Body();
  struct Figure {
    QString number, label;
    QColor colour;
    Icon icon;
  };
  const Figure figures[] = {
      {product::Sites, QStringLiteral("growing sites"), colours::Teal, Icon::Greenhouse},
      {product::Countries, QStringLiteral("countries"), colours::Sky, Icon::Globe},
      {product::Hectares, QStringLiteral("under glass"), colours::Leaf, Icon::Harvest},
      {product::EnergySaving, QStringLiteral("less energy on average"), colours::Amber, Icon::Energy},
  };
  const double gap = 18;
  const double w = (body.width() - gap) / 2, h = (body.height() - gap) / 2;
  for (int i = 0; i < 4; ++i) {
    const QRectF tile(body.left() + (i % 2) * (w + gap), body.top() + (i / 2) * (h + gap), w, h);
    s.Card(tile, Qt::white, QColor(0xF2, 0xF8, 0xF5));
    // The colour stripe starts 1 inside the card's left edge and stops 14 short of its top and
    // bottom.
    s.Painter().fillRect(QRectF(tile.left() + 1, tile.top() + 14, 5, tile.height() - 28), figures[i].colour);
    DrawBadge(s.Painter(), figures[i].icon, QRectF(tile.right() - 78, tile.top() + 22, 56, 56), figures[i].colour);
    // The number's baseline is at 55 percent of the tile height and the label's is a fixed 36
    // below it, so the pair moves together when the tile height changes.
    s.Line(tile.left() + 28, tile.top() + h * 0.55, w - 48, figures[i].number, {54, true, figures[i].colour.darker(115)});
    s.Line(tile.left() + 30, tile.top() + h * 0.55 + 36, w - 48, figures[i].label, {sizes::Body, false, colours::Ink});
  }
}

// A feature slide: bullets at the left, a picture of the feature at the right.
QRectF FeatureText(SlidePainter& s, const QString& title, const QString& subtitle, const QStringList& points,
                   double share) {
  // Opening the page happens here, so a caller must not call Page itself and should call this
  // before drawing anything else on the slide.
  s.Page(title, subtitle);
  const QRectF body = s.Body();
  const double width = body.width() * share;
  s.Bullets(QRectF(body.left(), body.top() + 6, width, body.height() - 6), points, {sizes::Body, false, colours::Ink},
            colours::Amber, 0.6);
  // The caller gets what is left of the body after a gap of 28. With a body 700 wide and a share
  // of 0.44 the text takes 308, and the returned area starts at 336 and is 364 wide.
  return QRectF(body.left() + width + 28, body.top(), body.width() - width - 28, body.height());
}

void ClimateFeature(SlidePainter& s) {
  const QRectF right = FeatureText(s, QStringLiteral("Climate planning"), QStringLiteral("Module: Climate"),
                                   {QStringLiteral("Set-point curves for temperature, humidity, CO\u2082 and screens"),
                                    QStringLiteral("Plans per bay and per crop stage, day by day"),
                                    QStringLiteral("Warns before a set-point breaks a crop limit"),
                                    QStringLiteral("Sends the set-points to the climate computer")},
                                   0.44);
  const QRectF chart = s.HeadedCard(right, QStringLiteral("Bay 3, tomato: air temperature"), colours::Amber, sizes::Caption);
  QStringList hours;
  // Every second hour from 0 to 24 gives 13 entries, but only multiples of 6 get a visible text.
  // The empty strings keep their places, so each label still lines up with its value.
  for (int h = 0; h <= 24; h += 2) hours << (h % 6 == 0 ? QString::number(h) + QStringLiteral(":00") : QString());
  // Both series hold 13 values to match the 13 labels. Index 6 is 12:00, where the set-point is 23
  // and the measured value 23.4.
  LineChart(s, chart.adjusted(0, 4, -4, 0), hours,
            {{QStringLiteral("Set-point"), colours::Amber, {17, 17, 17, 18, 20, 22, 23, 23, 22, 21, 19, 18, 17}},
             {QStringLiteral("Measured"), colours::Sky, {17.3, 17.1, 16.9, 17.8, 19.6, 21.8, 23.4, 23.6, 22.4, 20.8, 19.2, 17.9, 17.2}}},
            {26, 2, QStringLiteral(" \u00B0C"), 0, 14});
}

// This slide does not use FeatureText because its timeline needs the full width: the bullets stand
// in two columns on top and the card gets all the height below them.
void PlannerFeature(SlidePainter& s) {
  s.Page(QStringLiteral("Crop planner"), QStringLiteral("Module: Crop planner"));
  const QRectF body = s.Body();
  const double half = (body.width() - 30) / 2;
  const QStringList left = {QStringLiteral("Sowing, planting, topping and clearing dates for every bay"),
                            QStringLiteral("Move one date and the dates after it follow")};
  const QStringList right = {QStringLiteral("Labour per week, straight from the plan"),
                             QStringLiteral("Templates for 40 crops and their varieties")};
  const TextStyle style{sizes::Body, false, colours::Ink};
  // The taller of the two columns decides where the card starts. If they use 90 and 110, the card
  // begins 110 + 24 = 134 below the top of the body and still ends at its bottom.
  const double used = std::max(s.Bullets(QRectF(body.left(), body.top(), half, 150), left, style),
                               s.Bullets(QRectF(body.left() + half + 30, body.top(), half, 150), right, style));
  const QRectF card(body.left(), body.top() + used + 24, body.width(), body.height() - used - 24);
  const QRectF inner = s.HeadedCard(card, QStringLiteral("Season plan, Northfield site"), colours::Teal, sizes::Caption);
  const double legend = LegendRow(s, inner, {{QStringLiteral("Propagation"), Propagation, {}},
                                             {QStringLiteral("Growing"), Growing, {}},
                                             {QStringLiteral("Harvest"), Harvesting, {}}});
  // Each phase starts at the week where the one before it ends, so the bars join up. Bay 3 has two
  // crops, with weeks 24 to 26 left empty between them. The axis runs from 1 to 53 with marks 13
  // weeks apart, and the mark at 53, the end of the year, is labelled 52.
  Timeline(s, inner.adjusted(0, legend + 8, 0, 0),
           {{QStringLiteral("Bay 1  Tomato"), {{1, 6, Propagation}, {6, 13, Growing}, {13, 47, Harvesting}}},
            {QStringLiteral("Bay 2  Tomato"), {{3, 8, Propagation}, {8, 15, Growing}, {15, 48, Harvesting}}},
            {QStringLiteral("Bay 3  Cucumber"), {{2, 5, Propagation}, {5, 9, Growing}, {9, 24, Harvesting},
                                                {26, 28, Propagation}, {28, 32, Growing}, {32, 46, Harvesting}}},
            {QStringLiteral("Bay 4  Sweet pepper"), {{1, 8, Propagation}, {8, 17, Growing}, {17, 49, Harvesting}}}},
           1, 53,
           {{1, QStringLiteral("week 1")}, {14, QStringLiteral("14")}, {27, QStringLiteral("27")},
            {40, QStringLiteral("40")}, {53, QStringLiteral("52")}});
}

void IrrigationFeature(SlidePainter& s) {
  const QRectF right = FeatureText(s, QStringLiteral("Irrigation and fertigation"), QStringLiteral("Module: Irrigation"),
                                   {QStringLiteral("Recipes by crop stage: EC, pH and water per m\u00B2"),
                                    QStringLiteral("Drain measurements checked against the recipe"),
                                    QStringLiteral("Mixing orders for the fertiliser tanks"),
                                    QStringLiteral("Water use compared across bays and seasons")},
                                   0.42);
  const std::vector<SlideColumn> columns = {{QStringLiteral("Stage"), 1.6}, {QStringLiteral("EC"), 0.8, true},
                                            {QStringLiteral("pH"), 0.8, true},
                                            {QStringLiteral("l/m\u00B2 a day"), 1.3, true}};
  // Each row gives its strings in the order of the columns above, so a new column needs a further
  // string in all four rows.
  const std::vector<QStringList> rows = {
      {QStringLiteral("Young plant"), QStringLiteral("3.2"), QStringLiteral("5.6"), QStringLiteral("1.2")},
      {QStringLiteral("First truss"), QStringLiteral("3.6"), QStringLiteral("5.5"), QStringLiteral("2.4")},
      {QStringLiteral("Harvest"), QStringLiteral("3.0"), QStringLiteral("5.8"), QStringLiteral("4.1")},
      {QStringLiteral("Late season"), QStringLiteral("3.4"), QStringLiteral("5.7"), QStringLiteral("2.9")}};
  // The height is fixed rather than taken from the body, which leaves the highlight strip its
  // place below. The card and the strip need a body taller than 240 + 56 = 296 to stay apart.
  const double cardHeight = 240;
  const QRectF inner = s.HeadedCard(QRectF(right.left(), right.top(), right.width(), cardHeight),
                                    QStringLiteral("Recipe: tomato, winter planting"), colours::Sky, sizes::Caption);
  SlideTable(s, inner.adjusted(0, 4, 0, 0), columns, rows, sizes::Caption + 1, colours::Sky);
  const QRectF body = s.Body();
  // The strip spans the whole body, including the part below the bullets. The bullets were given
  // the area down to the bottom, so their text has to end at least 56 above it.
  Highlight(s, QRectF(body.left(), body.bottom() - 56, body.width(), 56),
            QStringLiteral("Drain too salty? Velmora says so **the same morning**, bay by bay."));
}

void HarvestFeature(SlidePainter& s) {
  const QRectF right = FeatureText(s, QStringLiteral("Harvest and yield"), QStringLiteral("Module: Harvest"),
                                   {QStringLiteral("Weekly harvest by bay, in kg/m\u00B2 and in pieces"),
                                    QStringLiteral("A forecast for the next six weeks"),
                                    QStringLiteral("Pickers per bay from the forecast")},
                                   0.36);
  const QRectF chart = s.HeadedCard(right, QStringLiteral("Bay 1, tomato: kg/m\u00B2 in weeks 20 to 29"), colours::Terracotta,
                                    sizes::Caption);
  QStringList weeks;
  // Ten labels, weeks 20 to 29, match the ten values in each series below.
  for (int w = 20; w <= 29; ++w) weeks << QString::number(w);
  // The two series cover the same ten weeks, with zeros where the other one has the data. Index 3,
  // week 23, is the last harvested value at 1.6, and the six forecast values start at index 4,
  // week 24, with 1.8.
  BarChart(s, chart.adjusted(0, 6, 0, 0), weeks,
           {{QStringLiteral("Harvested"), colours::Terracotta, {1.4, 1.6, 1.7, 1.6, 0, 0, 0, 0, 0, 0}},
            {QStringLiteral("Forecast"), colours::Sand, {0, 0, 0, 0, 1.8, 1.9, 1.8, 1.7, 1.7, 1.6}}},
           {2.0, 0.5, {}, 1}, true);
}

// Twelve months of heat use as small bars, the winter months tallest.
void EnergyPicture(SlidePainter& s, const QRectF& area) {
  QPainter& p = s.Painter();
  // The values are percentages of the full bar height, January first, so none may exceed 100 or
  // its bar would rise above the area.
  const double use[] = {92, 84, 70, 52, 36, 28, 26, 30, 44, 62, 80, 90};
  const QString months = QStringLiteral("JFMAMJJASOND");
  const QFontMetricsF metrics(SlideFont(sizes::Caption));
  // This strip at the bottom is kept free for the month letters, and the bars stand on its upper
  // edge.
  const double labels = metrics.height() + 4;
  const double w = area.width() / 12;
  for (int m = 0; m < 12; ++m) {
    // For an area 180 high with a label strip of 20, January at 92 gives a bar of 147.2 and July
    // at 26 one of 41.6.
    const double h = (area.height() - labels) * use[m] / 100;
    // The bar takes 64 percent of its slot with 18 percent free on either side, which centres it
    // above its letter.
    const QRectF bar(area.left() + m * w + w * 0.18, area.bottom() - labels - h, w * 0.64, h);
    // The gradient runs over the bar's own height, so short and tall bars both show the full range
    // from light to dark.
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    fill.setColorAt(0, colours::Sand.lighter(112));
    fill.setColorAt(1, colours::Sand.darker(112));
    p.fillRect(bar, fill);
    // Placing the baseline one descent above the bottom keeps the text inside the area. Single
    // letters repeat, so the month is told by its position.
    s.Line(area.left() + m * w, area.bottom() - metrics.descent(), w, months.mid(m, 1),
           {sizes::Caption, false, colours::InkSoft, Qt::AlignHCenter});
  }
  p.fillRect(QRectF(area.left(), area.bottom() - labels, area.width(), 1), colours::Slate);
}

// A report page: a title, lines of text and a small chart.
void ReportPicture(SlidePainter& s, const QRectF& area) {
  QPainter& p = s.Painter();
  // The width follows from the height alone. The back sheet sticks out by 16 at the right, so the
  // area must be at least pageW + 32 wide to hold both sheets.
  const double pageW = area.height() * 0.78;
  // The loop runs backwards because later drawing covers earlier drawing: the back sheet, 16 to
  // the right and 6 lower, must come before the front one.
  for (int k = 1; k >= 0; --k) {
    const QRectF page(area.center().x() - pageW / 2 + k * 16, area.top() + k * 6, pageW, area.height() - 6);
    // The pen and brush are changed only for the sheet outline. The restore gives the painter back
    // as it was, and the fillRect calls below need neither.
    p.save();
    p.setPen(QPen(colours::Rule, 1));
    p.setBrush(k ? QColor(0xF1, 0xF4, 0xF3) : QColor(Qt::white));
    p.drawRect(page);
    p.restore();
    // Only the front sheet gets a title, text lines and a chart, so the back one stays blank where
    // it shows.
    if (k) continue;
    p.fillRect(QRectF(page.left() + 12, page.top() + 12, page.width() * 0.55, 7), colours::Plum);
    for (int line = 0; line < 3; ++line)
      p.fillRect(QRectF(page.left() + 12, page.top() + 28 + line * 10, page.width() * (line == 2 ? 0.5 : 0.76), 4),
                 colours::Rule);
    const double heights[] = {0.5, 0.8, 0.65, 0.95, 0.7};
    // The last text line ends 52 below the top of the page, so the chart starts 14 under it and
    // keeps 14 free at the bottom. The page has to be taller than 80 for the chart height to be
    // positive.
    const double chartTop = page.top() + 66, chartH = page.bottom() - 14 - chartTop;
    for (int b = 0; b < 5; ++b) {
      const double bw = (page.width() - 24) / 5;
      // The bars grow up from the bottom of the chart: with a chart height of 100, the value 0.95
      // starts 5 below chartTop and is 95 high.
      p.fillRect(QRectF(page.left() + 12 + b * bw + 3, chartTop + chartH * (1 - heights[b]), bw - 6, chartH * heights[b]),
                 b == 3 ? colours::Amber : colours::Plum.lighter(135));
    }
  }
}

void EnergyAndReports(SlidePainter& s) {
  s.Page(QStringLiteral("Energy and reports"), QStringLiteral("Modules: Energy, Reports"));
  const QRectF body = s.Body();
  const double gap = 22;
  const double w = (body.width() - gap) / 2;
  const TextStyle style{sizes::BodySmall + 1, false, colours::Ink};
  struct Half {
    QString title;
    Icon icon;
    QColor colour;
    QStringList points;
    // Both picture functions share this signature, so one loop can draw the two cards and call the
    // right picture for each without a special case.
    void (*picture)(SlidePainter&, const QRectF&);
  };
  const Half halves[] = {
      {QStringLiteral("Energy"), Icon::Energy, colours::Sand.darker(110),
       {QStringLiteral("Gas, power and heat per bay"), QStringLiteral("Cost per m\u00B2 and per kilogram"),
        QStringLiteral("The heat buffer, hour by hour")},
       EnergyPicture},
      {QStringLiteral("Reports"), Icon::Reports, colours::Plum,
       {QStringLiteral("Week and season reports in one click"), QStringLiteral("Exports ready for spreadsheets"),
        QStringLiteral("Your own report layouts")},
       ReportPicture},
  };
  for (int i = 0; i < 2; ++i) {
    const Half& h = halves[i];
    const QRectF inner = s.HeadedCard(QRectF(body.left() + i * (w + gap), body.top(), w, body.height()), h.title,
                                      h.colour, sizes::Body);
    // The icon sits above the inner area, on the heading band of the card. Its offset is matched
    // to a heading in the Body size, so another heading size needs another offset.
    DrawIcon(s.Painter(), h.icon, QRectF(inner.right() - 26, inner.top() - 12 - 33, 26, 26), Qt::white);
    const double used = s.Bullets(QRectF(inner.left(), inner.top() + 4, inner.width(), inner.height()), h.points,
                                  style, h.colour, 0.6);
    // The picture starts 22 below the end of the bullets, since they begin 4 down, but never less
    // than 70 below the top. If 90 is used the start is 116, and if 30 is used the minimum of 70
    // applies.
    const double top = std::max(inner.top() + used + 26, inner.top() + 70);
    h.picture(s, QRectF(inner.left() + 10, top, inner.width() - 20, inner.bottom() - top));
  }
}

// Five steps round a circle, each box joined to the next by an arrow.
void Workflow(SlidePainter& s) {
  s.Page(QStringLiteral("One season, one plan"), QStringLiteral("How the modules work together"));
  const QRectF body = s.Body();
  struct Step {
    Icon icon;
    QColor colour;
    QString name, line;
  };
  const Step steps[] = {
      {Icon::Planner, colours::Teal, QStringLiteral("Plan"), QStringLiteral("crops, climate, water")},
      {Icon::Climate, colours::Amber, QStringLiteral("Steer"), QStringLiteral("set-points out")},
      {Icon::Sensor, colours::Sky, QStringLiteral("Measure"), QStringLiteral("every 5 minutes")},
      {Icon::Check, colours::Leaf, QStringLiteral("Compare"), QStringLiteral("plan against result")},
      {Icon::Reports, colours::Plum, QStringLiteral("Adjust"), QStringLiteral("the rest of the plan")},
  };
  // A pentagon standing with one corner up reaches ry above its centre but only about 0.81 ry
  // below it, so the centre is moved down to balance the figure in the body.
  const QPointF centre = body.center() + QPointF(0, 22);
  const double rx = body.width() * 0.36, ry = body.height() * 0.4;
  const double boxW = 212, boxH = 62;
  std::vector<QPointF> at;
  for (int i = 0; i < 5; ++i) {
    // The y axis points down, so minus a quarter turn is the top, and rising i goes clockwise in
    // steps of 72 degrees.
    const double a = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / 5;
    at.push_back(centre + QPointF(rx * std::cos(a), ry * std::sin(a)));
  }
  // Arrows first, from box edge to box edge along the chord.
  for (int i = 0; i < 5; ++i) {
    // The remainder closes the ring: the fifth arrow leads from Adjust back to Plan.
    const QPointF a = at[i], b = at[(i + 1) % 5];
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    const QPointF u = d / len;
    // Leave each box where the chord crosses its edge.
    auto exit = [&](const QPointF& dir) {
      // This is the distance along the chord to the box's side edge plus a clearance of 8, and ty
      // is the same for the top or bottom edge. The lower bound avoids dividing by zero: on the
      // level chord at the bottom ty becomes huge, and the minimum picks tx, which is 106 + 8 =
      // 114.
      const double tx = (boxW / 2 + 8) / std::max(1e-6, std::abs(dir.x()));
      const double ty = (boxH / 2 + 8) / std::max(1e-6, std::abs(dir.y()));
      return std::min(tx, ty);
    };
    // The absolute values make the distance the same in both directions, and all boxes are the
    // same size, so one value serves both ends. An arrow keeps its direction only while the chord
    // is longer than twice this: the bottom one needs a body wider than about 539.
    const double out = exit(u);
    s.Arrow(a + u * out, b - u * out, colours::Slate, 3);
  }
  // The centre label.
  QRectF hub(centre.x() - 100, centre.y() - 42, 200, 84);
  s.Painter().save();
  s.Painter().setPen(Qt::NoPen);
  QLinearGradient fill(hub.topLeft(), hub.bottomLeft());
  fill.setColorAt(0, QColor(0xE6, 0xF3, 0xED));
  fill.setColorAt(1, QColor(0xD3, 0xEA, 0xE0));
  s.Painter().setBrush(fill);
  s.Painter().drawEllipse(hub);
  s.Painter().restore();
  s.TextCentred(hub.adjusted(22, 8, -22, -8), QStringLiteral("One season plan per site"),
                {sizes::BodySmall, true, colours::BandDark, Qt::AlignHCenter});

  for (int i = 0; i < 5; ++i) {
    const QRectF box(at[i].x() - boxW / 2, at[i].y() - boxH / 2, boxW, boxH);
    s.Card(box, Qt::white, QColor(0xF2, 0xF8, 0xF5), steps[i].colour, 12);
    DrawBadge(s.Painter(), steps[i].icon, QRectF(box.left() + 10, box.top() + 11, 40, 40), steps[i].colour);
    s.Line(box.left() + 60, box.top() + 27, boxW - 68, steps[i].name, {sizes::BodySmall + 1, true, colours::Ink});
    s.Line(box.left() + 60, box.top() + 48, boxW - 68, steps[i].line, {sizes::Caption - 1, false, colours::InkSoft});
  }
}

void Architecture(SlidePainter& s) {
  s.Page(QStringLiteral("How Velmora fits in"), QStringLiteral("Data in, plans and set-points out"));
  const QRectF body = s.Body();
  const double sideW = 170, gap = 44;
  const QRectF sources(body.left(), body.top() + 24, sideW, body.height() - 24);
  const QRectF outputs(body.right() - sideW, body.top() + 24, sideW, body.height() - 24);
  // The core takes the width between the side columns and their gaps, which is the body width less
  // 2 * (170 + 44) = 428.
  const QRectF core(sources.right() + gap, body.top() + 24, outputs.left() - gap - sources.right() - gap, body.height() - 24);

  const TextStyle heading{sizes::Caption, true, colours::InkSoft};
  s.Line(sources.left(), body.top() + 12, sideW, QStringLiteral("SOURCES"), heading);
  s.Line(outputs.left(), body.top() + 12, sideW, QStringLiteral("RESULTS"), heading);

  // Draws one column of boxes and records for each the middle of the edge facing the core, so that
  // the arrows can be drawn later from the same positions.
  auto column = [&](const QRectF& area, const std::vector<IconItem>& items, const QColor& edge, std::vector<QPointF>& anchors,
                    bool anchorRight) {
    // The free height is shared between the boxes, so the first touches the top and the last the
    // bottom. Four boxes in a height of 400 leave (400 - 232) / 3 = 56 between them. The division
    // needs at least two items.
    const double boxH = 58, spacing = (area.height() - items.size() * boxH) / (items.size() - 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const QRectF box(area.left(), area.top() + i * (boxH + spacing), area.width(), boxH);
      s.Card(box, Qt::white, QColor(0xF3, 0xF7, 0xF5), edge, 9);
      DrawBadge(s.Painter(), items[i].icon, QRectF(box.left() + 9, box.top() + 11, 36, 36), items[i].colour);
      s.TextCentred(QRectF(box.left() + 52, box.top() + 4, box.width() - 58, boxH - 8), items[i].text,
                    {sizes::Caption, true, colours::Ink, Qt::AlignLeft, 1.05});
      anchors.push_back(QPointF(anchorRight ? box.right() : box.left(), box.center().y()));
    }
  };
  std::vector<QPointF> in, out;
  column(sources,
         {{Icon::Climate, colours::Amber, QStringLiteral("Climate computer")},
          {Icon::Sensor, colours::Sky, QStringLiteral("Sensor hubs")},
          {Icon::Weather, colours::Teal, QStringLiteral("Weather feed")},
          {Icon::Scanner, colours::Terracotta, QStringLiteral("Harvest scanners")}},
         colours::Rule, in, true);
  column(outputs,
         {{Icon::Climate, colours::Amber, QStringLiteral("Set-points")},
          {Icon::Dashboard, colours::Sky, QStringLiteral("Site dashboard")},
          {Icon::Reports, colours::Plum, QStringLiteral("Reports")},
          {Icon::Globe, colours::Teal, QStringLiteral("Exports")}},
         colours::Rule, out, false);

  // The program itself: the modules over the site data store.
  QPainter& p = s.Painter();
  p.save();
  QLinearGradient fill(core.topLeft(), core.bottomLeft());
  fill.setColorAt(0, colours::BandLight);
  fill.setColorAt(1, colours::BandDark);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(core, 14, 14);
  p.restore();
  DrawIcon(p, Icon::Greenhouse, QRectF(core.left() + 16, core.top() + 14, 28, 28), Qt::white);
  s.Line(core.left() + 52, core.top() + 36, core.width() - 64, QStringLiteral("Velmora 3.01"), {sizes::Body, true, Qt::white});
  const double tileGap = 8;
  // The module area starts below the name line and ends 82 above the bottom of the core. The data
  // store begins 70 above that bottom, so 12 stays free between them.
  const QRectF modules(core.left() + 14, core.top() + 56, core.width() - 28, core.height() - 56 - 82);
  const double tw = (modules.width() - tileGap) / 2, th = (modules.height() - 2 * tileGap) / 3;
  for (int i = 0; i < 6; ++i) {
    const QRectF tile(modules.left() + (i % 2) * (tw + tileGap), modules.top() + (i / 2) * (th + tileGap), tw, th);
    p.save();
    p.setPen(Qt::NoPen);
    // An alpha of 38 out of 255 only tints the tile, so the core's gradient still shows through
    // behind the white icon and text.
    p.setBrush(QColor(255, 255, 255, 38));
    p.drawRoundedRect(tile, 7, 7);
    p.restore();
    DrawIcon(p, Modules[i].icon, QRectF(tile.left() + 8, tile.center().y() - 10, 20, 20), Qt::white);
    s.Line(tile.left() + 34, tile.center().y() + 5, tile.width() - 38, Modules[i].text, {sizes::Caption - 1, true, Qt::white});
  }
  const QRectF store(core.left() + 14, core.bottom() - 70, core.width() - 28, 56);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRoundedRect(store, 8, 8);
  p.restore();
  s.TextCentred(store.adjusted(10, 4, -10, -4), QStringLiteral("**Site data store**\none file per site, on your computers"),
                {sizes::Caption - 1, false, colours::BandDark, Qt::AlignHCenter, 1.05});

  // Each arrow takes its height from the box's anchor, which keeps it level. With 4 left free at
  // either end it spans 36 of the gap of 44.
  for (const QPointF& a : in) s.Arrow(a + QPointF(4, 0), QPointF(core.left() - 4, a.y()), colours::Slate, 2.5);
  for (const QPointF& b : out) s.Arrow(QPointF(core.right() + 4, b.y()), b - QPointF(4, 0), colours::Slate, 2.5);
}

} // namespace

// The order here is the order of the slides, and the Agenda texts rely on it: the product slide is
// third, the audience fourth and fifth, and the modules sixth to twelfth. Each entry has its own
// size, and the sizes differ, so a drawing function should take its positions from the body rather
// than assume 800 by 600.
std::vector<SlideDrawing> OverviewSlides() {
  return {
      {QSize(800, 600), Title},
      {QSize(784, 588), Agenda},
      {QSize(800, 600), WhatItIs},
      {QSize(812, 609), WhoItIsFor},
      {QSize(766, 565), InFigures},
      {QSize(800, 600), ClimateFeature},
      {QSize(800, 600), PlannerFeature},
      {QSize(790, 592), IrrigationFeature},
      {QSize(776, 582), HarvestFeature},
      {QSize(776, 582), EnergyAndReports},
      {QSize(800, 600), Workflow},
      {QSize(812, 609), Architecture},
  };
}

} // namespace slidegen
