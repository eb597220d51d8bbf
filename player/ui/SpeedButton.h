#pragma once
// A small tool button with a glyph: raised when up, sunken when pressed or held down. It never
// takes the keyboard focus, so the main window keeps every key to itself.

#include <QAbstractButton>
#include <QImage>

namespace PlayerUi {

class TSpeedButton : public QAbstractButton {
  Q_OBJECT

public:
  explicit TSpeedButton(QWidget* Parent);

  // The glyph as designed; its bottom-left colour is drawn transparent.
  void SetGlyph(const QImage& Glyph);
  const QImage& Glyph() const { return FGlyph; }

  // Held down by its owner (a toggle's state); a click does not change it by itself.
  bool Down() const { return FDown; }
  void SetDown(bool Value);

  QSize sizeHint() const override { return {32, 32}; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QImage FGlyph;
  QImage FDrawnGlyph;
  bool FDown = false;
};

} // namespace PlayerUi
