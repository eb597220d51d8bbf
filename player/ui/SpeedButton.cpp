/*
 * Paints a button from two separate states: Qt's pressed state, and FDown, which lasts until
 * SetDown changes it. Either one sinks the edge and shifts the glyph. The setters store their
 * value and request a repaint; paintEvent then draws face, rings and glyph, each over the last.
 */
#include "player/ui/SpeedButton.h"

#include <QPainter>

#include "player/ui/Glyphs.h"
#include "player/ui/Look.h"

namespace PlayerUi {

TSpeedButton::TSpeedButton(QWidget* Parent) : QAbstractButton(Parent) {
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  resize(32, 32);
}

void TSpeedButton::SetGlyph(const QImage& Glyph) {
  FGlyph = Glyph;
  FDrawnGlyph = TransparentGlyph(Glyph);
  update();
}

// Changes the look alone and emits no clicked signal, so showing the pause state cannot set off
// another click.
void TSpeedButton::SetDown(bool Value) {
  if (Value != FDown) {
    FDown = Value;
    update();
  }
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QPainter P(this);
  const bool Sunken = isDown() || FDown;
  const QRect R = rect();
  if (FDown && !isDown()) {
    // A button held down shows a dithered face, so it reads as latched rather than pressed.
    QImage Dither(2, 2, QImage::Format_RGB32);
    // A new QImage starts with undefined pixels, so all four are set.
    Dither.setPixel(0, 0, ToQColor(clBtnHighlight).rgb());
    Dither.setPixel(1, 1, ToQColor(clBtnHighlight).rgb());
    Dither.setPixel(1, 0, ToQColor(Platform::clBtnFace).rgb());
    Dither.setPixel(0, 1, ToQColor(Platform::clBtnFace).rgb());
    P.fillRect(R, QBrush(Dither));
  } else {
    P.fillRect(R, ToQColor(Platform::clBtnFace));
  }

  // Two rings of one pixel: light above and left, dark below and right; swapped when sunken.
  const QColor OuterLight = ToQColor(Sunken ? cl3DDkShadow : clBtnHighlight);
  const QColor OuterDark = ToQColor(Sunken ? clBtnHighlight : cl3DDkShadow);
  const QColor InnerLight = ToQColor(Sunken ? clBtnShadow : cl3DLight);
  const QColor InnerDark = ToQColor(Sunken ? cl3DLight : clBtnShadow);
  auto Ring = [&P](QRect Box, const QColor& Light, const QColor& Dark) {
    P.setPen(Light);
    P.drawLine(Box.topLeft(), Box.topRight());
    P.drawLine(Box.topLeft(), Box.bottomLeft());
    P.setPen(Dark);
    P.drawLine(Box.bottomLeft(), Box.bottomRight());
    P.drawLine(Box.topRight(), Box.bottomRight());
  };
  Ring(R, OuterLight, OuterDark);
  Ring(R.adjusted(1, 1, -1, -1), InnerLight, InnerDark);

  if (!FDrawnGlyph.isNull()) {
    const int Shift = Sunken ? 1 : 0;
    // A 26-pixel glyph in a 32-pixel button starts at 3, or at 4 when sunken.
    P.drawImage((width() - FDrawnGlyph.width()) / 2 + Shift, (height() - FDrawnGlyph.height()) / 2 + Shift,
                FDrawnGlyph);
  }
}

} // namespace PlayerUi
