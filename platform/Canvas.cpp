/*
 * Draws on one of two surfaces, caller-owned 32-bit words or a TBitmap, and each drawing method
 * branches on which one it has. On a bitmap, fills and stretches clip first, then obtain writable
 * pixels, write whole rows through a shared colour matcher and call Changed once at the end. On
 * outside memory the words are written in place. StretchBitmap does the scaling, mirroring and
 * colour keying, using TAxis to map destination coordinates back to source ones. The canvas owns
 * neither surface, so the memory or bitmap must outlive it.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/internal/BitmapImage.h"

namespace Platform {

namespace {

// Atomic, so it can be set and read from different threads without a lock.
std::atomic<std::int32_t> GScreenBitsPerPixel = 32; // a process-wide setting

__extension__ typedef __int128 TWide; // a column map of 2^32 by 2^32 overflows 64 bits

// Source position (0 .. SrcCount - 1, or -1 outside the source) of destination step J of
// DstCount: nearest neighbour, sampling at the centre of each destination pixel.
std::int64_t MapStep(std::int64_t J, std::int64_t DstCount, std::int64_t SrcCount, bool Flip) {
  // Stretching 2 source pixels over 4 gives (2J + 1) * 2 / 8, that is 0, 0, 1, 1 for J = 0 to 3,
  // and 1, 1, 0, 0 when flipped. DstCount must not be zero; StretchBitmap tests Empty before it
  // maps anything.
  auto S = static_cast<std::int64_t>((TWide{2} * J + 1) * SrcCount / (TWide{2} * DstCount));
  return Flip ? SrcCount - 1 - S : S;
}

// One axis of a stretch, with either rectangle edge order (a reversed one mirrors).
struct TAxis {
  // Starts are the smaller edges and counts are never negative. They are 64-bit because the
  // distance between two 32-bit edges can reach 2^32 - 1.
  std::int64_t DstStart, DstCount, SrcStart, SrcCount;
  // Set when exactly one of the two rectangles is reversed; if both are, the mirrorings cancel
  // out.
  bool Flip;
  TAxis(std::int64_t D0, std::int64_t D1, std::int64_t S0, std::int64_t S1)
      : DstStart(std::min(D0, D1)), DstCount(D1 > D0 ? D1 - D0 : D0 - D1), SrcStart(std::min(S0, S1)),
        SrcCount(S1 > S0 ? S1 - S0 : S0 - S1), Flip((D1 < D0) != (S1 < S0)) {}
  bool Empty() const { return DstCount == 0 || SrcCount == 0; }
  // Source coordinate for destination coordinate D; -1 when it falls outside [0, Limit).
  std::int32_t Source(std::int64_t D, std::int32_t Limit) const {
    const std::int64_t S = SrcStart + MapStep(D - DstStart, DstCount, SrcCount, Flip);
    // The source rectangle may reach past the bitmap. With SrcStart -2 and no scaling, the first
    // two destination steps give -1 and the third gives source column 0.
    return S >= 0 && S < Limit ? static_cast<std::int32_t>(S) : -1;
  }
};

} // namespace

// Once Bitmap is set, the other fields stay at their defaults and are not used; the size is then
// asked of the bitmap.
struct TCanvas::Surface {
  std::uint32_t* Pixels = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t StrideWords = 0;
  TBitmap* Bitmap = nullptr; // drawing on a bitmap instead of outside memory
};

TCanvas::TCanvas(std::uint32_t* Pixels, std::int32_t Width, std::int32_t Height, std::int32_t StrideWords)
    : FSurface(std::make_unique<Surface>()) {
  // The stride counts 32-bit words, not bytes, and may exceed the width. A null pointer is
  // accepted only when the surface has no pixels.
  if (Width < 0 || Height < 0 || StrideWords < Width || (Pixels == nullptr && Width > 0 && Height > 0)) {
    throw EInvalidGraphicOperation(SInvalidCanvas);
  }
  FSurface->Pixels = Pixels;
  FSurface->Width = Width;
  FSurface->Height = Height;
  FSurface->StrideWords = StrideWords;
}

TCanvas::TCanvas(TBitmap& Bitmap) : FSurface(std::make_unique<Surface>()) { FSurface->Bitmap = &Bitmap; }

// Defined here because Surface is complete only in this file, and unique_ptr needs the complete
// type to delete it.
TCanvas::~TCanvas() = default;

// Asked of the bitmap on each call, so a canvas follows a bitmap whose size changes.
std::int32_t TCanvas::Width() const { return FSurface->Bitmap ? FSurface->Bitmap->ImageWidth() : FSurface->Width; }

std::int32_t TCanvas::Height() const { return FSurface->Bitmap ? FSurface->Bitmap->ImageHeight() : FSurface->Height; }

void TCanvas::FillRect(const TRect& R) {
  // Right and Bottom are exclusive. A rectangle with reversed edges comes out empty here and draws
  // nothing, whereas StretchBitmap mirrors.
  const std::int32_t X0 = std::max(R.Left, 0), X1 = std::min(R.Right, Width());
  const std::int32_t Y0 = std::max(R.Top, 0), Y1 = std::min(R.Bottom, Height());
  if (X0 >= X1 || Y0 >= Y1) {
    return;
  }
  const std::uint32_t Color = ColorToRgb32(BrushColor);
  if (FSurface->Bitmap == nullptr) {
    for (std::int32_t Y = Y0; Y < Y1; ++Y) {
      // The row offset is computed in ptrdiff_t, because row times stride could overflow 32 bits
      // on a large surface.
      std::uint32_t* Row = FSurface->Pixels + static_cast<std::ptrdiff_t>(Y) * FSurface->StrideWords;
      std::fill(Row + X0, Row + X1, Color);
    }
    return;
  }
  TBitmapImage& Dst = TBitmapAccess::Writable(*FSurface->Bitmap);
  TNearestColor Match(Dst.Colors);
  // One row of the fill colour is built once and written to each row of the bitmap.
  const std::vector<std::uint32_t> Span(static_cast<std::size_t>(X1 - X0), Color);
  for (std::int32_t Y = Y0; Y < Y1; ++Y) {
    WriteRow32(Dst, Y, X0, X1 - X0, Span.data(), &Match);
  }
  FSurface->Bitmap->Changed(FSurface->Bitmap);
}

void TCanvas::Draw(std::int32_t X, std::int32_t Y, TGraphic& Graphic) {
  Graphic.Draw(*this, Bounds(X, Y, Graphic.Width(), Graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic& Graphic) { Graphic.Draw(*this, R); }

TColor TCanvas::GetPixel(std::int32_t X, std::int32_t Y) const {
  if (FSurface->Bitmap != nullptr) {
    return FSurface->Bitmap->GetPixel(X, Y);
  }
  if (X < 0 || Y < 0 || X >= FSurface->Width || Y >= FSurface->Height) {
    return clNone;
  }
  return Rgb32ToColor(FSurface->Pixels[static_cast<std::ptrdiff_t>(Y) * FSurface->StrideWords + X]);
}

void TCanvas::SetPixel(std::int32_t X, std::int32_t Y, TColor Color) {
  if (FSurface->Bitmap != nullptr) {
    FSurface->Bitmap->SetPixel(X, Y, Color);
    return;
  }
  if (X >= 0 && Y >= 0 && X < FSurface->Width && Y < FSurface->Height) {
    FSurface->Pixels[static_cast<std::ptrdiff_t>(Y) * FSurface->StrideWords + X] = ColorToRgb32(Color);
  }
}

// Clips the destination, maps its visible columns once, then handles each row by finding its
// source row, loading that as 32-bit words and composing it into the output.
void TCanvas::StretchBitmap(const TRect& DstRect, const TBitmap& Source, const TRect& SrcRect, TColor Transparent) {
  // Holding the source's pixels keeps them intact when a bitmap is drawn onto its own canvas:
  // the write below then works on a copy.
  const std::shared_ptr<TBitmapImage> Src = TBitmapAccess::Get(Source);
  const TAxis AX(DstRect.Left, DstRect.Right, SrcRect.Left, SrcRect.Right);
  const TAxis AY(DstRect.Top, DstRect.Bottom, SrcRect.Top, SrcRect.Bottom);
  // Besides skipping pointless work, this keeps MapStep from dividing by a zero DstCount.
  if (Src->Width <= 0 || Src->Height <= 0 || AX.Empty() || AY.Empty()) {
    return;
  }
  const std::int32_t X0 = static_cast<std::int32_t>(std::max<std::int64_t>(AX.DstStart, 0));
  const std::int32_t X1 = static_cast<std::int32_t>(std::min<std::int64_t>(AX.DstStart + AX.DstCount, Width()));
  const std::int32_t Y0 = static_cast<std::int32_t>(std::max<std::int64_t>(AY.DstStart, 0));
  const std::int32_t Y1 = static_cast<std::int32_t>(std::min<std::int64_t>(AY.DstStart + AY.DstCount, Height()));
  if (X0 >= X1 || Y0 >= Y1) {
    return;
  }

  // Source column of every visible destination column.
  const std::int32_t N = X1 - X0;
  std::vector<std::int32_t> Cols(static_cast<std::size_t>(N));
  // SxMin and SxMax close in on the source columns really used. They start as an empty range, so
  // SxMax is still -1 if every visible column falls outside the source.
  std::int32_t SxMin = Src->Width, SxMax = -1;
  bool AllInside = true;
  for (std::int32_t I = 0; I < N; ++I) {
    const std::int32_t Sx = AX.Source(X0 + I, Src->Width);
    Cols[static_cast<std::size_t>(I)] = Sx;
    if (Sx < 0) {
      AllInside = false;
    } else {
      SxMin = std::min(SxMin, Sx);
      SxMax = std::max(SxMax, Sx);
    }
  }
  if (SxMax < 0) {
    return;
  }
  // Unscaled and not mirrored: the visible span is one run of source pixels.
  const bool Straight = AllInside && !AX.Flip && AX.DstCount == AX.SrcCount;
  // Key is meaningful only while Keyed is true; the 0 used otherwise is never compared. A pixel is
  // skipped only if its word equals Key exactly.
  const bool Keyed = Transparent != clNone;
  const std::uint32_t Key = Keyed ? ColorToRgb32(Transparent) : 0;

  // Source rows as words: from the drawing copy of a bmDDB bitmap, else converted per row (at
  // 8 bits through one table of the colours, made once for the whole draw).
  const bool FromDevice = Source.HandleType() == bmDDB && Src->EnsureDevice();
  const bool Indexed8 = !FromDevice && Src->Bits == 8;
  std::array<std::uint32_t, 256> Colors32{};
  if (Indexed8) {
    Colors32 = Src->Palette32();
  }
  // Holds just the columns in use. If the draw touches source columns 100 to 109, it has ten words
  // and Base is 100, so column 100 is found at index 0.
  std::vector<std::uint32_t> SrcBuffer(FromDevice ? 0 : static_cast<std::size_t>(SxMax - SxMin + 1));
  std::int32_t LoadedRow = -1;
  const std::uint32_t* SrcRow = nullptr; // source column Sx is at SrcRow[Sx - Base]
  const std::int32_t Base = FromDevice ? 0 : SxMin;
  auto Convert = [&](std::int32_t Sy, std::int32_t X, std::int32_t Count, std::uint32_t* Out) {
    if (Indexed8) {
      Indexed8Row32(Src->Row(Sy) + X, Count, Colors32.data(), Out);
    } else {
      ReadRow32(*Src, Sy, X, Count, Out);
    }
  };
  // Keeps the last row loaded, since neighbouring destination rows often share one when enlarging:
  // source rows 0, 0, 1, 1 cost two conversions, not four. Callers skip negative rows, so the
  // initial -1 never matches.
  auto LoadRow = [&](std::int32_t Sy) {
    if (Sy != LoadedRow) {
      if (FromDevice) {
        SrcRow = Src->DeviceRow(Sy);
      } else {
        Convert(Sy, SxMin, SxMax - SxMin + 1, SrcBuffer.data());
        SrcRow = SrcBuffer.data();
      }
      LoadedRow = Sy;
    }
  };
  // Leaves Out untouched for keyed pixels and columns outside the source, so Out must already hold
  // the destination's pixels unless the whole span is replaced.
  auto Compose = [&](std::uint32_t* Out) {
    if (Straight && !Keyed) {
      std::memcpy(Out, SrcRow + (Cols[0] - Base), static_cast<std::size_t>(N) * 4);
      return;
    }
    for (std::int32_t I = 0; I < N; ++I) {
      const std::int32_t Sx = Cols[static_cast<std::size_t>(I)];
      if (Sx >= 0) {
        const std::uint32_t P = SrcRow[Sx - Base];
        if (!Keyed || P != Key) {
          Out[I] = P;
        }
      }
    }
  };

  if (FSurface->Bitmap == nullptr) {
    for (std::int32_t Y = Y0; Y < Y1; ++Y) {
      const std::int32_t Sy = AY.Source(Y, Src->Height);
      if (Sy < 0) {
        // No source row belongs here, so the destination row stays as it was.
        continue;
      }
      std::uint32_t* Out = FSurface->Pixels + static_cast<std::ptrdiff_t>(Y) * FSurface->StrideWords + X0;
      if (Straight && !Keyed && !FromDevice) {
        // Avoids the intermediate buffer. A device row already consists of words, so it takes the
        // copy in Compose instead.
        Convert(Sy, Cols[0], N, Out); // a row converted straight into place
      } else {
        LoadRow(Sy);
        Compose(Out);
      }
    }
    return;
  }

  TBitmapImage& Dst = TBitmapAccess::Writable(*FSurface->Bitmap);
  TNearestColor Match(Dst.Colors);
  std::vector<std::uint32_t> DstRow(static_cast<std::size_t>(N));
  const bool Covers = Straight && !Keyed; // every pixel of the span is replaced
  for (std::int32_t Y = Y0; Y < Y1; ++Y) {
    const std::int32_t Sy = AY.Source(Y, Src->Height);
    if (Sy < 0) {
      continue;
    }
    LoadRow(Sy);
    if (!Covers) {
      // Compose may skip pixels, and the whole span is written back afterwards, so the current
      // contents are loaded first. Otherwise skipped pixels would show what the previous row left
      // in DstRow.
      ReadRow32(Dst, Y, X0, N, DstRow.data());
    }
    Compose(DstRow.data());
    WriteRow32(Dst, Y, X0, N, DstRow.data(), &Match);
  }
  FSurface->Bitmap->Changed(FSurface->Bitmap);
}

void StretchBitmapRectTransparent(TCanvas& Dest, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW,
                                  std::int32_t DstH, const TRect& SrcRect, TBitmap& Bitmap, TColor TransparentColor) {
  // Saturates instead of wrapping: DstX 2147483000 with width 1000 ends at 2147483647. A negative
  // width puts the right edge left of DstX, which mirrors the draw.
  auto Edge = [](std::int64_t V) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX));
  };
  const TRect Dst{DstX, DstY, Edge(std::int64_t{DstX} + DstW), Edge(std::int64_t{DstY} + DstH)};
  // clNone is passed on unconverted because StretchBitmap recognises that very value as "no key".
  Dest.StretchBitmap(Dst, Bitmap, SrcRect, TransparentColor == clNone ? clNone : ColorToRGB(TransparentColor));
}

TColor GetNearestColor(const TCanvas&, TColor Color) { return ColorToRGB(Color); }

std::int32_t ScreenBitsPerPixel() { return GScreenBitsPerPixel; }
std::int32_t ScreenPlanes() { return 1; }
// Changes only the reported depth; the drawing code in this file does not consult it.
void SetScreenBitsPerPixel(std::int32_t Bits) { GScreenBitsPerPixel = Bits; }

} // namespace Platform
