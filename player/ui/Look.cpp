#include "player/ui/Look.h"

#include <QStringList>

namespace PlayerUi {

QColor ToQColor(TColor Color) {
  const TColor Rgb = Platform::ColorToRGB(Color);
  return QColor(Platform::GetRValue(Rgb), Platform::GetGValue(Rgb), Platform::GetBValue(Rgb));
}

void InstallFontSubstitutes() {
  // Liberation Sans has Arial's metrics, so the countdown digits fill the box as designed;
  // no free font matches the old dialog font, and the same small sans serves it best.
  // Substitutions append, so they are installed once.
  static const bool Installed = [] {
    const QStringList Sans{"Liberation Sans", "Arimo", "DejaVu Sans"};
    QFont::insertSubstitutions("Arial", Sans);
    QFont::insertSubstitutions("MS Sans Serif", Sans);
    return true;
  }();
  (void)Installed;
}

QFont FormFont() {
  InstallFontSubstitutes();
  QFont Font("MS Sans Serif");
  Font.setPixelSize(11);
  return Font;
}

QFont CounterFont() {
  InstallFontSubstitutes();
  QFont Font("Arial");
  Font.setPixelSize(24);
  Font.setBold(true);
  return Font;
}

} // namespace PlayerUi
