#include "player/ui/Glyphs.h"

#include <array>
#include <cstdlib>

#include "player/ui/Look.h"

namespace PlayerUi {

namespace {

// Colour table positions of the standard colours the glyphs use.
enum : std::uint8_t { ixNavy = 4, ixTeal = 6, ixGray = 7, ixSilver = 8, ixBlue = 12 };

QList<QRgb> StandardColorTable() {
  static constexpr std::array<TColor, 16> Colors = {
      Platform::clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple,           clTeal, clGray,
      clSilver,          clRed,    clLime,  clYellow, clBlue, Platform::clFuchsia, clAqua, Platform::clWhite};
  QList<QRgb> Table;
  for (const TColor C : Colors) {
    Table.append(ToQColor(C).rgb());
  }
  return Table;
}

using TShape = std::array<std::array<bool, GlyphSize>, GlyphSize>; // [y][x]

// The shapes sit in an 18 x 18 box at (3, 3), which leaves room for the shadow below and to
// the right and centres shape and shadow together.
constexpr int Origin = 3;
constexpr int Extent = 18;

// Row r of the triangle spans 2 pixels at the tips and all 18 at the two middle rows.
int TriangleRowWidth(int Row) { return Extent - std::abs(2 * Row - (Extent - 1)) + 1; }

TShape Shape(TGlyphKind Kind) {
  TShape S{};
  for (int Row = 0; Row < Extent; ++Row) {
    const int Y = Origin + Row;
    switch (Kind) {
    case gkLeft: // upright side on the right
      for (int X = Origin + Extent - TriangleRowWidth(Row); X < Origin + Extent; ++X) {
        S[Y][X] = true;
      }
      break;
    case gkRight: // upright side on the left
      for (int X = Origin; X < Origin + TriangleRowWidth(Row); ++X) {
        S[Y][X] = true;
      }
      break;
    case gkPause: // two bars 6 wide, 5 apart
      for (int X = Origin; X < Origin + 6; ++X) {
        S[Y][X] = true;
        S[Y][X + 11] = true;
      }
      break;
    }
  }
  return S;
}

bool In(const TShape& S, int X, int Y) { return X >= 0 && Y >= 0 && X < GlyphSize && Y < GlyphSize && S[Y][X]; }

} // namespace

QImage MakeGlyph(TGlyphKind Kind) {
  QImage Glyph(GlyphSize, GlyphSize, QImage::Format_Indexed8);
  Glyph.setColorTable(StandardColorTable());
  Glyph.fill(ixSilver);
  const TShape S = Shape(Kind);
  for (int Y = 0; Y < GlyphSize; ++Y) {
    for (int X = 0; X < GlyphSize; ++X) {
      std::uint8_t Index = ixSilver;
      if (S[Y][X]) {
        // The lower and right sides of a shape are its edge; the rest a blue and teal checkerboard.
        const bool Edge = !In(S, X + 1, Y) || !In(S, X, Y + 1);
        Index = Edge ? ixNavy : ((X + Y) % 2 == 0 ? ixBlue : ixTeal);
      } else if (In(S, X - 1, Y - 1) || In(S, X - 2, Y - 2)) {
        Index = ixGray;
      }
      Glyph.setPixel(X, Y, Index);
    }
  }
  return Glyph;
}

QImage TransparentGlyph(const QImage& Glyph) {
  QImage Result = Glyph.convertToFormat(QImage::Format_ARGB32);
  const QRgb Background = Result.pixel(0, Result.height() - 1);
  for (int Y = 0; Y < Result.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Result.scanLine(Y));
    for (int X = 0; X < Result.width(); ++X) {
      if (Row[X] == Background) {
        Row[X] = qRgba(0, 0, 0, 0);
      }
    }
  }
  return Result;
}

} // namespace PlayerUi
