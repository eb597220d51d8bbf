#pragma once
// The colours and fonts the windows are drawn with: the platform's system colours and the
// sixteen standard colours, and the form and counter fonts with their installed stand-ins.

#include <QColor>
#include <QFont>

#include "platform/Graphics.h"

namespace PlayerUi {

using Platform::TColor;

inline constexpr TColor clBtnShadow = Platform::clSystemColor | 16;
inline constexpr TColor clBtnHighlight = Platform::clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = Platform::clSystemColor | 21;
inline constexpr TColor cl3DLight = Platform::clSystemColor | 22;

// The sixteen standard colours (red + green * 256 + blue * 65536) that the platform lacks.
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clAqua = 0xFFFF00;

// System colours resolved by the platform's scheme, so the widgets and the codec agree.
QColor ToQColor(TColor Color);

// Metric-compatible installed families stand in for the designed ones; safe to call again.
void InstallFontSubstitutes();
// "MS Sans Serif", 11 pixels: the forms' own font.
QFont FormFont();
// Bold "Arial", 24 pixels: the countdown.
QFont CounterFont();

} // namespace PlayerUi
