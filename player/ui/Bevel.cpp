/*
 * Draws the box's edge in two passes along the widget's outermost pixels.
 */
#include "player/ui/Bevel.h"

#include <QPainter>

#include "player/ui/Look.h"

namespace PlayerUi {

TBevel::TBevel(QWidget* Parent) : QWidget(Parent) { resize(32, 32); }

void TBevel::paintEvent(QPaintEvent*) {
  QPainter P(this);
  const QRect R = rect();
  P.setPen(ToQColor(clBtnHighlight));
  P.drawLine(R.topLeft(), R.topRight());
  P.drawLine(R.topLeft(), R.bottomLeft());
  // The dark lines come second, so they own the bottom-left and top-right corners.
  P.setPen(ToQColor(clBtnShadow));
  P.drawLine(R.bottomLeft(), R.bottomRight());
  P.drawLine(R.topRight(), R.bottomRight());
}

} // namespace PlayerUi
