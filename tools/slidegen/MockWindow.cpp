/*
 * Draws a make-believe program window on a slide out of shapes and text. The constructor paints
 * the frame and title bar, then Menus and Toolbar each paint at top_ and move it down, while
 * StatusBar moves bottom_ up; Client returns what lies between, so it is to be asked after them.
 * Panel and Tabs hand back the rectangle left inside them for further parts. List, Table, Field
 * and Button draw into the rectangle they are given and change no state. Bars, tabs and rows that
 * don't fit are reported through the slide's Fail.
 */
#include "MockWindow.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>

namespace slidegen {

namespace {

// Heights of the bars. Each serves both to draw its bar and to move top_ or bottom_, so the next
// part follows without a gap.
constexpr double TitleBar = 26;
constexpr double MenuBar = 22;
constexpr double ToolBar = 34;
constexpr double StatusBarHeight = 22;

const QColor Chrome{0xEE, 0xF1, 0xF0};
const QColor ChromeLine{0xC9, 0xD1, 0xCE};
const QColor Selection{0xCD, 0xE8, 0xDE};

// Finds the baseline that centres a line of text in row. For a row from 100 to 121 with ascent 12
// and descent 3, the centre 110.5 plus 4.5 gives 115, and the text covers 103 to 118. Size and
// weight must be those of the style passed to Line, or the text sits off centre.
double Baseline(const QRectF& row, int size, bool bold = false) {
  const QFontMetricsF m(SlideFont(size, bold));
  return row.center().y() + (m.ascent() - m.descent()) / 2;
}

} // namespace

// bottom_ starts at the frame's lower edge, so a window without a status bar still gets a proper
// client area. The painter's state is saved around the shapes, and the icon and title are drawn
// after it is restored.
MockWindow::MockWindow(SlidePainter& slide, const QRectF& frame, const QString& title)
    : slide_(slide), frame_(frame), top_(frame.top() + TitleBar), bottom_(frame.bottom()) {
  slide.RequireInside(frame, "window");
  QPainter& p = slide.Painter();
  p.save();
  p.setPen(Qt::NoPen);
  // The shadow is four translucent shapes, widest first, with alpha 9, 14, 19 and 24. They
  // overlap, so it darkens towards the frame, and the shift of 2 makes it fall downwards: the
  // widest reaches 2 above the frame and 6 below. The white frame is painted over the middle
  // afterwards.
  for (int i = 4; i >= 1; --i) {
    p.setBrush(QColor(10, 40, 35, 9 + 5 * (4 - i)));
    p.drawRoundedRect(frame.adjusted(-i, -i + 2, i, i + 2), 7 + i, 7 + i);
  }
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0x9F, 0xAE, 0xA9), 1));
  p.drawRoundedRect(frame, 7, 7);

  QPainterPath bar;
  // The bar is made 8 too tall and those 8 are cut off again. As the corner radius is 7, this
  // removes the lower rounding entirely and leaves only the top corners round.
  bar.addRoundedRect(QRectF(frame.left(), frame.top(), frame.width(), TitleBar + 8), 7, 7);
  QPainterPath cut;
  cut.addRect(QRectF(frame.left(), frame.top() + TitleBar, frame.width(), 8));
  QLinearGradient fill(frame.topLeft(), QPointF(frame.left(), frame.top() + TitleBar));
  fill.setColorAt(0, QColor(0x3A, 0x9A, 0x82));
  fill.setColorAt(1, colours::BandDark);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(bar.subtracted(cut));

  // Minimise, maximise and close.
  p.setPen(QPen(QColor(255, 255, 255, 210), 1.6));
  p.setBrush(Qt::NoBrush);
  const double y = frame.top() + TitleBar / 2;
  // The three signs are each 8 wide and are placed from x, the centre of the close cross; the
  // leftmost begins 62 in from the right edge.
  const double x = frame.right() - 18;
  p.drawLine(QPointF(x - 44, y + 3), QPointF(x - 36, y + 3));
  p.drawRect(QRectF(x - 26, y - 4, 8, 8));
  p.drawLine(QPointF(x - 4, y - 4), QPointF(x + 4, y + 4));
  p.drawLine(QPointF(x - 4, y + 4), QPointF(x + 4, y - 4));
  p.restore();

  DrawIcon(p, Icon::Greenhouse, QRectF(frame.left() + 8, frame.top() + 5, 16, 16), Qt::white);
  // Leaving 70 free on both sides keeps the title centred on the frame and clear of the icon and
  // the window signs.
  slide.Line(frame.left() + 70, Baseline(QRectF(frame.left(), frame.top(), frame.width(), TitleBar), sizes::Ui, true),
             frame.width() - 140, title, {sizes::Ui, true, Qt::white, Qt::AlignHCenter});
}

// Lays the names out by their measured width with 18 between them. The row is inset by 1 on each
// side so the frame's outline stays visible.
void MockWindow::Menus(const QStringList& names) {
  const QRectF row(frame_.left() + 1, top_, frame_.width() - 2, MenuBar);
  slide_.Painter().fillRect(row, Qt::white);
  double x = row.left() + 10;
  for (const QString& name : names) {
    const double w = slide_.Advance(name, sizes::Ui);
    slide_.Line(x, Baseline(row, sizes::Ui), w + 1, name, {sizes::Ui, false, colours::Ink});
    x += w + 18;
  }
  // x already includes the gap after the last name, so the check also fails when that name ends
  // less than 18 from the right edge.
  if (x > row.right()) slide_.Fail("menu bar is wider than its window");
  slide_.Painter().fillRect(QRectF(row.left(), row.bottom() - 1, row.width(), 1), ChromeLine);
  top_ += MenuBar;
}

// Buttons are 26 wide at a pitch of 30, with a separator after each fourth one unless it is the
// last. After four buttons x is 128 from the row's left, the separator stands at 130 and the fifth
// button starts at 136. An active of -1 matches no button.
void MockWindow::Toolbar(const std::vector<Icon>& icons, int active, const QString& search) {
  QPainter& p = slide_.Painter();
  const QRectF row(frame_.left() + 1, top_, frame_.width() - 2, ToolBar);
  QLinearGradient fill(row.topLeft(), row.bottomLeft());
  fill.setColorAt(0, QColor(0xFA, 0xFB, 0xFB));
  fill.setColorAt(1, QColor(0xE4, 0xEA, 0xE8));
  p.fillRect(row, fill);
  double x = row.left() + 8;
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const QRectF button(x, row.top() + 4, 26, 26);
    if (static_cast<int>(i) == active) {
      p.save();
      p.setPen(QPen(colours::Teal, 1));
      p.setBrush(Selection);
      p.drawRoundedRect(button, 4, 4);
      p.restore();
    }
    DrawIcon(p, icons[i], button.adjusted(4, 4, -4, -4), i % 3 == 2 ? colours::Amber.darker(110) : colours::Teal.darker(115));
    x += 30;
    if (i % 4 == 3 && i + 1 < icons.size()) {
      p.fillRect(QRectF(x + 2, row.top() + 7, 1, ToolBar - 14), ChromeLine);
      x += 8;
    }
  }
  if (!search.isEmpty()) {
    const QRectF field(row.right() - 170, row.top() + 6, 160, 22);
    // The search field has a fixed place at the right, so the buttons must end early enough to
    // leave 10 free before it; without a field they may run to the row's edge.
    if (field.left() < x + 10) slide_.Fail("tool bar is wider than its window");
    p.save();
    p.setPen(QPen(ChromeLine, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(field, 11, 11);
    p.restore();
    slide_.Line(field.left() + 12, Baseline(field, sizes::Ui), field.width() - 20, search,
                {sizes::Ui, false, colours::Slate});
  } else if (x > row.right()) {
    slide_.Fail("tool bar is wider than its window");
  }
  p.fillRect(QRectF(row.left(), row.bottom() - 1, row.width(), 1), ChromeLine);
  top_ += ToolBar;
}

void MockWindow::StatusBar(const QString& left, const QString& right) {
  // One unit shorter than the bar, so the frame's lower outline isn't painted over.
  const QRectF row(frame_.left() + 1, frame_.bottom() - StatusBarHeight, frame_.width() - 2, StatusBarHeight - 1);
  QPainter& p = slide_.Painter();
  p.fillRect(row, Chrome);
  p.fillRect(QRectF(row.left(), row.top(), row.width(), 1), ChromeLine);
  // Each text gets just under half the bar: the left one ends 2 before the middle and the right
  // one starts 2 after it, so they can't meet.
  const double half = row.width() / 2 - 12;
  slide_.Line(row.left() + 10, Baseline(row, sizes::Ui), half, left, {sizes::Ui, false, colours::InkSoft});
  slide_.Line(row.right() - 10 - half, Baseline(row, sizes::Ui), half, right,
              {sizes::Ui, false, colours::InkSoft, Qt::AlignRight});
  bottom_ = row.top();
}

// Worked out anew at each call from top_ and bottom_. A rectangle taken before a later Menus,
// Toolbar or StatusBar call would still include the space of that bar.
QRectF MockWindow::Client() const {
  return QRectF(frame_.left() + 1, top_, frame_.width() - 2, bottom_ - top_);
}

QRectF MockWindow::Panel(const QRectF& rect, const QString& caption) {
  QPainter& p = slide_.Painter();
  p.save();
  p.setPen(QPen(ChromeLine, 1));
  p.setBrush(Qt::white);
  p.drawRect(rect);
  const QRectF head(rect.left(), rect.top(), rect.width(), RowHeight + 1);
  QLinearGradient fill(head.topLeft(), head.bottomLeft());
  fill.setColorAt(0, QColor(0xF3, 0xF6, 0xF5));
  fill.setColorAt(1, QColor(0xE2, 0xE9, 0xE6));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // Pulled in by half a unit so the fill doesn't cover the panel's outline, which is centred on
  // the edge of rect.
  p.drawRect(head.adjusted(0.5, 0.5, -0.5, 0));
  p.fillRect(QRectF(head.left(), head.bottom(), head.width(), 1), ChromeLine);
  p.restore();
  slide_.Line(head.left() + 8, Baseline(head, sizes::Ui, true), head.width() - 16, caption,
              {sizes::Ui, true, colours::Ink});
  // For a panel of 200 by 120 at the origin the heading ends at 22, and the area returned starts
  // at (1, 23) and is 198 by 96.5, clear of the outline and the rule.
  return QRectF(rect.left() + 1, head.bottom() + 1, rect.width() - 2, rect.bottom() - head.bottom() - 1.5);
}

void MockWindow::List(const QRectF& rect, const QStringList& rows, int selected, const std::vector<QColor>& swatches) {
  QPainter& p = slide_.Painter();
  double y = rect.top() + 3;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QRectF row(rect.left() + 2, y, rect.width() - 4, RowHeight);
    // Rows are 21 high after a margin of 3, so five rows need 108. The tolerance of 0.5 absorbs
    // half-unit edges such as those Panel returns.
    if (row.bottom() > rect.bottom() + 0.5) slide_.Fail("list has more rows than room");
    if (i == selected) {
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(Selection);
      p.drawRoundedRect(row, 3, 3);
      p.restore();
    }
    double x = row.left() + 6;
    // swatches may be shorter than rows; a row without one starts its text at the margin, 16
    // further left.
    if (static_cast<std::size_t>(i) < swatches.size()) {
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(swatches[static_cast<std::size_t>(i)]);
      p.drawRoundedRect(QRectF(x, row.center().y() - 5, 10, 10), 2, 2);
      p.restore();
      x += 16;
    }
    slide_.Line(x, Baseline(row, sizes::Ui), row.right() - x - 4, rows[i],
                {sizes::Ui, i == selected, colours::Ink});
    y += RowHeight;
  }
}

QRectF MockWindow::Tabs(const QRectF& rect, const QStringList& names, int active) {
  QPainter& p = slide_.Painter();
  const double height = 25;
  double x = rect.left() + 6;
  p.fillRect(QRectF(rect.left(), rect.top() + height - 1, rect.width(), 1), ChromeLine);
  for (qsizetype i = 0; i < names.size(); ++i) {
    // Measured in the weight it will be drawn in, since the active tab is bold and so usually
    // wider.
    const double w = slide_.Advance(names[i], sizes::Ui, i == active) + 22;
    // The active tab starts 3 higher than the others, and all of them end at the same line, 25
    // below the top of rect.
    const QRectF tab(x, rect.top() + (i == active ? 1 : 4), w, height - (i == active ? 1 : 4));
    p.save();
    p.setPen(QPen(ChromeLine, 1));
    p.setBrush(i == active ? QColor(Qt::white) : Chrome);
    p.drawRoundedRect(tab.adjusted(0, 0, 0, 4), 4, 4);
    p.restore();
    // Paints over the base line under the active tab, so the tab joins the page beneath it.
    if (i == active) p.fillRect(QRectF(tab.left() + 0.5, tab.bottom() - 1, tab.width() - 1, 2), Qt::white);
    if (i == active) p.fillRect(QRectF(tab.left() + 1, tab.top() + 0.5, tab.width() - 2, 2.5), colours::Amber);
    slide_.Line(tab.left() + 11, Baseline(tab, sizes::Ui, i == active), w - 20, names[i],
                {sizes::Ui, i == active, i == active ? colours::Ink : colours::InkSoft});
    x += w + 3;
  }
  if (x > rect.right()) slide_.Fail("tabs are wider than their panel");
  return QRectF(rect.left(), rect.top() + height, rect.width(), rect.height() - height);
}

// Column widths are shares of the total: shares of 2, 1 and 1 in a table 400 wide give 200, 100
// and 100. The heading and the rows go through the same cells helper, so their texts line up.
void MockWindow::Table(const QRectF& rect, const std::vector<TableColumn>& columns, const std::vector<QStringList>& rows,
                       int selected) {
  QPainter& p = slide_.Painter();
  double shares = 0;
  for (const TableColumn& c : columns) shares += c.share;
  std::vector<double> lefts, widths;
  double x = rect.left();
  for (const TableColumn& c : columns) {
    lefts.push_back(x);
    widths.push_back(rect.width() * c.share / shares);
    x += widths.back();
  }
  auto cells = [&](const QRectF& row, const QStringList& texts, bool bold, const QColor& colour) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const TextStyle style{sizes::Ui, bold, colour, columns[c].numeric ? Qt::AlignRight : Qt::AlignLeft};
      // value() gives an empty string for an index past the end, so a row may have fewer texts
      // than there are columns.
      slide_.Line(lefts[c] + 6, Baseline(row, sizes::Ui, bold), widths[c] - 12, texts.value(static_cast<qsizetype>(c)), style);
    }
  };
  const QRectF head(rect.left(), rect.top(), rect.width(), RowHeight);
  QLinearGradient fill(head.topLeft(), head.bottomLeft());
  fill.setColorAt(0, QColor(0xF3, 0xF6, 0xF5));
  fill.setColorAt(1, QColor(0xE2, 0xE9, 0xE6));
  p.fillRect(head, fill);
  QStringList titles;
  for (const TableColumn& c : columns) titles << c.title;
  cells(head, titles, true, colours::InkSoft);
  double y = head.bottom();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const QRectF row(rect.left(), y, rect.width(), RowHeight);
    if (row.bottom() > rect.bottom() + 0.5) slide_.Fail("table has more rows than room");
    // The selection takes precedence over the stripe on odd rows.
    if (static_cast<int>(r) == selected) p.fillRect(row, Selection);
    else if (r % 2 == 1) p.fillRect(row, QColor(0xF5, 0xF8, 0xF7));
    cells(row, rows[r], static_cast<int>(r) == selected, colours::Ink);
    y += RowHeight;
  }
  for (std::size_t c = 1; c < columns.size(); ++c) p.fillRect(QRectF(lefts[c], rect.top() + 4, 1, RowHeight - 8), ChromeLine);
}

void MockWindow::Field(const QRectF& row, const QString& label, const QString& value) {
  QPainter& p = slide_.Painter();
  // A row 200 wide gives the label 90 and the box 110. The box is inset by 1 above and below, so
  // it has the same centre as the row and both texts share a baseline.
  const double labelWidth = row.width() * 0.45;
  slide_.Line(row.left(), Baseline(row, sizes::Ui), labelWidth - 6, label, {sizes::Ui, false, colours::InkSoft});
  const QRectF box(row.left() + labelWidth, row.top() + 1, row.width() - labelWidth, row.height() - 2);
  p.save();
  p.setPen(QPen(ChromeLine, 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 3, 3);
  p.restore();
  slide_.Line(box.left() + 6, Baseline(box, sizes::Ui), box.width() - 12, value, {sizes::Ui, false, colours::Ink});
}

void MockWindow::Button(const QRectF& rect, const QString& text, bool primary) {
  QPainter& p = slide_.Painter();
  QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
  fill.setColorAt(0, primary ? colours::Teal.lighter(112) : QColor(0xFA, 0xFB, 0xFB));
  fill.setColorAt(1, primary ? colours::Teal.darker(110) : QColor(0xE2, 0xE8, 0xE6));
  p.save();
  p.setPen(QPen(primary ? colours::Teal.darker(125) : ChromeLine, 1));
  p.setBrush(fill);
  p.drawRoundedRect(rect, 4, 4);
  p.restore();
  slide_.Line(rect.left() + 4, Baseline(rect, sizes::Ui, true), rect.width() - 8, text,
              {sizes::Ui, true, primary ? QColor(Qt::white) : colours::Ink, Qt::AlignHCenter});
}

} // namespace slidegen
