/*
 * Draws the pages, text and shapes of a slide with QPainter and refuses whatever does not fit.
 * Text passes through Parse, which splits it into words and bold runs, and Wrap, which breaks
 * these into lines; Text then draws them, while TextHeight only measures. Page or DarkPage comes
 * first, since each paints over the whole picture and sets the body area. Errors leave through
 * Fail as a LayoutError that carries the slide number.
 */
#include "SlidePainter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

#include "Icons.h"

namespace slidegen {

namespace {

constexpr double Margin = 40;
constexpr double BandHeight = 80;
constexpr double StripeHeight = 4;
constexpr double FooterHeight = 34;

// A run of characters in one weight. A word with a bold switch inside becomes several of these,
// tied together by joinsNext.
struct Word {
  QString text;
  bool bold = false;
  bool joinsNext = false; // a bold switch inside a word: the next run follows without a space
};

struct WrappedLine {
  std::vector<Word> words;
  double width = 0;
};

struct Wrapped {
  std::vector<WrappedLine> lines;
  double pitch = 0;      // baseline to baseline
  double ascent = 0;
  double lineHeight = 0; // ascent plus descent
  // The pitch counts only between baselines, so line spacing adds nothing below the last line. The
  // empty case is handled first because size() - 1 would wrap around.
  double Height() const { return lines.empty() ? 0 : (lines.size() - 1) * pitch + lineHeight; }
};

// Paragraphs of words; "**" switches bold on and off and may stand inside a word.
std::vector<std::vector<Word>> Parse(const QString& text) {
  std::vector<std::vector<Word>> paragraphs(1);
  bool bold = false;
  Word current;
  // Ends the current word at a space, a line break or the end of the text. Empty words are
  // dropped, so several spaces in a row count as one.
  auto endWord = [&] {
    if (!current.text.isEmpty()) paragraphs.back().push_back(current);
    current = Word{{}, bold};
  };
  current.bold = bold;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'*' && i + 1 < text.size() && text[i + 1] == u'*') {
      // A bold switch in the middle of a word splits it into runs that are drawn without a gap.
      if (!current.text.isEmpty()) {
        // The character after the switch decides: in "CO**2**" the 2 follows directly and the runs
        // join, while in "**CO** 2" a space follows and they stay apart. The end of the text
        // counts as a space.
        const QChar after = i + 2 < text.size() ? text[i + 2] : QChar(u' ');
        current.joinsNext = after != u' ' && after != u'\n';
        paragraphs.back().push_back(current);
      }
      bold = !bold;
      current = Word{{}, bold};
      // Skips the second asterisk, so that it is not read as the start of another switch.
      ++i;
    } else if (c == u' ') {
      endWord();
    } else if (c == u'\n') {
      endWord();
      // Two line breaks in a row leave an empty paragraph, which Wrap turns into a blank line.
      paragraphs.emplace_back();
    } else {
      current.text.append(c);
    }
  }
  endWord();
  if (bold) throw LayoutError("unbalanced ** in \"" + text.toStdString() + "\"");
  return paragraphs;
}

// Greedy line breaking with the same fonts and advances that Text draws with, so the measured
// widths hold when drawing. It does not know the slide, so its callers catch the LayoutError and
// pass it to Fail.
Wrapped Wrap(const QString& text, double width, const TextStyle& style) {
  const QFont regular = SlideFont(style.size, style.bold);
  const QFont bold = SlideFont(style.size, true);
  const QFontMetricsF regularMetrics(regular), boldMetrics(bold);
  // Spaces have the regular width even beside bold words. Text uses the same value; a different
  // one there would shift right-aligned and centred lines.
  const double space = regularMetrics.horizontalAdvance(u' ');
  auto advance = [&](const Word& w) {
    return (w.bold ? boldMetrics : regularMetrics).horizontalAdvance(w.text);
  };

  Wrapped out;
  out.ascent = regularMetrics.ascent();
  out.lineHeight = regularMetrics.ascent() + regularMetrics.descent();
  out.pitch = regularMetrics.height() * style.spacing;
  for (const std::vector<Word>& paragraph : Parse(text)) {
    WrappedLine line;
    // Words joined by a bold switch move to the next line together.
    for (std::size_t i = 0; i < paragraph.size();) {
      // Collects runs up to the last one joined to its neighbour and treats them as a unit. The
      // bound is needed as well as joinsNext: in "a****" the only run is marked as joined although
      // nothing follows it.
      std::size_t end = i;
      double groupWidth = advance(paragraph[end]);
      while (paragraph[end].joinsNext && end + 1 < paragraph.size()) groupWidth += advance(paragraph[++end]);
      if (groupWidth > width + 0.01)
        throw LayoutError("\"" + paragraph[i].text.toStdString() + "\" is wider than its box");
      // A space is counted only between groups, not at the start of a line. With a width of 100, a
      // space of 5 and words of 60 and 50, the second would need 115 and moves down.
      const double needed = line.words.empty() ? groupWidth : line.width + space + groupWidth;
      if (needed > width + 0.01) {
        out.lines.push_back(std::move(line));
        line = {};
        // The index stays put, so the same group is tried again on an empty line. It fits there,
        // because its own width was checked above, and so the loop always gets on.
        continue; // the group starts the next line
      }
      line.width = needed;
      for (std::size_t k = i; k <= end; ++k) line.words.push_back(paragraph[k]);
      i = end + 1;
    }
    // Also reached for an empty paragraph, so empty text still has the height of one line.
    out.lines.push_back(std::move(line));
  }
  return out;
}

} // namespace

// The single source of fonts for measuring and drawing. Sizes are in pixels, not points, so the
// result does not depend on the resolution the platform reports.
QFont SlideFont(int pixelSize, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting); // the same shapes whatever the platform's default
  font.setKerning(true);
  return font;
}

// The painter works on the caller's image, which must outlive this object. Until Page or DarkPage
// is called, the body is the whole picture.
SlidePainter::SlidePainter(QImage& image, const SlidePlace& place)
    : image_(image), place_(place), painter_(&image),
      body_(0, 0, image.width(), image.height()), footerTop_(image.height() - FooterHeight) {
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::TextAntialiasing);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
  // Slides drawn in another face would not match the committed pictures.
  const QFontInfo info(SlideFont(sizes::Body));
  if (info.family() != QStringLiteral("Liberation Sans"))
    Fail("the font Liberation Sans is not installed (got " + info.family().toStdString() + ")");
}

// Always throws. Callers rely on this: TextHeight has no return after it, and Line and Text must
// not go on to draw.
void SlidePainter::Fail(const std::string& message) const {
  throw LayoutError("slide " + std::to_string(place_.number) + ": " + message);
}

void SlidePainter::Paper() {
  QLinearGradient paper(0, 0, 0, Height());
  paper.setColorAt(0, colours::PaperTop);
  paper.setColorAt(1, colours::PaperBottom);
  painter_.fillRect(QRectF(0, 0, Width(), Height()), paper);
}

// The paper covers the whole picture, so it has to be painted before the band and footer. On 800 x
// 600 the body starts at 80 + 4 + 22 = 106 and ends 16 above the footer line at 566, which makes
// it 720 x 444 at 40,106.
void SlidePainter::Page(const QString& title, const QString& subtitle) {
  Paper();
  Band(title, subtitle);
  Footer(false);
  const double top = BandHeight + StripeHeight + 22;
  body_ = QRectF(Margin, top, Width() - 2 * Margin, footerTop_ - 16 - top);
}

void SlidePainter::DarkPage() {
  QLinearGradient ground(0, 0, Width() * 0.4, Height());
  ground.setColorAt(0, colours::BandDark);
  ground.setColorAt(1, QColor(0x1B, 0x70, 0x60));
  painter_.fillRect(QRectF(0, 0, Width(), Height()), ground);
  // One-way gradients only: a glow across them would give thousands of colours of a few
  // pixels each, which the histogram reduction turns into blotches.
  Footer(true);
  // Without a band the body begins at the margin: 720 x 510 at 40,40 on an 800 x 600 slide.
  body_ = QRectF(Margin, Margin, Width() - 2 * Margin, footerTop_ - 16 - Margin);
}

void SlidePainter::Band(const QString& title, const QString& subtitle) {
  QLinearGradient band(0, 0, Width(), 0);
  band.setColorAt(0, colours::BandDark);
  band.setColorAt(1, colours::BandLight);
  painter_.fillRect(QRectF(0, 0, Width(), BandHeight), band);

  // A faint roof line of glass spans towards the right end, the motif of the product mark.
  painter_.save();
  // On a slide 766 wide the roof runs from about 345 to 777, past the right edge. Save and restore
  // keep the clip, pen and brush away from what is drawn next.
  painter_.setClipRect(QRectF(0, 0, Width(), BandHeight));
  QPolygonF roof;
  // Thirteen points 36 pixels apart, alternating between heights 68 and 50, give six peaks.
  for (int i = 0; i <= 12; ++i) roof << QPointF(Width() * 0.45 + i * 36, i % 2 ? 50 : 68);
  QPolygonF glass = roof;
  // Two corners on the band's lower edge close the zigzag into an area for the fill, while the
  // line above it is drawn without them.
  glass << QPointF(roof.back().x(), BandHeight) << QPointF(roof.front().x(), BandHeight);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(QColor(255, 255, 255, 14));
  painter_.drawPolygon(glass);
  painter_.setPen(QPen(QColor(255, 255, 255, 40), 1.2));
  painter_.drawPolyline(roof);
  painter_.restore();

  QLinearGradient stripe(0, 0, Width(), 0);
  stripe.setColorAt(0, colours::Amber);
  stripe.setColorAt(1, colours::Amber.lighter(125));
  painter_.fillRect(QRectF(0, BandHeight, Width(), StripeHeight), stripe);

  const double markWidth = 150;
  Mark(QPointF(Width() - Margin, 0), false);
  // Keeps the title clear of the mark at the right: on a slide 800 wide, 800 - 80 - 150 - 16 = 554
  // pixels. The 150 is a fixed reserve, not measured from the mark, so a larger mark needs a
  // larger value here.
  const double titleWidth = Width() - 2 * Margin - markWidth - 16;
  const TextStyle titleStyle{sizes::Title, true, Qt::white};
  const QFontMetricsF titleMetrics(SlideFont(sizes::Title, true));
  if (subtitle.isEmpty()) {
    // Half of ascent minus descent below the middle centres the text: with 20 and 5 around 40 the
    // baseline is 47.5 and the text spans 27.5 to 52.5. Mark, HeadedCard and Marker place their
    // text the same way.
    Line(Margin, BandHeight / 2 + (titleMetrics.ascent() - titleMetrics.descent()) / 2, titleWidth, title, titleStyle);
  } else {
    Line(Margin, 40, titleWidth, title, titleStyle);
    Line(Margin, 65, titleWidth, subtitle, {sizes::Subtitle, false, colours::Mint});
  }
}

// Laid out leftwards from the given corner and centred on the height of a band, even where no band
// is drawn.
void SlidePainter::Mark(QPointF topRight, bool onDark) {
  const QColor colour = onDark ? colours::Mint : QColor(255, 255, 255, 235);
  const QFont font = SlideFont(15, true);
  QFont spaced = font;
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
  const QFontMetricsF metrics(spaced);
  const QString word = QStringLiteral("VELMORA");
  // Letter spacing is added after every letter, the last included. Taking it off once makes the
  // visible word end exactly at the right edge.
  const double wordWidth = metrics.horizontalAdvance(word) - 2.5;
  const double glyph = 30;
  const double left = topRight.x() - wordWidth - glyph - 8;
  const double middle = topRight.y() + BandHeight / 2;
  DrawIcon(painter_, Icon::Greenhouse, QRectF(left, middle - glyph / 2 - 2, glyph, glyph), colour);
  painter_.setFont(spaced);
  painter_.setPen(colour);
  painter_.drawText(QPointF(left + glyph + 8, middle + (metrics.ascent() - metrics.descent()) / 2), word);
}

// Page and DarkPage both call this after painting the ground. The two texts go through Line, so a
// deck name too long for its half stops the slide with an error.
void SlidePainter::Footer(bool onDark) {
  const double baseline = Height() - 12;
  const QColor text = onDark ? colours::Mint : colours::InkSoft;
  if (onDark) {
    painter_.fillRect(QRectF(Margin, footerTop_, Width() - 2 * Margin, 1), QColor(255, 255, 255, 60));
  } else {
    painter_.fillRect(QRectF(Margin, footerTop_, Width() - 2 * Margin, 1), colours::Rule);
  }
  const TextStyle left{sizes::Footer, false, text};
  Line(Margin, baseline, Width() / 2, QStringLiteral("Aldenmoor Software"), left);
  const QString right = place_.deck + QStringLiteral("   ") + QString::number(place_.index) + QStringLiteral(" / ") +
                        QString::number(place_.deckSize);
  TextStyle rightStyle{sizes::Footer, false, text, Qt::AlignRight};
  // The box starts at the middle and ends at the right margin; on a slide 800 wide it runs from
  // 400 to 760.
  Line(Width() / 2, baseline, Width() / 2 - Margin, right, rightStyle);
}

double SlidePainter::Advance(const QString& text, int size, bool bold) const {
  return QFontMetricsF(SlideFont(size, bold)).horizontalAdvance(text);
}

// Draws a single line as it stands: unlike Text it neither wraps nor reads "**" as a bold switch.
// The vertical position is the baseline, not the top.
void SlidePainter::Line(double x, double baseline, double width, const QString& text, const TextStyle& style) {
  const QFont font = SlideFont(style.size, style.bold);
  const double advance = QFontMetricsF(font).horizontalAdvance(text);
  // The 0.01 absorbs rounding in the font metrics. The message rounds the need up and the space
  // down, so an advance of 100.3 in 100 pixels reads as 101 against 100.
  if (advance > width + 0.01)
    Fail("\"" + text.toStdString() + "\" needs " + std::to_string(static_cast<int>(std::ceil(advance))) +
         " px but has " + std::to_string(static_cast<int>(width)));
  double left = x;
  // In a box from 400 with width 360, a text 100 wide starts at 660 when right-aligned and at 530
  // when centred.
  if (style.align & Qt::AlignRight) left = x + width - advance;
  else if (style.align & Qt::AlignHCenter) left = x + (width - advance) / 2;
  painter_.setFont(font);
  painter_.setPen(style.colour);
  painter_.drawText(QPointF(left, baseline), text);
}

// Wraps without drawing, so the height agrees with what Text returns for the same width and style.
// A word wider than the box fails here too.
double SlidePainter::TextHeight(double width, const QString& text, const TextStyle& style) const {
  try {
    return Wrap(text, width, style).Height();
  } catch (const LayoutError& e) {
    Fail(e.what());
  }
}

// Wraps and checks the height before it draws, so a text that does not fit leaves no partial lines
// behind. The result is the height used, not that of the box, which lets callers stack texts.
double SlidePainter::Text(const QRectF& box, const QString& text, const TextStyle& style) {
  Wrapped wrapped;
  try {
    wrapped = Wrap(text, box.width(), style);
  } catch (const LayoutError& e) {
    Fail(e.what());
  }
  if (wrapped.Height() > box.height() + 0.5)
    Fail("\"" + text.left(40).toStdString() + "...\" needs " + std::to_string(static_cast<int>(wrapped.Height())) +
         " px of height but has " + std::to_string(static_cast<int>(box.height())));
  const QFont regular = SlideFont(style.size, style.bold);
  const QFont bold = SlideFont(style.size, true);
  const QFontMetricsF regularMetrics(regular), boldMetrics(bold);
  const double space = regularMetrics.horizontalAdvance(u' ');
  painter_.setPen(style.colour);
  // drawText takes a baseline, so the first line sits one ascent below the top of the box.
  double baseline = box.top() + wrapped.ascent;
  for (const WrappedLine& line : wrapped.lines) {
    double x = box.left();
    if (style.align & Qt::AlignRight) x = box.right() - line.width;
    else if (style.align & Qt::AlignHCenter) x = box.left() + (box.width() - line.width) / 2;
    for (std::size_t i = 0; i < line.words.size(); ++i) {
      const Word& w = line.words[i];
      painter_.setFont(w.bold ? bold : regular);
      painter_.drawText(QPointF(x, baseline), w.text);
      // Repeats the sums of Wrap: each run's own advance, and a space unless the next run joins
      // it. A change to one has to be made in the other, or aligned lines drift.
      x += (w.bold ? boldMetrics : regularMetrics).horizontalAdvance(w.text);
      if (!w.joinsNext) x += space;
    }
    baseline += wrapped.pitch;
  }
  return wrapped.Height();
}

void SlidePainter::TextCentred(const QRectF& box, const QString& text, const TextStyle& style) {
  const double height = TextHeight(box.width(), text, style);
  // Text taller than the box starts at its top instead of above it, and Text below then refuses
  // it.
  const double top = box.top() + std::max(0.0, (box.height() - height) / 2);
  // The box handed on reaches from the new top to the old bottom. In a box 100 high, a text of 40
  // starts 30 down and has 70 left, so the height check still passes.
  Text(QRectF(box.left(), top, box.width(), box.bottom() - top), text, style);
}

// The gap goes between items only, so an empty list takes no height and one item just its own. At
// size 20 the text is indented by 25 and the dot has a radius of 4.
double SlidePainter::Bullets(const QRectF& box, const QStringList& items, const TextStyle& style, const QColor& bullet,
                             double gap) {
  const QFontMetricsF metrics(SlideFont(style.size, style.bold));
  const double indent = style.size * 1.25;
  const double radius = style.size * 0.2;
  const double between = metrics.height() * gap;
  double y = box.top();
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) y += between;
    // Each item gets all the height that is left, so Text reports the first one that runs over the
    // bottom.
    const QRectF itemBox(box.left() + indent, y, box.width() - indent, box.bottom() - y);
    const double used = Text(itemBox, items[i], style);
    // Half the x-height above the first baseline, so the dot is level with the small letters of
    // the item's first line.
    const double centreY = y + metrics.ascent() - metrics.xHeight() / 2;
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(bullet);
    painter_.drawEllipse(QPointF(box.left() + radius + 2, centreY), radius, radius);
    // Text may have wrapped the item onto several lines, so the next one starts after the height
    // really used.
    y += used;
  }
  return y - box.top();
}

// Only the card itself must be inside the page; its shadow reaches a few pixels beyond. An invalid
// border colour means no outline.
void SlidePainter::Card(const QRectF& rect, const QColor& top, const QColor& bottom, const QColor& border, double radius) {
  RequireInside(rect, "card");
  painter_.save();
  painter_.setPen(Qt::NoPen);
  // The shadow is three translucent shapes, the largest and faintest first: alpha 10, 16 and 22 at
  // 4.5, 3 and 1.5 pixels down. They overlap, so it darkens towards the card, which is painted
  // last and covers the middle.
  for (int i = 3; i >= 1; --i) {
    painter_.setBrush(QColor(20, 50, 45, 10 + 6 * (3 - i)));
    painter_.drawRoundedRect(rect.translated(0, 1.5 * i).adjusted(-i * 0.6, 0, i * 0.6, i * 0.4), radius + i, radius + i);
  }
  QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter_.setBrush(fill);
  painter_.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
  painter_.drawRoundedRect(rect, radius, radius);
  painter_.restore();
}

// Gives back the area left for content, so callers need not know the height of the title strip.
// With title size 20 the strip is 42 high, and a card of 200 leaves 200 - 42 - 22 = 136.
QRectF SlidePainter::HeadedCard(const QRectF& rect, const QString& title, const QColor& colour, int titleSize) {
  Card(rect, Qt::white, QColor(0xF4, 0xF8, 0xF6));
  const double strip = titleSize * 2.1;
  QPainterPath head;
  // The head is made 10 pixels too tall with all four corners rounded, then those 10 pixels are
  // cut off. That leaves round corners at the top and a straight lower edge.
  head.addRoundedRect(QRectF(rect.left(), rect.top(), rect.width(), strip + 10), 10, 10);
  QPainterPath cut;
  cut.addRect(QRectF(rect.left(), rect.top() + strip, rect.width(), 10));
  QLinearGradient fill(rect.topLeft(), rect.topRight());
  fill.setColorAt(0, colour.darker(115));
  fill.setColorAt(1, colour.lighter(112));
  painter_.save();
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(fill);
  painter_.drawPath(head.subtracted(cut));
  painter_.restore();
  const QFontMetricsF metrics(SlideFont(titleSize, true));
  Line(rect.left() + 14, rect.top() + strip / 2 + (metrics.ascent() - metrics.descent()) / 2, rect.width() - 28, title,
       {titleSize, true, Qt::white});
  return QRectF(rect.left() + 14, rect.top() + strip + 12, rect.width() - 28, rect.height() - strip - 22);
}

void SlidePainter::Arrow(QPointF from, QPointF to, const QColor& colour, double width) {
  const QPointF d = to - from;
  const double length = std::hypot(d.x(), d.y());
  // Also keeps the division below from a zero length when both points coincide.
  if (length < 1) return;
  const QPointF unit = d / length;
  const QPointF normal(-unit.y(), unit.x());
  // The head grows with the line: width 2 gives a length of 11.2, and across the base it measures
  // 1.1 times its length.
  const double head = 6 + width * 2.6;
  const QPointF base = to - unit * head;
  painter_.save();
  painter_.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
  // The shaft ends one pixel inside the head: far enough to leave no seam, and short enough that
  // its flat end does not show beside the point.
  painter_.drawLine(from, base + unit * 1.0);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(colour);
  QPolygonF tip;
  tip << to << base + normal * head * 0.55 << base - normal * head * 0.55;
  painter_.drawPolygon(tip);
  painter_.restore();
}

void SlidePainter::Marker(QPointF centre, int number, const QColor& colour, double radius) {
  painter_.save();
  painter_.setPen(QPen(Qt::white, 2));
  painter_.setBrush(colour);
  painter_.drawEllipse(centre, radius, radius);
  painter_.restore();
  // The digits scale with the circle: radius 14 gives size 16. Line gets the circle's diameter as
  // its width, so a number too wide for the circle is refused.
  const int size = static_cast<int>(radius * 1.15);
  const QFontMetricsF metrics(SlideFont(size, true));
  Line(centre.x() - radius, centre.y() + (metrics.ascent() - metrics.descent()) / 2, 2 * radius, QString::number(number),
       {size, true, Qt::white, Qt::AlignHCenter});
}

// The page ends at the footer line, not at the picture's lower edge; a rectangle that just touches
// it still passes. The title band is not excluded, so keeping clear of it is up to the caller.
void SlidePainter::RequireInside(const QRectF& rect, const char* what) const {
  const QRectF page(0, 0, Width(), footerTop_);
  if (!page.contains(rect))
    Fail(std::string(what) + " at " + std::to_string(static_cast<int>(rect.left())) + "," +
         std::to_string(static_cast<int>(rect.top())) + " size " + std::to_string(static_cast<int>(rect.width())) + "x" +
         std::to_string(static_cast<int>(rect.height())) + " leaves the page");
}

} // namespace slidegen
