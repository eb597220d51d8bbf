/*
 * Paints one greenhouse picture into a rectangle of a slide, from back to front: sky, sun, hills,
 * ground, glasshouse and tank. Positions are fractions of the area, so the picture stretches with
 * it, and later shapes cover earlier ones, which makes the drawing order matter. Two nested
 * painter saves hold the clips: the outer one keeps the picture within rounded corners, the inner
 * one keeps crops and glass within the house outline.
 */
#include "Illustrations.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

namespace slidegen {

void GreenhouseScene(SlidePainter& slide, const QRectF& area) {
  slide.RequireInside(area, "scene");
  QPainter& p = slide.Painter();
  const double w = area.width(), h = area.height();
  // Maps fractions to slide coordinates: in an area of 400 by 200 at the origin, at(0.83, 0.24) is
  // (332, 48). Radii take w for both axes instead, so circles stay round whatever the shape of the
  // area.
  auto at = [&](double fx, double fy) { return QPointF(area.left() + fx * w, area.top() + fy * h); };

  p.save();
  QPainterPath clip;
  clip.addRoundedRect(area, 14, 14);
  p.setClipPath(clip);

  QLinearGradient sky(area.topLeft(), area.bottomLeft());
  sky.setColorAt(0, QColor(0x6F, 0xAE, 0xDB));
  sky.setColorAt(0.65, QColor(0xDD, 0xF0, 0xF6));
  p.fillRect(area, sky);

  const QPointF sun = at(0.83, 0.24);
  // A halo of a few flat rings rather than a smooth glow, which would spend the palette.
  p.setPen(Qt::NoPen);
  // The larger ring comes first, with radius 0.07 w and then 0.05 w. Where they overlap the
  // translucent colour is laid twice, so the halo is stronger near the sun.
  for (int ring = 2; ring >= 1; --ring) {
    p.setBrush(QColor(255, 246, 205, 55));
    p.drawEllipse(sun, w * (0.03 + 0.02 * ring), w * (0.03 + 0.02 * ring));
  }
  p.setBrush(QColor(0xFF, 0xD4, 0x66));
  p.drawEllipse(sun, w * 0.03, w * 0.03);

  QPainterPath far;
  far.moveTo(at(0, 0.62));
  far.cubicTo(at(0.2, 0.48), at(0.35, 0.5), at(0.5, 0.58));
  far.cubicTo(at(0.65, 0.5), at(0.85, 0.46), at(1, 0.56));
  // The hills are filled down to the bottom edge, so the ground, whose top edge lies between 0.71
  // and 0.74, overlaps them and no sky shows between.
  far.lineTo(at(1, 1));
  far.lineTo(at(0, 1));
  far.closeSubpath();
  QLinearGradient farFill(at(0, 0.46), at(0, 0.8));
  farFill.setColorAt(0, QColor(0xA6, 0xCF, 0x93));
  farFill.setColorAt(1, QColor(0x7F, 0xB4, 0x6E));
  p.setBrush(farFill);
  p.drawPath(far);

  QPainterPath ground;
  ground.moveTo(at(0, 0.74));
  ground.cubicTo(at(0.3, 0.7), at(0.7, 0.7), at(1, 0.74));
  ground.lineTo(at(1, 1));
  ground.lineTo(at(0, 1));
  ground.closeSubpath();
  QLinearGradient groundFill(at(0, 0.7), at(0, 1));
  groundFill.setColorAt(0, QColor(0x6C, 0xA8, 0x58));
  groundFill.setColorAt(1, QColor(0x3F, 0x7C, 0x3A));
  p.setBrush(groundFill);
  p.drawPath(ground);

  // The glasshouse: spans with a ridge each, seen from the long side.
  const int spans = 7;
  const double left = 0.1, right = 0.74, base = 0.82, eaves = 0.52, ridge = 0.43;
  const double span = (right - left) / spans;
  QPainterPath house;
  house.moveTo(at(left, base));
  house.lineTo(at(left, eaves));
  // A span is 0.64 / 7, about 0.0914, so the first ridge is at 0.146 and the first valley at
  // 0.191. The last pass ends at the right eaves.
  for (int i = 0; i < spans; ++i) {
    house.lineTo(at(left + (i + 0.5) * span, ridge));
    house.lineTo(at(left + (i + 1) * span, eaves));
  }
  house.lineTo(at(right, base));
  house.closeSubpath();

  // Crops first, then the glass over them.
  p.save();
  // Intersecting keeps the rounded corners in force; replacing the clip would lose them.
  p.setClipPath(house, Qt::IntersectClip);
  QLinearGradient inside(at(0, ridge), at(0, base));
  inside.setColorAt(0, QColor(0xE6, 0xF4, 0xEC));
  inside.setColorAt(1, QColor(0xB8, 0xD9, 0xB9));
  p.fillRect(QRectF(at(left, ridge), at(right, base)), inside);
  // Rows of tall crops seen end-on, each with a few ripe fruit.
  int plant = 0;
  // Plants stand 0.0135 apart and are 0.011 wide, which leaves thin gaps. Tops cycle through 0.60,
  // 0.62 and 0.64, and even-numbered plants get a fruit: plant 2 has its top at 0.64 and its fruit
  // at 0.76.
  for (double x = left + 0.008; x < right; x += 0.0135, ++plant) {
    const double top = 0.6 + 0.02 * ((plant * 7) % 3);
    QLinearGradient foliage(at(x, top), at(x, base));
    foliage.setColorAt(0, QColor(0x5C, 0xA6, 0x4A));
    foliage.setColorAt(1, QColor(0x2F, 0x6E, 0x33));
    p.setBrush(foliage);
    p.drawRoundedRect(QRectF(at(x - 0.0055, top), at(x + 0.0055, base)), w * 0.005, w * 0.005);
    if (plant % 2 == 0) {
      p.setBrush(QColor(0xD8, 0x45, 0x2E));
      p.drawEllipse(at(x + 0.002, top + 0.06 + 0.03 * (plant % 3)), w * 0.0035, w * 0.0035);
    }
  }
  QLinearGradient glass(at(0, ridge), at(0, base));
  glass.setColorAt(0, QColor(235, 248, 252, 150));
  glass.setColorAt(1, QColor(200, 232, 236, 70));
  p.fillPath(house, glass);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 5; ++i) {
    QPolygonF glint;
    const double x = left + 0.04 + i * 0.13;
    // The slanted bands reach above the eaves, and the last one ends at 0.78, past the right wall
    // at 0.74; the house clip trims them.
    glint << at(x, base) << at(x + 0.05, base) << at(x + 0.12, eaves - 0.06) << at(x + 0.07, eaves - 0.06);
    p.setBrush(QColor(255, 255, 255, 34));
    p.drawPolygon(glint);
  }
  // Drops the house clip before the outline is stroked, as it would cut away the outer half of the
  // line.
  p.restore();

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 235), 1.6));
  p.drawPath(house);
  for (int i = 1; i < spans * 2; ++i) {
    const double x = left + i * span / 2;
    p.drawLine(at(x, i % 2 ? base : eaves), at(x, base));
  }
  p.setPen(QPen(QColor(255, 255, 255, 170), 1));
  for (int i = 1; i < spans * 2; ++i) {
    const double x = left + i * span / 2;
    if (i % 2) p.drawLine(at(x, eaves + 0.01), at(x, base));
  }
  p.drawLine(at(left, eaves + 0.12), at(right, eaves + 0.12));
  // The low wall the glass stands on.
  QLinearGradient wall(at(0, base - 0.035), at(0, base));
  wall.setColorAt(0, QColor(0xD5, 0xD9, 0xD6));
  wall.setColorAt(1, QColor(0xA9, 0xB0, 0xAC));
  p.setPen(Qt::NoPen);
  p.setBrush(wall);
  p.drawRect(QRectF(at(left, base - 0.035), at(right, base)));

  // Heat buffer tank beside the house.
  const QRectF tank(at(0.79, 0.55), at(0.87, 0.83));
  QLinearGradient metal(tank.topLeft(), tank.topRight());
  metal.setColorAt(0, QColor(0x9B, 0xA8, 0xAE));
  metal.setColorAt(0.45, QColor(0xE9, 0xEE, 0xF0));
  metal.setColorAt(1, QColor(0x86, 0x94, 0x9B));
  p.setPen(Qt::NoPen);
  p.setBrush(metal);
  p.drawRoundedRect(tank, 6, 6);
  p.setBrush(colours::Amber);
  p.drawRect(QRectF(tank.left(), tank.top() + tank.height() * 0.3, tank.width(), tank.height() * 0.08));
  p.restore();
}

} // namespace slidegen
