// "Velmora 3.01 Demo", slides 13 to 22: what is new in 3.01, then figures from the sites that
// use it.

#include <algorithm>

#include "Charts.h"
#include "Icons.h"
#include "MockWindow.h"
#include "Product.h"
#include "SlideParts.h"
#include "Slides.h"

namespace slidegen {

namespace {

// The first four lines name the four slides that follow, in their order, and the last stands for
// AlsoNew. Keep them in step with the list in NewSlides.
void Section(SlidePainter& s) {
  SectionLayout(s, 4, QStringLiteral("New in 3.01"),
                {QStringLiteral("Energy forecast for the next 48 hours"), QStringLiteral("Light planner"),
                 QStringLiteral("All sites on one dashboard"), QStringLiteral("Faster season simulation"),
                 QStringLiteral("And a dozen smaller things")});
}

// A chart card on the left and a text column on the right, 226 wide with 26 between them. The card
// takes whatever width the column leaves.
void EnergyForecast(SlidePainter& s) {
  s.Page(QStringLiteral("New: energy forecast"), QStringLiteral("Heat and power for the next 48 hours"));
  const QRectF body = s.Body();
  const double textWidth = 226;
  const QRectF card(body.left(), body.top(), body.width() - textWidth - 26, body.height());
  const QRectF chart = s.HeadedCard(card, QStringLiteral("Heat demand, MW: forecast against measured"), colours::Amber,
                                    sizes::Caption);
  QStringList hours;
  // One entry for each three hours, 17 in all, to match the 17 values of both series. Only
  // multiples of 12 get a text, so labels stand at 0, 12, 24, 36 and 48 h and the rest are empty
  // strings that keep the points aligned.
  for (int h = 0; h <= 48; h += 3) hours << (h % 12 == 0 ? QString::number(h) + QStringLiteral(" h") : QString());
  // Counted in points of three hours, the bands 4 to 7 and 12 to 15 cover 12 to 21 h and 36 to 45
  // h, where the forecast dips: the first falls from 1.8 to 1.2 MW. If the step of the hours
  // changes, the values and the bands must change with it.
  LineChart(s, chart.adjusted(0, 4, -6, 0), hours,
            {{QStringLiteral("Forecast"), colours::Amber,
              {3.1, 3.4, 3.6, 2.9, 1.8, 1.2, 1.4, 2.2, 3.0, 3.5, 3.9, 4.1, 3.2, 2.0, 1.6, 1.9, 2.8}},
             {QStringLiteral("Measured"), colours::Sky,
              {3.0, 3.5, 3.8, 2.7, 1.9, 1.1, 1.5, 2.4, 3.1, 3.3, 3.8, 4.2, 3.0, 2.1, 1.5, 2.0, 2.9}}},
            {5, 1, {}, 0}, {{4, 7, QColor(0xF6, 0xE9, 0xCF), QStringLiteral("fill buffer")}, {12, 15, QColor(0xF6, 0xE9, 0xCF), QStringLiteral("fill buffer")}});
  // The list ends 86 above the body's bottom and the highlight begins 72 above it, which leaves 14
  // between them.
  s.Bullets(QRectF(body.right() - textWidth, body.top() + 4, textWidth, body.height() - 90),
            {QStringLiteral("Hour by hour, from the weather feed and the crop plan"),
             QStringLiteral("Shows when to fill the heat buffer and when to draw on it"),
             QStringLiteral("Buy gas and power a day ahead")},
            {sizes::BodySmall, false, colours::Ink}, colours::Amber, 0.7);
  Highlight(s, QRectF(body.right() - textWidth, body.bottom() - 72, textWidth, 72),
            QStringLiteral("Off by **6 %** on average last winter"));
}

// The mirror image of the energy slide: the text column is on the left and the card starts 24 to
// its right.
void LightPlanner(SlidePainter& s) {
  s.Page(QStringLiteral("New: light planner"), QStringLiteral("Supplementary LED lighting by the daily light target"));
  const QRectF body = s.Body();
  const double textWidth = 236;
  const QRectF card(body.left() + textWidth + 24, body.top(), body.width() - textWidth - 24, body.height());
  const QRectF chart = s.HeadedCard(card, QStringLiteral("Light a day, mol/m\u00B2: sun and LED"), colours::Plum,
                                    sizes::Caption);
  // Sun and LED add up to 17 in each month, for example 11 + 6 in October and 3 + 14 in December.
  // That is the figure in the highlight below, so a change to either series must keep the sum or
  // change the text.
  BarChart(s, chart.adjusted(0, 6, 0, 0),
           {QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"), QStringLiteral("Jan"),
            QStringLiteral("Feb"), QStringLiteral("Mar")},
           {{QStringLiteral("Sun"), colours::Sand, {11, 6, 3, 4, 7, 12}},
            {QStringLiteral("LED"), colours::Plum, {6, 11, 14, 13, 10, 5}}},
           {20, 5, {}}, true);
  s.Bullets(QRectF(body.left(), body.top() + 4, textWidth, body.height()),
            {QStringLiteral("Reaches the crop\u2019s light target every day"),
             QStringLiteral("Lamps on when power is cheapest"), QStringLiteral("Per bay and per crop stage")},
            {sizes::Body, false, colours::Ink}, colours::Plum, 0.8);
  Highlight(s, QRectF(body.left(), body.bottom() - 96, textWidth, 96),
            QStringLiteral("Tomato in winter: **17 mol/m\u00B2** of light a day"));
}

// What one tile shows. state colours both the dot in the caption and, darkened, the note, so the
// two agree; the texts are shown as they are, with their units already in them.
struct SiteTile {
  QString name;
  QColor state;
  QString crop, temperature, energy, note;
};

// Lays the sites out as a grid of panels, three to a row, filling area exactly. Each tile is a
// Panel of the mock window with three Field rows and a note inside; the rectangles come from area,
// so the window's own layout state isn't touched.
void SiteTiles(SlidePainter& s, MockWindow& window, const QRectF& area, const std::vector<SiteTile>& sites) {
  QPainter& p = s.Painter();
  const int columns = 3;
  const double gap = 10;
  // Rounds up, so a row that is only partly filled still gets its height: 6 sites make 2 rows and
  // 7 make 3.
  const int rowsCount = static_cast<int>((sites.size() + columns - 1) / columns);
  const double w = (area.width() - (columns - 1) * gap) / columns;
  const double h = (area.height() - (rowsCount - 1) * gap) / rowsCount;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // The remainder picks the column and the quotient the row: site index 4 goes to column 1 of
    // row 1, the middle of the second row.
    const QRectF tile(area.left() + (i % columns) * (w + gap), area.top() + (i / columns) * (h + gap), w, h);
    const QRectF inner = window.Panel(tile, sites[i].name);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(sites[i].state);
    // The centre is 11 below the tile's top, halfway down the panel's heading of 22, and it is
    // drawn after the panel so the heading doesn't cover it.
    p.drawEllipse(QPointF(tile.right() - 12, tile.top() + 11), 5, 5);
    p.restore();
    const QRectF rows(inner.left() + 6, inner.top() + 4, inner.width() - 12, inner.height() - 8);
    // Rows are 20 high with 3 between them, so the fields start at 0, 23 and 46 and the note's
    // baseline is at 83. Counted from the top of the tile that baseline is at 110, and nothing
    // here checks it, so tiles have to be taller than that.
    const double rowH = MockWindow::RowHeight - 1;
    window.Field(QRectF(rows.left(), rows.top(), rows.width(), rowH), QStringLiteral("Crop"), sites[i].crop);
    window.Field(QRectF(rows.left(), rows.top() + rowH + 3, rows.width(), rowH), QStringLiteral("Air"), sites[i].temperature);
    window.Field(QRectF(rows.left(), rows.top() + 2 * (rowH + 3), rows.width(), rowH), QStringLiteral("Heat today"),
                 sites[i].energy);
    s.Line(rows.left(), rows.top() + 3 * (rowH + 3) + 14, rows.width(), sites[i].note,
           {sizes::Ui, true, sites[i].state.darker(125)});
  }
}

// Draws a mock window over two columns of notes. The bars are added first because Client, which
// gives the tiles their area, depends on them.
void Dashboard(SlidePainter& s) {
  s.Page(QStringLiteral("New: all sites on one dashboard"), QStringLiteral("For growers with more than one site, and for cooperatives"));
  const QRectF body = s.Body();
  const double notesHeight = 64;
  // Leaves room under the window for the notes and a gap of 14 above them.
  MockWindow window(s, QRectF(body.left(), body.top(), body.width(), body.height() - notesHeight - 14),
                    QStringLiteral("Velmora 3.01 \u2014 Dashboard"));
  window.Menus({QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Sites"), QStringLiteral("Alarms"),
                QStringLiteral("Help")});
  window.Toolbar({Icon::Dashboard, Icon::Climate, Icon::Energy, Icon::Harvest, Icon::Reports}, 0, QStringLiteral("Find a site"));
  // The count repeats the number of tiles passed below, and the five minutes repeat the first
  // note, so change them together.
  window.StatusBar(QStringLiteral("6 sites, updated 10:35"), QStringLiteral("next update in 5 min"));
  const QRectF client = window.Client().adjusted(10, 10, -10, -10);
  // The three states a tile can have here; the note under the window explains the same colours as
  // green, amber and red.
  const QColor ok = colours::Leaf, watch = colours::Amber, alarm = colours::Terracotta;
  // Six sites fill two full rows of three. The note of each tile should fit its state, as with the
  // heating fault on the alarm tile.
  SiteTiles(s, window, client,
            {{QStringLiteral("Northfield 1"), ok, QStringLiteral("Tomato"), QStringLiteral("21.4 \u00B0C"),
              QStringLiteral("38 MWh"), QStringLiteral("On plan")},
             {QStringLiteral("Northfield 2"), ok, QStringLiteral("Tomato"), QStringLiteral("21.1 \u00B0C"),
              QStringLiteral("35 MWh"), QStringLiteral("On plan")},
             {QStringLiteral("Brackwater"), watch, QStringLiteral("Cucumber"), QStringLiteral("23.8 \u00B0C"),
              QStringLiteral("29 MWh"), QStringLiteral("Humidity high")},
             {QStringLiteral("Elm Hollow"), ok, QStringLiteral("Sweet pepper"), QStringLiteral("20.6 \u00B0C"),
              QStringLiteral("31 MWh"), QStringLiteral("On plan")},
             {QStringLiteral("Sandrift"), alarm, QStringLiteral("Pot plants"), QStringLiteral("17.2 \u00B0C"),
              QStringLiteral("12 MWh"), QStringLiteral("Heating fault")},
             {QStringLiteral("Quarry Lane"), ok, QStringLiteral("Cut flowers"), QStringLiteral("18.9 \u00B0C"),
              QStringLiteral("22 MWh"), QStringLiteral("On plan")}});
  // Two equal columns with 30 between them: a body 760 wide gives 365 each.
  const double half = (body.width() - 30) / 2;
  const TextStyle style{sizes::BodySmall, false, colours::Ink};
  const double top = body.bottom() - notesHeight;
  s.Bullets(QRectF(body.left(), top, half, notesHeight),
            {QStringLiteral("Every site live, every five minutes"), QStringLiteral("Green, amber, red: what needs you first")},
            style, colours::Sky, 0.3);
  s.Bullets(QRectF(body.left() + half + 30, top, half, notesHeight),
            {QStringLiteral("One click opens the site"), QStringLiteral("Alarms go to the grower on duty")}, style,
            colours::Sky, 0.3);
}

// A chart card on the left and a large figure on the right. The parts of the right column hang at
// fixed distances from its top, so a change to one size means moving those below it.
void Simulation(SlidePainter& s) {
  s.Page(QStringLiteral("New: faster season simulation"), QStringLiteral("A whole tomato season on a 10 ha site, same computer"));
  const QRectF body = s.Body();
  const double textWidth = 250;
  const QRectF card(body.left(), body.top(), body.width() - textWidth - 26, body.height());
  const QRectF chart = s.HeadedCard(card, QStringLiteral("Seconds to simulate one season"), colours::Teal, sizes::Caption);
  // 17 s against 5 s is a factor of 3.4. The large figure beside the chart comes from
  // product::SpeedUp and isn't worked out from these values, so the two must be kept in agreement.
  BarChart(s, chart.adjusted(0, 8, 0, 0), {QStringLiteral("Velmora 2.6"), QStringLiteral("Velmora 3.0"), QStringLiteral("Velmora 3.01")},
           {{QStringLiteral("Seconds"), colours::Teal, {41, 17, 5}}}, {50, 10, QStringLiteral(" s")});
  const QRectF side(body.right() - textWidth, body.top(), textWidth, body.height());
  // The y given here is a baseline, so the big figure stands mostly above it; the rectangle of the
  // following text starts 22 below.
  s.Line(side.left(), side.top() + 70, side.width(), product::SpeedUp, {72, true, colours::Teal.darker(110)});
  s.Text(QRectF(side.left(), side.top() + 92, side.width(), 60), QStringLiteral("faster than 3.0"),
         {sizes::Body + 2, false, colours::Ink});
  s.Bullets(QRectF(side.left(), side.top() + 150, side.width(), side.height() - 150),
            {QStringLiteral("Try ten climate plans before lunch"), QStringLiteral("Uses every processor core")},
            {sizes::BodySmall, false, colours::Ink}, colours::Teal, 0.8);
}

// Two lists side by side over a strip. Both get rectangles of the same top, width and height,
// three entries and the same sizes, so that their rows line up across the slide.
void AlsoNew(SlidePainter& s) {
  s.Page(QStringLiteral("Also new in 3.01"));
  const QRectF body = s.Body();
  const double gap = 30;
  const double w = (body.width() - gap) / 2;
  const double strip = 52;
  // The strip and a gap of 20 are taken off the height here, so the lists can't be given room that
  // the strip needs.
  const QRectF lists(body.left(), body.top(), body.width(), body.height() - strip - 20);
  IconList(s, QRectF(lists.left(), lists.top(), w, lists.height()),
           {{Icon::Planner, colours::Teal, QStringLiteral("**Undo history** for every change to a plan")},
            {Icon::Scanner, colours::Terracotta, QStringLiteral("**Harvest scanner import**, crate by crate")},
            {Icon::Globe, colours::Sky, QStringLiteral("**Reports in 11 languages**")}},
           sizes::BodySmall + 1, 46);
  IconList(s, QRectF(lists.left() + w + gap, lists.top(), w, lists.height()),
           {{Icon::Reports, colours::Plum, QStringLiteral("**Exports with units** in the column headings")},
            {Icon::Climate, colours::Amber, QStringLiteral("**Alarm rules per bay**, with quiet hours")},
            {Icon::Speed, colours::Leaf, QStringLiteral("**Opens large sites in seconds**, not minutes")}},
           sizes::BodySmall + 1, 46);
  Highlight(s, QRectF(body.left(), body.bottom() - strip, body.width(), strip),
            QStringLiteral("Every change is listed in the program under **Help, What\u2019s new**"));
}

void SavingByCrop(SlidePainter& s) {
  s.Page(QStringLiteral("Energy saved in the first season"), QStringLiteral("380 sites that changed to Velmora, by crop"));
  const QRectF body = s.Body();
  const double strip = 60;
  // Values are in the order of the crop names. Their plain mean is 14.2, but the average in the
  // highlight is taken from product::EnergySaving and doesn't follow the bars when they change.
  BarChart(s, QRectF(body.left(), body.top(), body.width(), body.height() - strip - 22),
           {QStringLiteral("Tomato"), QStringLiteral("Cucumber"), QStringLiteral("Sweet pepper"), QStringLiteral("Pot plants"),
            QStringLiteral("Cut flowers")},
           {{QStringLiteral("Saving"), colours::Leaf, {17, 14, 15, 12, 13}}}, {20, 5, QStringLiteral(" %")});
  Highlight(s, QRectF(body.left(), body.bottom() - strip, body.width(), strip),
            QStringLiteral("On average **") + product::EnergySaving +
                QStringLiteral(" less energy** than the season before, for the same harvest"));
}

// Compares two weekly series in a line chart, with the main finding in large type in a column 232
// wide at the right.
void ForecastAccuracy(SlidePainter& s) {
  s.Page(QStringLiteral("Harvest forecast against harvest"), QStringLiteral("Tomato, 212 sites, weekly kg/m\u00B2"));
  const QRectF body = s.Body();
  const double textWidth = 232;
  QStringList weeks;
  // Weeks 12 to 36 in steps of 2 make 13 entries, one for each value of the two series. Multiples
  // of 4 are labelled and the others stay empty, which gives seven labels.
  for (int w = 12; w <= 36; w += 2) weeks << (w % 4 == 0 ? QStringLiteral("wk ") + QString::number(w) : QString());
  // The forecast is within 5 % of the harvest at 12 of the 13 points, which bears out the 9 in 10
  // beside the chart. Only week 12 is further off, with 0.5 against 0.4; new values should be
  // checked against that claim.
  LineChart(s, QRectF(body.left(), body.top(), body.width() - textWidth - 28, body.height()), weeks,
            {{QStringLiteral("Harvested"), colours::Terracotta,
              {0.4, 0.9, 1.3, 1.6, 1.8, 1.9, 1.8, 1.7, 1.7, 1.6, 1.5, 1.4, 1.3}},
             {QStringLiteral("Forecast six weeks ahead"), colours::Slate,
              {0.5, 0.88, 1.27, 1.57, 1.74, 1.92, 1.86, 1.74, 1.65, 1.58, 1.47, 1.36, 1.33}}},
            {2.5, 0.5, {}, 1});
  const QRectF side(body.right() - textWidth, body.top(), textWidth, body.height());
  s.Line(side.left(), side.top() + 62, side.width(), QStringLiteral("9 in 10"), {56, true, colours::Terracotta});
  s.Text(QRectF(side.left(), side.top() + 86, side.width(), 80), QStringLiteral("weeks within 5 % of the harvest"),
         {sizes::Body, false, colours::Ink});
  s.Bullets(QRectF(side.left(), side.top() + 170, side.width(), side.height() - 170),
            {QStringLiteral("Plan pickers and packing a month ahead"),
             QStringLiteral("Tell buyers early what is coming")},
            {sizes::BodySmall, false, colours::Ink}, colours::Terracotta, 0.8);
}

void SitesByCrop(SlidePainter& s) {
  s.Page(QStringLiteral("Where Velmora is used"), QStringLiteral("The ") + product::Sites + QStringLiteral(" sites by their main crop"));
  const QRectF body = s.Body();
  // The counts add up to 1450. The total in the subtitle comes from product::Sites, so the two
  // must be updated together. The slices run from largest to smallest, with the other crops last.
  const std::vector<Slice> slices = {
      {QStringLiteral("Tomato"), 551, colours::Terracotta}, {QStringLiteral("Cucumber"), 247, colours::Leaf},
      {QStringLiteral("Pot plants"), 218, colours::Plum},   {QStringLiteral("Sweet pepper"), 203, colours::Amber},
      {QStringLiteral("Cut flowers"), 145, colours::Sky},   {QStringLiteral("Other crops"), 86, colours::Slate},
  };
  // The side of the square for the pie, limited by both the height and half the width: a body of
  // 740 by 460 gives 370, and the pie is then moved down 45 to centre it.
  const double pie = std::min(body.height(), body.width() * 0.5);
  PieChart(s, QRectF(body.left() + 8, body.top() + (body.height() - pie) / 2, pie, pie), slices);
  std::vector<LegendEntry> legend;
  // Built from the slices themselves, so names, colours and counts in the legend can't differ from
  // the pie.
  for (const Slice& slice : slices) legend.push_back({slice.label, slice.colour, FormatValue(slice.value, 0, QStringLiteral(" sites"))});
  const QRectF side(body.left() + pie + 50, body.top() + 10, body.width() - pie - 50, body.height() - 10);
  // LegendColumn returns the height it took. The rule and the text below are placed from it, so
  // they move down when entries are added.
  const double used = LegendColumn(s, side, legend, sizes::BodySmall);
  s.Painter().fillRect(QRectF(side.left(), side.top() + used + 4, side.width(), 1), colours::Rule);
  s.Text(QRectF(side.left(), side.top() + used + 20, side.width(), side.height() - used - 20),
         QStringLiteral("Growing fastest: **pot plants**, with 40 % more sites than a year ago.\n\n"
                        "One site in four belongs to a grower with several sites."),
         {sizes::BodySmall, false, colours::Ink, Qt::AlignLeft, 1.2});
}

void Survey(SlidePainter& s) {
  s.Page(QStringLiteral("What users say"), QStringLiteral("Survey of 612 users last winter, share who agree"));
  const QRectF body = s.Body();
  const double strip = 52;
  // Labels and values are matched by position and sorted from the highest share to the lowest; a
  // new statement needs both, at the same place.
  HorizontalBarChart(s, QRectF(body.left(), body.top(), body.width(), body.height() - strip - 24),
                     {QStringLiteral("I would recommend Velmora"), QStringLiteral("Plans take me less time"),
                      QStringLiteral("Reports save me time"), QStringLiteral("It was easy to learn"),
                      QStringLiteral("I get fewer climate alarms")},
                     {QStringLiteral("Agree"), colours::Teal, {91, 84, 80, 78, 72}}, {100, 20, QStringLiteral(" %")});
  Highlight(s, QRectF(body.left(), body.bottom() - strip, body.width(), strip),
            QStringLiteral("**Most asked for:** energy forecasts and more sites on one screen, both in 3.01"));
}

} // namespace

// The ten slides in the order given at the top, from Section as slide 13 to Survey as slide 22.
// Each drawing function takes its room from s.Body(), but text columns, strips and tile rows have
// fixed sizes, so a smaller slide takes its loss from the charts and the mock window.
std::vector<SlideDrawing> NewSlides() {
  return {
      {QSize(766, 565), Section},
      {QSize(800, 600), EnergyForecast},
      {QSize(790, 592), LightPlanner},
      {QSize(824, 622), Dashboard},
      {QSize(776, 582), Simulation},
      {QSize(800, 600), AlsoNew},
      {QSize(800, 600), SavingByCrop},
      {QSize(812, 609), ForecastAccuracy},
      {QSize(800, 600), SitesByCrop},
      {QSize(812, 609), Survey},
  };
}

} // namespace slidegen
