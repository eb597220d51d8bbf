#pragma once
// Small line icons for the modules and themes of the product, drawn into any square.

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace slidegen {

enum class Icon {
  Greenhouse, // the product mark
  Climate,    // thermometer
  Planner,    // calendar
  Irrigation, // drop
  Harvest,    // crate with fruit
  Energy,     // lightning
  Reports,    // page with bars
  Light,      // lamp with rays
  Dashboard,  // tiles
  Speed,      // gauge
  Grower,     // person
  Adviser,    // person with a clipboard
  Group,      // three people
  Sensor,     // hub with waves
  Weather,    // sun behind a cloud
  Scanner,    // bar code
  Check,      // tick in a circle
  Globe,
  Mail,
};

void DrawIcon(QPainter& painter, Icon icon, const QRectF& square, const QColor& colour);

// The icon white on a filled circle of colour, as the cards and lists show them.
void DrawBadge(QPainter& painter, Icon icon, const QRectF& square, const QColor& colour);

} // namespace slidegen
