/*
 * Paints small pictograms in one colour, alone or in white on a shaded disc. DrawIcon moves and
 * scales the painter so that the shapes can be given in grid units, then runs the case for the
 * icon, which strokes or fills by switching pen and brush. The disc form hands its inner square to
 * the same routine. The painter's state is restored after the switch, so a case has to leave by
 * break and not by return.
 */
#include "Icons.h"

#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

namespace slidegen {

namespace {

// The icons are drawn on a 24 x 24 grid and scaled into the square.
void Person(QPainter& p, double cx, double top, double scale) {
  // Draws with the pen and brush the caller has set. At scale 1 the head ends 6.4 below top and
  // the curve of the shoulders peaks at about 10.1, which leaves a gap for the neck; the open body
  // ends at 15.
  p.drawEllipse(QPointF(cx, top + 3.2 * scale), 3.2 * scale, 3.2 * scale);
  QPainterPath body;
  body.moveTo(cx - 6.5 * scale, top + 15 * scale);
  body.cubicTo(cx - 6.5 * scale, top + 8.5 * scale, cx + 6.5 * scale, top + 8.5 * scale, cx + 6.5 * scale,
               top + 15 * scale);
  p.drawPath(body);
}

} // namespace

void DrawIcon(QPainter& painter, Icon icon, const QRectF& square, const QColor& colour) {
  painter.save();
  painter.translate(square.topLeft());
  // The shorter side sets the scale, so shapes are not distorted: 48 x 60 gives 2, with the
  // drawing at the upper left. Pen widths scale too, and 1.9 becomes 3.8.
  const double s = std::min(square.width(), square.height()) / 24.0;
  painter.scale(s, s);
  QPen pen(colour, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Filled shapes go without a pen, which would otherwise widen them by 0.95 on every side. The
  // setting lasts until outline() is called, so the order of calls within a case matters.
  auto solid = [&] {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
  };
  auto outline = [&] {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
  };

  switch (icon) {
    case Icon::Greenhouse: {
      QPolygonF house;
      house << QPointF(2, 22) << QPointF(2, 10) << QPointF(7, 4) << QPointF(12, 10) << QPointF(17, 4) << QPointF(22, 10)
            << QPointF(22, 22);
      painter.drawPolygon(house);
      painter.drawLine(QPointF(12, 10), QPointF(12, 22));
      QPainterPath leaf;
      leaf.moveTo(7, 20);
      leaf.cubicTo(6, 15, 9, 12.5, 10, 12.5);
      leaf.cubicTo(10.5, 16, 9.5, 19, 7, 20);
      solid();
      painter.drawPath(leaf);
      QPainterPath leaf2;
      leaf2.moveTo(17, 20);
      leaf2.cubicTo(15, 17, 15.5, 14, 19, 13);
      leaf2.cubicTo(19.5, 16, 19, 19, 17, 20);
      painter.drawPath(leaf2);
      break;
    }
    case Icon::Climate: {
      QPainterPath tube;
      tube.addRoundedRect(QRectF(9.5, 2, 5, 14), 2.5, 2.5);
      painter.drawPath(tube);
      painter.drawEllipse(QPointF(12, 18), 4, 4);
      solid();
      painter.drawEllipse(QPointF(12, 18), 2.2, 2.2);
      // The filled column runs down to 17, past the top of the bulb's filling at 15.8, so the two
      // join.
      painter.drawRect(QRectF(11.2, 8, 1.6, 9));
      outline();
      painter.drawLine(QPointF(17, 5), QPointF(20, 5));
      painter.drawLine(QPointF(17, 9), QPointF(20, 9));
      painter.drawLine(QPointF(17, 13), QPointF(20, 13));
      break;
    }
    case Icon::Planner: {
      painter.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
      painter.drawLine(QPointF(3, 10), QPointF(21, 10));
      painter.drawLine(QPointF(8, 3), QPointF(8, 7));
      painter.drawLine(QPointF(16, 3), QPointF(16, 7));
      solid();
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) painter.drawRect(QRectF(6 + col * 4.6, 12.5 + row * 4, 2.6, 2.4));
      break;
    }
    case Icon::Irrigation: {
      QPainterPath drop;
      drop.moveTo(12, 2.5);
      drop.cubicTo(16, 8, 19, 11.5, 19, 15);
      drop.cubicTo(19, 19, 16, 21.5, 12, 21.5);
      drop.cubicTo(8, 21.5, 5, 19, 5, 15);
      drop.cubicTo(5, 11.5, 8, 8, 12, 2.5);
      painter.drawPath(drop);
      // Arc angles are sixteenths of a degree, counter-clockwise from three o'clock. From 200 over
      // 70 degrees ends at 270, the bottom, so this is a highlight at the lower left of the drop.
      painter.drawArc(QRectF(8, 12, 8, 7), 200 * 16, 70 * 16);
      break;
    }
    case Icon::Harvest: {
      solid();
      painter.drawEllipse(QPointF(8.5, 8.5), 3.6, 3.4);
      painter.drawEllipse(QPointF(15.5, 8.5), 3.6, 3.4);
      painter.drawEllipse(QPointF(12, 5.5), 3.2, 3.0);
      outline();
      QPolygonF crate;
      crate << QPointF(3, 11) << QPointF(21, 11) << QPointF(19, 21) << QPointF(5, 21);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolygon(crate);
      // The sloping sides are at x = 4 and 20 at this height, halfway down the crate; the slat
      // stops 0.2 short of them.
      painter.drawLine(QPointF(4.2, 16), QPointF(19.8, 16));
      break;
    }
    case Icon::Energy: {
      QPolygonF bolt;
      bolt << QPointF(14, 2) << QPointF(5, 13.5) << QPointF(11, 13.5) << QPointF(9.5, 22) << QPointF(19, 10)
           << QPointF(13, 10);
      solid();
      painter.drawPolygon(bolt);
      break;
    }
    case Icon::Reports: {
      QPolygonF page;
      page << QPointF(5, 2) << QPointF(15, 2) << QPointF(19, 6) << QPointF(19, 22) << QPointF(5, 22);
      painter.drawPolygon(page);
      solid();
      // Top and height add up to 19 in all three bars, which keeps them on one base line.
      painter.drawRect(QRectF(8, 14, 2.2, 5));
      painter.drawRect(QRectF(11, 10, 2.2, 9));
      painter.drawRect(QRectF(14, 12, 2.2, 7));
      break;
    }
    case Icon::Light: {
      painter.drawLine(QPointF(4, 5), QPointF(20, 5));
      QPainterPath lamp;
      lamp.moveTo(6, 5);
      lamp.lineTo(8, 10);
      lamp.lineTo(16, 10);
      lamp.lineTo(18, 5);
      solid();
      painter.drawPath(lamp);
      outline();
      painter.drawLine(QPointF(12, 13), QPointF(12, 21));
      painter.drawLine(QPointF(8, 12.5), QPointF(5, 19));
      painter.drawLine(QPointF(16, 12.5), QPointF(19, 19));
      break;
    }
    case Icon::Dashboard: {
      solid();
      painter.drawRoundedRect(QRectF(3, 3, 8, 8), 1.5, 1.5);
      painter.drawRoundedRect(QRectF(13, 3, 8, 5), 1.5, 1.5);
      painter.drawRoundedRect(QRectF(13, 10, 8, 11), 1.5, 1.5);
      painter.drawRoundedRect(QRectF(3, 13, 8, 8), 1.5, 1.5);
      break;
    }
    case Icon::Speed: {
      // The rectangle is centred on (12, 14.5), the hub of the needle. Only its upper half is
      // drawn, so the arc ends at the height of the two side marks.
      painter.drawArc(QRectF(2.5, 5, 19, 19), 0, 180 * 16);
      painter.drawLine(QPointF(2.5, 14.5), QPointF(5, 14.5));
      painter.drawLine(QPointF(19, 14.5), QPointF(21.5, 14.5));
      painter.drawLine(QPointF(12, 5), QPointF(12, 7.5));
      painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(12, 14.5), QPointF(17.5, 8.5));
      solid();
      painter.drawEllipse(QPointF(12, 14.5), 2, 2);
      break;
    }
    case Icon::Grower: {
      Person(painter, 12, 4, 1.05);
      painter.drawLine(QPointF(19, 21), QPointF(19, 14));
      painter.drawLine(QPointF(17, 14), QPointF(21, 14));
      break;
    }
    case Icon::Adviser: {
      Person(painter, 10, 4, 1.0);
      painter.drawRoundedRect(QRectF(15.5, 11, 6, 9), 1, 1);
      painter.drawLine(QPointF(17, 14.5), QPointF(20, 14.5));
      painter.drawLine(QPointF(17, 17), QPointF(20, 17));
      break;
    }
    case Icon::Group: {
      Person(painter, 12, 5, 0.95);
      painter.save();
      painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
      painter.drawEllipse(QPointF(4.5, 9), 2.2, 2.2);
      painter.drawEllipse(QPointF(19.5, 9), 2.2, 2.2);
      // Only the outer quarter of each companion's shoulders is drawn, upper left here and upper
      // right below, so that the arcs stay clear of the middle figure.
      painter.drawArc(QRectF(0.8, 12.5, 7.4, 9), 90 * 16, 90 * 16);
      painter.drawArc(QRectF(15.8, 12.5, 7.4, 9), 0, 90 * 16);
      painter.restore();
      break;
    }
    case Icon::Sensor: {
      solid();
      painter.drawRoundedRect(QRectF(8, 13, 8, 8), 1.5, 1.5);
      outline();
      painter.drawLine(QPointF(12, 13), QPointF(12, 9));
      // Both arcs have their centre at (12, 9), the tip of the mast, with radii of 5 and 8.5. They
      // run from 40 to 140 degrees, evenly about the vertical.
      painter.drawArc(QRectF(7, 4, 10, 10), 40 * 16, 100 * 16);
      painter.drawArc(QRectF(3.5, 0.5, 17, 17), 40 * 16, 100 * 16);
      break;
    }
    case Icon::Weather: {
      painter.drawEllipse(QPointF(9, 9), 4, 4);
      for (int i = 0; i < 8; ++i) {
        // Rays stand 45 degrees apart. The sine is subtracted because y grows downwards: i = 2
        // runs straight up from (9, 3) to (9, 1.2).
        const double a = i * std::numbers::pi / 4;
        if (i == 0 || i == 7) continue; // hidden behind the cloud
        painter.drawLine(QPointF(9 + 6 * std::cos(a), 9 - 6 * std::sin(a)), QPointF(9 + 7.8 * std::cos(a), 9 - 7.8 * std::sin(a)));
      }
      QPainterPath cloud;
      cloud.moveTo(8, 21);
      cloud.cubicTo(4, 21, 4, 15.5, 8.5, 15.5);
      cloud.cubicTo(9.5, 11.5, 16, 11, 17, 15);
      cloud.cubicTo(21.5, 14.5, 22, 21, 18, 21);
      cloud.closeSubpath();
      solid();
      painter.drawPath(cloud);
      break;
    }
    case Icon::Scanner: {
      solid();
      // Pairs of left edge and width. The last bar ends at 22, so the scan line, from 1.5 to 22.5,
      // stands out on both sides.
      const double bars[][2] = {{3, 1.5}, {5.5, 1}, {7.5, 2.5}, {11, 1}, {13, 1.5}, {15.5, 2.5}, {19, 1}, {20.5, 1.5}};
      for (const auto& b : bars) painter.drawRect(QRectF(b[0], 5, b[1], 14));
      outline();
      painter.setPen(QPen(colour, 1.2));
      painter.drawLine(QPointF(1.5, 12), QPointF(22.5, 12));
      break;
    }
    case Icon::Check: {
      painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygonF tick;
      tick << QPointF(7.5, 12.5) << QPointF(10.8, 15.8) << QPointF(16.8, 8.8);
      painter.drawPolyline(tick);
      break;
    }
    case Icon::Globe: {
      painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      painter.drawEllipse(QRectF(7.5, 2.5, 9, 19));
      painter.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
      // The parallels are parts of two ellipses centred above and below the middle. The first
      // reaches down to y = 10 and the second up to 14, so both curve towards the equator at 12.
      painter.drawArc(QRectF(4, -1, 16, 11), 200 * 16, 140 * 16);
      painter.drawArc(QRectF(4, 14, 16, 11), 20 * 16, 140 * 16);
      break;
    }
    case Icon::Mail: {
      painter.drawRoundedRect(QRectF(2.5, 5, 19, 14), 1.5, 1.5);
      QPolygonF flap;
      flap << QPointF(3, 6) << QPointF(12, 13) << QPointF(21, 6);
      painter.drawPolyline(flap);
      break;
    }
  }
  painter.restore();
}

void DrawBadge(QPainter& painter, Icon icon, const QRectF& square, const QColor& colour) {
  painter.save();
  QLinearGradient fill(square.topLeft(), square.bottomRight());
  fill.setColorAt(0, colour.lighter(118));
  fill.setColorAt(1, colour.darker(112));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(square);
  painter.restore();
  // An inset of 22 % on each side leaves 56 % for the icon: a disc 50 wide gets an inset of 11 and
  // an icon of 28. The width sets the vertical inset too, so the rectangle should be square.
  const double inset = square.width() * 0.22;
  DrawIcon(painter, icon, square.adjusted(inset, inset, -inset, -inset), Qt::white);
}

} // namespace slidegen
