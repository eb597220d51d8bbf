#pragma once
// The pictures on the three corner buttons: 26 x 26 in the sixteen standard colours, on a
// silver background that the button leaves undrawn.

#include <QImage>

namespace PlayerUi {

enum TGlyphKind { gkLeft, gkPause, gkRight };

inline constexpr int GlyphSize = 26;

// Indexed 8-bit image whose colour table is the sixteen standard colours.
QImage MakeGlyph(TGlyphKind Kind);

// The glyph ready to draw: every pixel of the colour of its bottom-left pixel becomes
// transparent, as a button treats its glyph.
QImage TransparentGlyph(const QImage& Glyph);

} // namespace PlayerUi
