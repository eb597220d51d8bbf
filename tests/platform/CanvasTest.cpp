// Drawing: the 32-bit surface, stretched and transparent drawing, the bitmap's drawing copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "BmpFixtures.h"
#include "platform/Bitmap.h"
#include "platform/internal/BitmapImage.h"
#include "platform/Canvas.h"

using namespace Platform;
using namespace test;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

constexpr std::uint32_t Back = 0x00ABCDEF; // what the surface holds before drawing

// A surface over outside memory with a guard word at the end of every row.
struct Surface {
  Surface(int W, int H)
      : Width(W), Height(H), Words(static_cast<std::size_t>((W + 1) * H), Back), Canvas(Words.data(), W, H, W + 1) {}
  std::uint32_t At(int X, int Y) const { return Words[static_cast<std::size_t>(Y * (Width + 1) + X)]; }
  // The drawn area as letters: '.' for the background, else the letter of the colour's index.
  std::string Row(int Y, const std::vector<std::uint32_t>& Key) const {
    std::string S;
    for (int X = 0; X < Width; ++X) {
      const std::uint32_t P = At(X, Y);
      const auto It = std::find(Key.begin(), Key.end(), P);
      S += P == Back ? '.' : It == Key.end() ? '?' : static_cast<char>('a' + (It - Key.begin()));
    }
    return S;
  }
  bool GuardsIntact() const {
    for (int Y = 0; Y < Height; ++Y) {
      if (At(Width, Y) != Back) {
        return false;
      }
    }
    return true;
  }
  int Width, Height;
  std::vector<std::uint32_t> Words;
  TCanvas Canvas;
};

// A W x H 8-bit bitmap whose pixel (x, y) has colour Key[y * W + x].
std::vector<std::uint32_t> Key(int N) {
  std::vector<std::uint32_t> K;
  for (int I = 0; I < N; ++I) {
    K.push_back(0x010000u * static_cast<std::uint32_t>(10 + I) + 0x0203u * static_cast<std::uint32_t>(I));
  }
  return K;
}

void Letters(TBitmap& B, int W, int H) {
  const auto K = Key(W * H);
  Recipe S;
  S.Bits = 8;
  S.Width = W;
  S.Height = H;
  for (std::uint32_t C : K) {
    S.Colors.push_back(
        {static_cast<std::uint8_t>(C), static_cast<std::uint8_t>(C >> 8), static_cast<std::uint8_t>(C >> 16)});
  }
  S.Colors.resize(256);
  S.Rows = PackRows(W, H, 8, [=](int X, int Y) { return static_cast<std::uint32_t>(Y * W + X); });
  Load(B, Build(S));
}

std::vector<std::string> Rows(const Surface& S, int N) {
  std::vector<std::string> R;
  for (int Y = 0; Y < S.Height; ++Y) {
    R.push_back(S.Row(Y, Key(N)));
  }
  return R;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(Canvas, SurfaceFillAndPixels) {
  Surface S(4, 3);
  S.Canvas.BrushColor = clBtnFace;
  S.Canvas.FillRect(Rect(-5, 1, 2, 99));
  EXPECT_EQ(S.At(0, 0), Back);
  EXPECT_EQ(S.At(1, 2), 0xF0F0F0u);
  EXPECT_EQ(S.At(2, 1), Back);
  S.Canvas.FillRect(Rect(3, 0, 1, 2)); // reversed: nothing
  EXPECT_EQ(S.At(2, 0), Back);
  S.Canvas.SetPixel(3, 0, RGB(1, 2, 3));
  EXPECT_EQ(S.At(3, 0), 0x010203u);
  EXPECT_EQ(S.Canvas.GetPixel(3, 0), RGB(1, 2, 3));
  S.Canvas.SetPixel(4, 0, clWhite);
  S.Canvas.SetPixel(-1, -1, clWhite);
  EXPECT_EQ(S.Canvas.GetPixel(4, 0), clNone);
  EXPECT_TRUE(S.GuardsIntact());
  EXPECT_EQ(GetNearestColor(S.Canvas, clWindow), clWhite);

  std::uint32_t One = 0;
  EXPECT_THAT([&] { TCanvas C(&One, 2, 1, 1); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Canvas surface is not valid")));
  EXPECT_THAT([&] { TCanvas C(nullptr, 2, 2, 2); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Canvas surface is not valid")));
  EXPECT_THAT([&] { TCanvas C(&One, -1, 1, 1); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Canvas surface is not valid")));
  TCanvas Nothing(nullptr, 0, 0, 0);
  Nothing.FillRect(Rect(0, 0, 10, 10));
}

TEST(Canvas, StretchesByNearestNeighbour) {
  TBitmap B;
  Letters(B, 4, 2); // abcd / efgh
  const struct {
    const char* Name;
    TRect Dst, Src;
    Lines Want;
  } Cases[] = {
      {"unscaled", Rect(1, 0, 5, 2), Rect(0, 0, 4, 2), {".abcd.", ".efgh.", "......"}},
      {"doubled across", Rect(0, 0, 6, 1), Rect(0, 0, 3, 1), {"aabbcc", "......", "......"}},
      {"halved, centre samples", Rect(0, 0, 2, 1), Rect(0, 0, 4, 2), {"fh....", "......", "......"}},
      {"stretched down", Rect(0, 0, 1, 3), Rect(1, 0, 2, 2), {"b.....", "f.....", "f....."}},
      {"mirrored by the destination", Rect(4, 0, 0, 2), Rect(0, 0, 4, 2), {"dcba..", "hgfe..", "......"}},
      {"mirrored by the source", Rect(0, 0, 4, 1), Rect(4, 0, 0, 1), {"dcba..", "......", "......"}},
      {"both reversed: upright", Rect(4, 2, 0, 0), Rect(4, 2, 0, 0), {"abcd..", "efgh..", "......"}},
      {"upside down", Rect(0, 2, 4, 0), Rect(0, 0, 4, 2), {"efgh..", "abcd..", "......"}},
      {"clipped left and top", Rect(-2, -1, 2, 1), Rect(0, 0, 4, 2), {"gh....", "......", "......"}},
      {"clipped right", Rect(4, 1, 8, 3), Rect(0, 0, 4, 2), {"......", "....ab", "....ef"}},
      {"source beyond the bitmap", Rect(0, 0, 6, 1), Rect(-1, 1, 5, 2), {".efgh.", "......", "......"}},
      {"empty destination", Rect(2, 0, 2, 2), Rect(0, 0, 4, 2), {"......", "......", "......"}},
      {"empty source", Rect(0, 0, 4, 2), Rect(1, 1, 1, 2), {"......", "......", "......"}},
      {"off the surface", Rect(6, 0, 10, 2), Rect(0, 0, 4, 2), {"......", "......", "......"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Surface S(6, 3);
    S.Canvas.StretchBitmap(C.Dst, B, C.Src);
    EXPECT_EQ(Rows(S, 8), C.Want);
    EXPECT_TRUE(S.GuardsIntact());
  }
}

// Unscaled 8-bit rows are converted in blocks of 32 and 16, flat ones at once: every mix of flat
// and varied stretches, at every alignment and with every kind of remainder, must come out pixel
// for pixel.
TEST(Canvas, UnscaledIndexedRowsAreExactAtEveryAlignment) {
  constexpr int W = 91, H = 6;
  const auto Index = [](int X, int Y) -> std::uint32_t {
    switch (Y) {
    case 0: return 7;                                  // one colour
    case 1: return static_cast<std::uint32_t>(X % 251); // no two neighbours alike
    case 2: return X < 40 ? 200u : 201u;              // a change inside a block
    case 3: return X == 31 ? 9u : 3u;                 // one odd pixel in a flat stretch
    case 4: return static_cast<std::uint32_t>((X / 16) * 17); // flat blocks at their own boundaries
    default: return X % 2 == 0 ? 255u : 0u;
    }
  };
  Recipe R;
  R.Bits = 8;
  R.Width = W;
  R.Height = H;
  for (int I = 0; I < 256; ++I) {
    R.Colors.push_back({static_cast<std::uint8_t>(I), static_cast<std::uint8_t>(255 - I), static_cast<std::uint8_t>(I ^ 0x5A)});
  }
  R.Rows = PackRows(W, H, 8, Index);
  TBitmap B;
  Load(B, Build(R));
  for (const int Left : {0, 1, 5, -3, -17, 20}) {
    SCOPED_TRACE(Left);
    Surface S(110, H);
    S.Canvas.StretchBitmap(Bounds(Left, 0, W, H), B, Rect(0, 0, W, H));
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < S.Width; ++X) {
        const int Sx = X - Left;
        const std::uint32_t Want = Sx < 0 || Sx >= W ? Back : ColorToRgb32(B.GetPixel(Sx, Y));
        ASSERT_EQ(S.At(X, Y), Want) << X << "," << Y;
      }
    }
    EXPECT_TRUE(S.GuardsIntact());
  }
}

TEST(Canvas, ExtremeRectanglesStaySafe) {
  TBitmap B;
  Letters(B, 4, 2);
  const TRect Extremes[] = {
      Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
      Rect(INT_MAX, INT_MAX, INT_MIN, INT_MIN),
      Rect(INT_MIN, 0, INT_MIN + 1, 2),
      Rect(-1, -1, INT_MAX, 1),
  };
  for (const TRect& Dst : Extremes) {
    for (const TRect& Src : Extremes) {
      Surface S(6, 3);
      S.Canvas.StretchBitmap(Dst, B, Src);
      S.Canvas.StretchBitmap(Dst, B, Rect(0, 0, 4, 2));
      S.Canvas.StretchBitmap(Rect(0, 0, 6, 3), B, Src);
      StretchBitmapRectTransparent(S.Canvas, Dst.Left, Dst.Top, Dst.Right, Dst.Bottom, Src, B, clBlack);
      EXPECT_TRUE(S.GuardsIntact());
    }
  }
  // The whole source squeezed into one pixel still samples inside it.
  Surface S(6, 3);
  S.Canvas.StretchBitmap(Rect(0, 0, 1, 1), B, Rect(0, 0, INT_MAX, INT_MAX));
  EXPECT_EQ(S.At(0, 0), Back); // its centre lies far outside the 4 x 2 bitmap
}

TEST(Canvas, TransparentStretchLeavesTheKeyColourUndrawn) {
  TBitmap B;
  Letters(B, 4, 2);
  const auto K = Key(8);
  Surface S(6, 3);
  StretchBitmapRectTransparent(S.Canvas, 0, 0, 8, 2, Rect(0, 0, 4, 2), B, Rgb32ToColor(K[1]));
  EXPECT_EQ(Rows(S, 8), (Lines{"aa..cc", "eeffgg", "......"}));

  Surface Opaque(6, 3);
  StretchBitmapRectTransparent(Opaque.Canvas, 0, 0, 4, 1, Rect(0, 0, 4, 1), B, clNone);
  EXPECT_EQ(Rows(Opaque, 8)[0], "abcd..");

  // A bitmap that is transparent draws itself so, with its own transparent colour.
  B.SetTransparentColor(Rgb32ToColor(K[6]));
  B.SetTransparent(true);
  Surface Own(6, 3);
  Own.Canvas.Draw(1, 1, B);
  EXPECT_EQ(Rows(Own, 8), (Lines{"......", ".abcd.", ".ef.h."}));
  B.SetTransparent(false);
  Surface Stretched(6, 3);
  Stretched.Canvas.StretchDraw(Rect(0, 0, 2, 1), B);
  EXPECT_EQ(Rows(Stretched, 8)[0], "fh....");
}

TEST(Canvas, DrawsOntoBitmapsOfEveryFormat) {
  TBitmap Source;
  Source.SetPixelFormat(pf24bit);
  Source.SetSize(2, 1);
  Source.SetPixel(0, 0, RGB(250, 5, 5));
  Source.SetPixel(1, 0, RGB(10, 10, 10));
  for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(F);
    TBitmap Dest;
    Dest.SetPixelFormat(F);
    Dest.SetSize(3, 2);
    int Changes = 0;
    Dest.OnChange = [&](TObject*) { ++Changes; };
    Dest.Canvas().BrushColor = clWhite;
    Dest.Canvas().FillRect(Rect(0, 0, 3, 2));
    Dest.Canvas().StretchBitmap(Rect(1, 1, 5, 2), Source, Rect(0, 0, 2, 1));
    EXPECT_EQ(Changes, 2);
    EXPECT_EQ(Dest.Canvas().Width(), 3);
    EXPECT_EQ(Dest.GetPixel(0, 0), clWhite);
    EXPECT_EQ(Dest.GetPixel(0, 1), clWhite);
    const TColor Red = F == pf1bit ? clBlack : F <= pf8bit ? RGB(255, 0, 0) : RGB(250, 5, 5);
    EXPECT_EQ(Dest.GetPixel(1, 1), Red);
    EXPECT_EQ(Dest.GetPixel(2, 1), Red);
  }
}

TEST(Canvas, BitmapDrawnOntoItselfReadsTheOldPicture) {
  TBitmap B;
  Letters(B, 4, 2);
  B.SetPixelFormat(pf24bit);
  B.Canvas().StretchBitmap(Rect(4, 0, 0, 2), B, Rect(0, 0, 4, 2)); // mirror in place
  const auto K = Key(8);
  EXPECT_EQ(static_cast<std::uint32_t>(B.GetPixel(0, 0)), static_cast<std::uint32_t>(Rgb32ToColor(K[3])));
  EXPECT_EQ(B.GetPixel(3, 0), Rgb32ToColor(K[0]));
  EXPECT_EQ(B.GetPixel(1, 1), Rgb32ToColor(K[6]));
}

TEST(Canvas, DrawingCopyIsBuiltAtTheFirstDrawAndDroppedByWrites) {
  TBitmap B;
  Letters(B, 4, 2);
  B.SetHandleType(bmDDB);
  EXPECT_EQ(B.PixelFormat(), pf8bit); // the format and the saved form stay the image's
  EXPECT_EQ(Saved(B)[28], 8);
  EXPECT_TRUE(TBitmapAccess::Get(B)->Device.empty()); // measured and saved: no copy yet
  TBitmap Copy;
  Copy.Assign(&B);

  Surface S(6, 3);
  S.Canvas.Draw(1, 0, B);
  EXPECT_EQ(Rows(S, 8), (Lines{".abcd.", ".efgh.", "......"}));
  EXPECT_EQ(TBitmapAccess::Get(B)->Device.size(), 8u);
  EXPECT_EQ(TBitmapAccess::Get(Copy), TBitmapAccess::Get(B)); // the copy shares it too

  // A write leaves the drawing copy behind, so the next draw shows the new pixel: on a
  // bitmap that shares its pixels and on one that holds them alone.
  TBitmap Alone;
  Alone.Assign(&B);
  Alone.SetHandleType(bmDDB);
  Alone.SetPixel(3, 1, Rgb32ToColor(Key(8)[0])); // now its own pixels
  Surface First(6, 3);
  First.Canvas.Draw(0, 0, Alone);
  ASSERT_EQ(TBitmapAccess::Get(Alone).use_count(), 1);
  Alone.ScanLine(0)[0] = 7; // index 7 is 'h'
  Surface Second(6, 3);
  Second.Canvas.Draw(0, 0, Alone);
  EXPECT_EQ(Rows(Second, 8), (Lines{"hbcd..", "efga..", "......"}));

  B.SetPixel(0, 0, Rgb32ToColor(Key(8)[7]));
  EXPECT_TRUE(TBitmapAccess::Get(B)->Device.empty());
  Surface After(6, 3);
  After.Canvas.StretchDraw(Rect(0, 0, 4, 2), B);
  EXPECT_EQ(Rows(After, 8), (Lines{"hbcd..", "efgh..", "......"}));
  Surface Old(6, 3);
  Old.Canvas.Draw(0, 0, Copy);
  EXPECT_EQ(Rows(Old, 8)[0], "abcd..");
}

TEST(Canvas, ScreenDepthIsASetting) {
  EXPECT_EQ(ScreenBitsPerPixel(), 32);
  EXPECT_EQ(ScreenPlanes(), 1);
  SetScreenBitsPerPixel(8);
  EXPECT_EQ(ScreenBitsPerPixel(), 8);
  SetScreenBitsPerPixel(32);
}
