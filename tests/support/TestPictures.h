#pragma once
// 24-bit pictures for the reduction tests and benchmarks: bottom-up rows padded to 4 bytes, as
// the capture hands them to a reduction. Row 0 is the first row of the buffer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "colour/internal/Reductions.h"

namespace test {

struct Rgb24 {
  std::uint8_t R = 0, G = 0, B = 0;
  bool operator==(const Rgb24&) const = default;
};

struct Picture24 {
  Picture24(std::int32_t W, std::int32_t H)
      : Width(W), Height(H), Header(ColorReduction::MakeInfoHeader(W, H, 24)),
        Rows(static_cast<std::size_t>(ColorReduction::RowStride(W, 24) * H)) {}

  std::int64_t Stride() const { return ColorReduction::RowStride(Width, 24); }
  std::int64_t DestStride() const { return ColorReduction::RowStride(Width, 8); }
  std::uint8_t* At(std::int32_t X, std::int32_t Y) { return Rows.data() + Y * Stride() + 3 * X; }
  void Set(std::int32_t X, std::int32_t Y, Rgb24 C) {
    std::uint8_t* P = At(X, Y);
    P[0] = C.B;
    P[1] = C.G;
    P[2] = C.R;
  }
  Rgb24 Get(std::int32_t X, std::int32_t Y) const {
    const std::uint8_t* P = Rows.data() + Y * Stride() + 3 * X;
    return {P[2], P[1], P[0]};
  }
  void Fill(Rgb24 C) {
    for (std::int32_t Y = 0; Y < Height; ++Y)
      for (std::int32_t X = 0; X < Width; ++X)
        Set(X, Y, C);
  }

  std::int32_t Width;
  std::int32_t Height;
  ColorReduction::TBitmapInfoHeader Header;
  std::vector<std::uint8_t> Rows;
};

// A palette entry from its red, green and blue.
inline Platform::TRGBQuad Quad(int R, int G, int B) {
  return {static_cast<std::uint8_t>(B), static_cast<std::uint8_t>(G), static_cast<std::uint8_t>(R), 0};
}

inline std::uint8_t Clamp(double V) { return static_cast<std::uint8_t>(std::clamp(V, 0.0, 255.0)); }

// Like a presentation slide: a vertical gradient background, flat panels, a soft-edged disc and
// thin diagonal lines whose edges blend into what lies under them.
inline Picture24 SlidePicture(std::int32_t W, std::int32_t H, unsigned Seed = 1) {
  Picture24 P(W, H);
  std::mt19937 Random(Seed);
  const Rgb24 Top{20, 40, 110}, Bottom{180, 200, 240};
  for (std::int32_t Y = 0; Y < H; ++Y) {
    const double T = H > 1 ? static_cast<double>(Y) / (H - 1) : 0;
    const Rgb24 C{Clamp(Top.R + T * (Bottom.R - Top.R)), Clamp(Top.G + T * (Bottom.G - Top.G)),
                Clamp(Top.B + T * (Bottom.B - Top.B))};
    for (std::int32_t X = 0; X < W; ++X)
      P.Set(X, Y, C);
  }
  std::uniform_int_distribution<int> Byte(0, 255);
  for (int Panel = 0; Panel < 6; ++Panel) {
    const Rgb24 C{static_cast<std::uint8_t>(Byte(Random)), static_cast<std::uint8_t>(Byte(Random)),
                static_cast<std::uint8_t>(Byte(Random))};
    const std::int32_t X0 = W * Panel / 7, Y0 = H * (Panel % 3) / 4;
    for (std::int32_t Y = Y0; Y < std::min(H, Y0 + H / 5); ++Y)
      for (std::int32_t X = X0; X < std::min(W, X0 + W / 8); ++X)
        P.Set(X, Y, C);
  }
  auto Blend = [&](std::int32_t X, std::int32_t Y, Rgb24 C, double Alpha) {
    const Rgb24 Old = P.Get(X, Y);
    P.Set(X, Y, {Clamp(Old.R + Alpha * (C.R - Old.R)), Clamp(Old.G + Alpha * (C.G - Old.G)),
                 Clamp(Old.B + Alpha * (C.B - Old.B))});
  };
  const double CX = W * 0.7, CY = H * 0.4, Radius = std::min(W, H) * 0.25;
  for (std::int32_t Y = 0; Y < H; ++Y)
    for (std::int32_t X = 0; X < W; ++X) {
      const double D = std::hypot(X - CX, Y - CY) - Radius;
      if (D < 1.5)
        Blend(X, Y, {250, 200, 30}, std::clamp(1.5 - D, 0.0, 1.0));
    }
  for (int Line = 0; Line < 12; ++Line) {
    const double Slope = 0.2 + 0.1 * Line, Offset = H * 0.05 * Line;
    for (std::int32_t X = 0; X < W; ++X) {
      const double YC = Offset + Slope * X;
      for (std::int32_t Y = static_cast<std::int32_t>(YC) - 1; Y <= static_cast<std::int32_t>(YC) + 2; ++Y)
        if (Y >= 0 && Y < H)
          Blend(X, Y, {255, 255, 255}, std::clamp(1.0 - std::abs(Y - YC) / 1.5, 0.0, 1.0));
    }
  }
  return P;
}

// Like a photograph: smooth value noise over a few octaves, a different field per component.
inline Picture24 PhotoPicture(std::int32_t W, std::int32_t H, unsigned Seed = 1) {
  Picture24 P(W, H);
  constexpr int Grid = 17;
  std::mt19937 Random(Seed);
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  std::vector<double> Lattice(3 * 4 * Grid * Grid);
  for (double& V : Lattice)
    V = Unit(Random);
  auto Noise = [&](int Field, double U, double V) {
    const int I = static_cast<int>(U), J = static_cast<int>(V);
    const double FU = U - I, FV = V - J;
    const double SU = FU * FU * (3 - 2 * FU), SV = FV * FV * (3 - 2 * FV);
    auto L = [&](int A, int B) { return Lattice[(Field * Grid + (B % Grid)) * Grid + (A % Grid)]; };
    return (L(I, J) * (1 - SU) + L(I + 1, J) * SU) * (1 - SV) + (L(I, J + 1) * (1 - SU) + L(I + 1, J + 1) * SU) * SV;
  };
  for (std::int32_t Y = 0; Y < H; ++Y)
    for (std::int32_t X = 0; X < W; ++X) {
      double C[3];
      for (int K = 0; K < 3; ++K) {
        double Sum = 0, Amplitude = 0.55, Scale = 4.0 / std::max(W, 1);
        for (int Octave = 0; Octave < 4; ++Octave) {
          Sum += Amplitude * Noise(K * 4 + Octave, X * Scale + 0.5, Y * Scale + 0.5);
          Amplitude *= 0.5;
          Scale *= 2.1;
        }
        C[K] = Sum * 270 - 10;
      }
      P.Set(X, Y, {Clamp(C[0]), Clamp(C[1]), Clamp(C[2])});
    }
  return P;
}

// Pixels drawn from a random set of Colors colours.
inline Picture24 PalettePicture(std::int32_t W, std::int32_t H, int Colors, unsigned Seed = 1) {
  Picture24 P(W, H);
  std::mt19937 Random(Seed);
  std::uniform_int_distribution<int> Byte(0, 255);
  std::vector<Rgb24> Set(static_cast<std::size_t>(Colors));
  for (Rgb24& C : Set)
    C = {static_cast<std::uint8_t>(Byte(Random)), static_cast<std::uint8_t>(Byte(Random)),
         static_cast<std::uint8_t>(Byte(Random))};
  std::uniform_int_distribution<int> Pick(0, Colors - 1);
  for (std::int32_t Y = 0; Y < H; ++Y)
    for (std::int32_t X = 0; X < W; ++X)
      P.Set(X, Y, Set[static_cast<std::size_t>(Pick(Random))]);
  return P;
}

// A horizontal ramp from From at the left to To at the right, the same on every row.
inline Picture24 GradientPicture(std::int32_t W, std::int32_t H, Rgb24 From, Rgb24 To) {
  Picture24 P(W, H);
  for (std::int32_t X = 0; X < W; ++X) {
    const double T = W > 1 ? static_cast<double>(X) / (W - 1) : 0;
    const Rgb24 C{Clamp(From.R + T * (To.R - From.R) + 0.5), Clamp(From.G + T * (To.G - From.G) + 0.5),
                Clamp(From.B + T * (To.B - From.B) + 0.5)};
    for (std::int32_t Y = 0; Y < H; ++Y)
      P.Set(X, Y, C);
  }
  return P;
}

// The colour a reduction gave pixel X, Y: its index in 8-bit rows of the picture's size, looked
// up in the table.
inline Rgb24 ReducedAt(const Picture24& P, const std::vector<std::uint8_t>& Rows,
                     const ColorReduction::TColorTable& Table, std::int32_t X, std::int32_t Y) {
  const Platform::TRGBQuad& Q = Table[Rows[static_cast<std::size_t>(Y * P.DestStride() + X)]];
  return {Q.rgbRed, Q.rgbGreen, Q.rgbBlue};
}

// Peak signal-to-noise ratio of the reduced picture over all three components, in dB; 99 when
// it is exact.
inline double Psnr(const Picture24& P, const std::vector<std::uint8_t>& Rows, const ColorReduction::TColorTable& Table) {
  double Sum = 0;
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const Rgb24 A = P.Get(X, Y), B = ReducedAt(P, Rows, Table, X, Y);
      const double DR = A.R - B.R, DG = A.G - B.G, DB = A.B - B.B;
      Sum += DR * DR + DG * DG + DB * DB;
    }
  if (Sum == 0)
    return 99;
  return 10 * std::log10(255.0 * 255.0 * 3.0 * P.Width * P.Height / Sum);
}

// The 8-bit rows a reduction wrote over a picture's own buffer, cut to their size.
inline std::vector<std::uint8_t> DestRows(const Picture24& P) {
  return {P.Rows.begin(), P.Rows.begin() + P.DestStride() * P.Height};
}

} // namespace test
