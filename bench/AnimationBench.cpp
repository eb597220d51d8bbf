// Animations side by side with gifsicle and ImageMagick, both run as processes on files in a
// scratch folder: the bytes `optimize -O3` writes against `gifsicle -O3`, and the time of each
// level against gifsicle's same level, on animations made here at start-up (a screen recording of a UI written whole frame
// by frame with one palette, a cartoon of flat colours, a photo sequence, and the tool's own
// encodes of true-colour UI frames and slides, a palette reduced per frame); and compositing
// speed in frames per second on a 1920 x 1080 screen recording, as `optimize -O3` wrote it and
// whole frame by frame: our load and compositor against `gifsicle --unoptimize` (which writes
// the whole frames it makes) and ImageMagick's `-coalesce` (into its null coder). The summary prints the sizes, the ratios
// and the verdicts against the targets: -O3 no larger than gifsicle -O3 on every animation and
// at least 10 % smaller in all, -O1 and -O2 within twice gifsicle's time at the same level,
// compositing at least 5 times ImageMagick's speed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "gif/GifCodec.h"
#include "gif/GifCompositor.h"
#include "gif/GifOptimizer.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

// Run hands this to posix_spawn, which takes the child's environment as an argument.
extern char** environ;

namespace {

using Bench::Bytes;

// Applied to the sums of bytes, not to the mean of the ratios, so large animations weigh more: 900
// bytes against 1000 just meets it.
constexpr double TotalTarget = 0.90; // ours / gifsicle's bytes in all
constexpr double CoalesceTarget = 5.0;
constexpr double QuickTarget = 2.0; // -O1 and -O2: ours / gifsicle's time at the same level

// ---- pictures in true colour ----

// 0xRRGGBB a pixel, rows top first.
struct TRgb {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  TRgb(int W, int H, std::uint32_t Fill) : width(W), height(H), pixels(static_cast<std::size_t>(W) * H, Fill) {}
  // Does no range check. Rect, Blend and Disc each keep to the picture before they call it, and
  // new callers must do the same.
  std::uint32_t& At(int X, int Y) { return pixels[static_cast<std::size_t>(Y) * width + X]; }
  // X1 and Y1 are left out: Rect(0, 0, 2, 1) fills two pixels. The loops are clipped to the
  // picture and an empty or reversed range draws nothing, so callers may pass shapes that run over
  // the edge.
  void Rect(int X0, int Y0, int X1, int Y1, std::uint32_t C) {
    for (int Y = std::max(0, Y0); Y < std::min(height, Y1); ++Y)
      for (int X = std::max(0, X0); X < std::min(width, X1); ++X) At(X, Y) = C;
  }
  // C over the pixel with coverage A of 16.
  void Blend(int X, int Y, std::uint32_t C, int A) {
    if (X < 0 || Y < 0 || X >= width || Y >= height || A <= 0) return;
    std::uint32_t& P = At(X, Y);
    std::uint32_t Out = 0;
    for (int Shift = 0; Shift < 24; Shift += 8) {
      const int Over = static_cast<int>((C >> Shift) & 0xFF), Under = static_cast<int>((P >> Shift) & 0xFF);
      // Each channel is mixed on its own. Over 255, Under 0 and A 4 give 1020 / 16 = 63; A 16
      // gives Over exactly. A must not pass 16, or the weight of Under turns negative; both
      // callers keep to that.
      Out |= static_cast<std::uint32_t>((Over * A + Under * (16 - A)) / 16) << Shift;
    }
    P = Out;
  }
  // The loops reach a pixel beyond the radius to take in the soft edge. With Smooth the coverage
  // falls from 16 to 0 across one pixel: for R = 8 it is 16 at distance 7.5, 8 at 8 and 0 at 8.5.
  // Without it a pixel is either C or untouched, so no new colours arise.
  void Disc(float CX, float CY, float R, std::uint32_t C, bool Smooth) {
    for (int Y = static_cast<int>(CY - R - 1); Y <= static_cast<int>(CY + R + 1); ++Y)
      for (int X = static_cast<int>(CX - R - 1); X <= static_cast<int>(CX + R + 1); ++X) {
        const float D = std::hypot(static_cast<float>(X) - CX, static_cast<float>(Y) - CY);
        if (Smooth)
          Blend(X, Y, C, static_cast<int>(std::clamp((R + 0.5f - D) * 16.0f, 0.0f, 16.0f)));
        else if (D <= R && X >= 0 && Y >= 0 && X < width && Y < height)
          At(X, Y) = C;
      }
  }
};

// A line of lettering: glyphs of a few strokes each, the edges blended at 4 x 4 samples a pixel
// when Smooth. Text picks the glyphs, so the same text draws the same.
void Lettering(TRgb& P, int Left, int Top, int Size, const std::string& Text, std::uint32_t Ink, bool Smooth) {
  // The advance from one letter to the next: 9 pixels for Size 15. DesktopFrames repeats this
  // formula to cut text to its room and to place the caret, so the two must change together.
  const int Cell = Size * 3 / 5;
  const float Thickness = static_cast<float>(Size) / 10.0f;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == ' ') continue;
    // Seeded from the character alone, so a letter has the same shape in every frame and every
    // run. Otherwise text that stands still would change from frame to frame and spoil the
    // comparison of sizes.
    std::mt19937 Glyph(static_cast<unsigned>(Text[I]) * 7919u);
    struct TStroke {
      float x0, y0, x1, y1;
    } Strokes[3];
    for (TStroke& S : Strokes) {
      auto Coordinate = [&](int Span) { return static_cast<float>(Glyph() % 100) / 100.0f * static_cast<float>(Span); };
      // A braced list is evaluated left to right, so the four draws go to x0, y0, x1 and y1 in a
      // fixed order. The ends stay inside the cell: for Size 15 and Cell 9, x runs from 1 to 7.93
      // and y from 2 to 12.89.
      S = {Coordinate(Cell - 2) + 1, Coordinate(Size - 4) + 2, Coordinate(Cell - 2) + 1, Coordinate(Size - 4) + 2};
    }
    const int X0 = Left + static_cast<int>(I) * Cell;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Cell; ++X) {
        int Covered = 0;
        // S % 4 is the sample's column and S / 4 its row, each taken at the middle of its quarter.
        // Sample 6 is column 2, row 1, and lies at (0.625, 0.375) in the pixel.
        for (int S = 0; S < 16; ++S) {
          const float PX = static_cast<float>(X) + (static_cast<float>(S % 4) + 0.5f) / 4;
          const float PY = static_cast<float>(Y) + (static_cast<float>(S / 4) + 0.5f) / 4;
          for (const TStroke& K : Strokes) {
            const float DX = K.x1 - K.x0, DY = K.y1 - K.y0;
            // T is where along the stroke the nearest point lies, held to 0..1 so that the ends
            // are round. The lower bound on the divisor avoids 0 / 0 when both ends fall on one
            // point; the stroke is then a dot.
            const float T = std::clamp(((PX - K.x0) * DX + (PY - K.y0) * DY) / std::max(DX * DX + DY * DY, 1e-6f), 0.0f, 1.0f);
            const float EX = PX - (K.x0 + T * DX), EY = PY - (K.y0 + T * DY);
            // Comparing squares saves a root. Thickness acts as a radius, so at Size 20 it is 2
            // and the stroke is 4 pixels wide.
            if (EX * EX + EY * EY <= Thickness * Thickness) {
              ++Covered;
              // A sample counts once even where strokes cross, which keeps Covered within the 16
              // that Blend allows.
              break;
            }
          }
        }
        // Blended edges bring in many shades between ink and ground. The hard variant inks a pixel
        // from half coverage up and adds one colour only, which keeps such frames within the 256
        // that WriteOnePalette accepts.
        if (Smooth)
          P.Blend(X0 + X, Top + Y, Ink, Covered);
        else if (Covered >= 8)
          P.Rect(X0 + X, Top + Y, X0 + X + 1, Top + Y + 1, Ink);
      }
  }
}

// A space takes one draw and a letter two, so changing a length shifts all text drawn later from
// the same generator.
std::string Words(std::mt19937& Random, int Letters) {
  std::string Out;
  for (int I = 0; I < Letters; ++I) Out += Random() % 6 == 0 ? ' ' : static_cast<char>('a' + Random() % 26);
  return Out;
}

// ---- the animations ----

struct TAnimation {
  std::string name;
  Bytes file;
  int frames = 0;
};

// A desktop: a title bar, a list that scrolls, a text field being typed into, a progress bar
// and a cursor; lettering with or without blended edges.
std::vector<TRgb> DesktopFrames(int W, int H, int Count, bool Smooth, unsigned Seed) {
  // All text is drawn before the first frame, so frames differ only in what depends on K, and a
  // seed gives the same animation each time.
  std::mt19937 Random(Seed);
  std::vector<std::string> Lines;
  for (int I = 0; I < 80; ++I) Lines.push_back(Words(Random, 20 + static_cast<int>(Random() % 30)));
  const std::string Typed = Words(Random, 60);
  std::vector<TRgb> Frames;
  // The unit of the layout: 15 pixels at height 600, 27 at 1080, and at 400 the floor of 12
  // instead of 10.
  const int Line = std::max(12, H / 40);
  for (int K = 0; K < Count; ++K) {
    TRgb P(W, H, 0x2b4a6f);
    P.Rect(0, 0, W, Line * 2, 0xe8e8e8);
    Lettering(P, 8, Line / 2, Line, "file edit view window help", 0x202020, Smooth);
    // The window.
    const int X0 = W / 10, Y0 = H / 8, X1 = W * 9 / 10, Y1 = H * 9 / 10;
    // At 800 x 600 the window spans x 80 to 720 and y 75 to 540. Later shapes cover earlier ones,
    // so the order of drawing in this loop matters.
    P.Rect(X0, Y0, X1, Y1, 0xf4f4f4);
    P.Rect(X0, Y0, X1, Y0 + Line * 2, 0x3c78d8);
    Lettering(P, X0 + 10, Y0 + Line / 2, Line, "presentation settings", 0xffffff, Smooth);
    // The list, one line further each second frame.
    const int ListRight = X0 + (X1 - X0) / 2;
    P.Rect(X0 + 10, Y0 + Line * 3, ListRight, Y1 - Line * 3, 0xffffff);
    const int Shift = K / 2;
    // Rows are added while they end above the list's lower margin. At 800 x 600 that is L from 0
    // to 14, fifteen rows.
    for (int L = 0; Y0 + Line * (4 + 3 * L / 2) + Line < Y1 - Line * 4; ++L) {
      const int Y = Y0 + Line * 4 + L * Line * 3 / 2;
      // The highlight stays on the fourth visible row while the text moves past it, and is painted
      // before the lettering so that it lies beneath.
      if (L == 3) P.Rect(X0 + 10, Y - Line / 4, ListRight, Y + Line + Line / 4, 0xcfe2ff);
      // The line number wraps round at the end of Lines. The text is cut to the letters that fit:
      // at 800 x 600 (400 - 80 - 30) / 9 = 32.
      Lettering(P, X0 + 16, Y, Line, Lines[static_cast<std::size_t>(L + Shift) % Lines.size()].substr(0, static_cast<std::size_t>((ListRight - X0 - 30) / (Line * 3 / 5))), 0x303030, Smooth);
    }
    // The text field, a letter more each frame, and its caret.
    const int FX = ListRight + 20, FY = Y0 + Line * 4;
    P.Rect(FX, FY, X1 - 20, FY + Line * 2, 0xffffff);
    // How many letters the field holds, 270 / 9 = 30 at 800 x 600. Typing stops there, so the text
    // cannot run out of the field.
    const int Room = (X1 - 30 - FX) / (Line * 3 / 5);
    const std::string Shown = Typed.substr(0, static_cast<std::size_t>(std::min<int>(K + 1, Room)));
    Lettering(P, FX + 6, FY + Line / 2, Line, Shown, 0x101010, Smooth);
    // Drawn in even frames only, so the caret blinks. It stands one cell after the last letter
    // shown.
    if (K % 2 == 0) P.Rect(FX + 6 + static_cast<int>(Shown.size()) * (Line * 3 / 5), FY + 4, FX + 8 + static_cast<int>(Shown.size()) * (Line * 3 / 5), FY + Line * 2 - 4, 0x000000);
    // The progress bar.
    const int BY = FY + Line * 4;
    P.Rect(FX, BY, X1 - 20, BY + Line, 0xdddddd);
    // Multiplied before dividing, or the integer quotient would be 0 until the last frame. At 800
    // x 600 with 24 frames the bar grows from 280 / 24 = 11 pixels to the full 280.
    P.Rect(FX, BY, FX + (X1 - 20 - FX) * (K + 1) / Count, BY + Line, 0x4caf50);
    // The cursor: an arrow moving over the window.
    const int CX = FX + (K * 37) % std::max(1, X1 - FX - 40), CY = BY + Line * 3 + (K * 23) % std::max(1, Y1 - BY - Line * 6);
    // Row Y of the arrow has Y / 2 + 1 pixels: black at its right end and all along the last row,
    // white elsewhere.
    for (int Y = 0; Y < Line * 3 / 2; ++Y)
      for (int X = 0; X <= Y / 2; ++X) P.Rect(CX + X, CY + Y, CX + X + 1, CY + Y + 1, X == Y / 2 || Y == Line * 3 / 2 - 1 ? 0x000000 : 0xffffff);
    Frames.push_back(std::move(P));
  }
  return Frames;
}

// A sky of flat bands, a sun, clouds drifting, a ball bouncing with its shadow and a stick
// figure walking, in 24 flat colours.
std::vector<TRgb> CartoonFrames(int W, int H, int Count) {
  std::vector<TRgb> Frames;
  for (int K = 0; K < Count; ++K) {
    TRgb P(W, H, 0x87ceeb);
    // Adding 0x080808 per band carries from no channel into the next: the fourth band is 0x87c0f4.
    for (int B = 0; B < 4; ++B) P.Rect(0, B * H / 10, W, (B + 1) * H / 10, 0x6fa8dc + static_cast<std::uint32_t>(B) * 0x080808);
    P.Rect(0, H * 2 / 3, W, H, 0x6aa84f);
    P.Rect(0, H * 2 / 3, W, H * 2 / 3 + 6, 0x38761d);
    P.Disc(static_cast<float>(W) * 0.8f, static_cast<float>(H) * 0.18f, static_cast<float>(H) / 10, 0xffd966, false);
    for (int C = 0; C < 3; ++C) {
      // The three clouds move 2, 3 and 4 pixels a frame. Their centres stay between -40 and W +
      // 40, and Disc cuts off what lies outside the picture.
      const float CX = std::fmod(static_cast<float>(C * W / 3 + K * (2 + C)), static_cast<float>(W + 80)) - 40;
      for (int Puff = 0; Puff < 3; ++Puff) P.Disc(CX + static_cast<float>(Puff * 18), static_cast<float>(H / 8 + C * 20), 16, 0xffffff, false);
    }
    const float T = static_cast<float>(K) / static_cast<float>(Count);
    const float BX = static_cast<float>(W) * (0.1f + 0.8f * T);
    // The absolute sine over four half turns gives four bounces in the animation. Bounce 0 puts
    // the ball at 0.62 of the height, Bounce 1 at 0.22.
    const float Bounce = std::fabs(std::sin(T * 3.14159f * 4));
    const float BY = static_cast<float>(H) * (0.62f - 0.4f * Bounce);
    // The shadow shrinks as the ball rises, from 28 pixels wide at Bounce 0 to 16 at Bounce 1.
    P.Rect(static_cast<int>(BX) - 14 + static_cast<int>(Bounce * 6), H * 2 / 3 + 10, static_cast<int>(BX) + 14 - static_cast<int>(Bounce * 6), H * 2 / 3 + 16, 0x274e13);
    P.Disc(BX, BY, static_cast<float>(H) / 18, 0xe06666, false);
    P.Disc(BX - 4, BY - 4, static_cast<float>(H) / 60, 0xf4cccc, false);
    const int FX = W / 5 + K * 3, FY = H * 2 / 3 - 40;
    P.Disc(static_cast<float>(FX), static_cast<float>(FY - 14), 8, 0x000000, false);
    P.Rect(FX - 1, FY - 6, FX + 2, FY + 18, 0x000000);
    const int Step = (K % 4 < 2 ? 1 : -1) * 8;
    // Each leg is drawn row by row, two pixels wide, one to either side of FX. In the last row the
    // offset is 13 * 8 / 14 = 7 pixels.
    for (int I = 0; I < 14; ++I) {
      P.Rect(FX + I * Step / 14, FY + 18 + I, FX + I * Step / 14 + 2, FY + 19 + I, 0x000000);
      P.Rect(FX - I * Step / 14, FY + 18 + I, FX - I * Step / 14 + 2, FY + 19 + I, 0x000000);
    }
    Frames.push_back(std::move(P));
  }
  return Frames;
}

// Smooth random fields of red, green and blue seen through a window that pans and zooms a
// little each frame, ordered-dithered to a 6 x 7 x 6 colour cube.
std::vector<Bytes> PhotoFrames(int W, int H, int Count, unsigned Seed, std::vector<GifColorType>& Palette) {
  std::mt19937 Random(Seed);
  std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
  constexpr int Grid = 16;
  // Three fields of 17 x 17 values, one knot more each way than there are cells, so that the last
  // cell has a right and a lower neighbour.
  std::vector<float> Knots(3 * (Grid + 1) * (Grid + 1));
  for (float& K : Knots) K = Unit(Random);
  auto Field = [&](int C, float U, float V) {
    // Kept just under 16, so the cell number is at most 15 and the knot after it at most 16, the
    // last there is.
    U = std::clamp(U, 0.0f, static_cast<float>(Grid) - 0.001f);
    V = std::clamp(V, 0.0f, static_cast<float>(Grid) - 0.001f);
    const int I = static_cast<int>(U), J = static_cast<int>(V);
    const float Fu = U - static_cast<float>(I), Fv = V - static_cast<float>(J);
    auto K = [&](int A, int B) { return Knots[static_cast<std::size_t>((C * (Grid + 1) + B) * (Grid + 1) + A)]; };
    // Blends the four knots around the point, along U first and then along V. At U = 2.25, V = 3
    // the result is 0.75 of knot (2, 3) and 0.25 of knot (3, 3), so neighbouring cells join
    // without a step.
    return (K(I, J) * (1 - Fu) + K(I + 1, J) * Fu) * (1 - Fv) + (K(I, J + 1) * (1 - Fu) + K(I + 1, J + 1) * Fu) * Fv;
  };
  static constexpr float Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // The cube fills 6 * 7 * 6 = 252 entries; the last four stay black and no pixel uses them.
  Palette.assign(256, GifColorType{0, 0, 0});
  // Red and blue have six levels 51 apart, up to 255, and green seven levels 42 apart, up to 252.
  // The index R * 42 + G * 6 + B must match the one the pixels are written with below.
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 7; ++G)
      for (int B = 0; B < 6; ++B)
        Palette[static_cast<std::size_t>(R * 42 + G * 6 + B)] = {static_cast<GifByteType>(R * 51), static_cast<GifByteType>(G * 42), static_cast<GifByteType>(B * 51)};
  std::vector<Bytes> Frames;
  for (int K = 0; K < Count; ++K) {
    // By frame 19 the zoom is 0.81 and the pan 0.95 across and 0.38 down, so nearly every pixel
    // moves a little between frames.
    const float Zoom = 1.0f - 0.01f * static_cast<float>(K), PanX = 0.05f * static_cast<float>(K), PanY = 0.02f * static_cast<float>(K);
    Bytes P(static_cast<std::size_t>(W) * H);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        // The window starts 2 cells in and is 9.6 cells wide at full zoom. It reaches 11.6 at
        // most, so with the 20 frames made here the clamp in Field never flattens the picture.
        const float U = (static_cast<float>(X) * Grid * 0.6f / static_cast<float>(W)) * Zoom + PanX + 2;
        const float V = (static_cast<float>(Y) * Grid * 0.6f / static_cast<float>(H)) * Zoom + PanY + 2;
        // The threshold runs from 1/32 to 31/32 and depends on the pixel's place alone, so the
        // dither pattern stands still while the picture moves under it.
        const float D = (Bayer[Y % 4][X % 4] + 0.5f) / 16.0f;
        // A field value of 0.5 on six levels gives 2.5 + D: level 2 where D is under 0.5, level 3
        // elsewhere, half of the pixels each. The minimum guards the top level against rounding.
        auto Level = [&](int C, int Levels) { return std::min(Levels - 1, static_cast<int>(Field(C, U, V) * static_cast<float>(Levels - 1) + D)); };
        P[static_cast<std::size_t>(Y) * W + X] = static_cast<std::uint8_t>(Level(0, 6) * 42 + Level(1, 7) * 6 + Level(2, 6));
      }
    Frames.push_back(std::move(P));
  }
  return Frames;
}

// Slides of a talk: a title, lines of lettering, a chart that grows; each shown a while.
std::vector<TRgb> SlideFrames(int W, int H, int Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::vector<TRgb> Frames;
  for (int K = 0; K < Count; ++K) {
    TRgb P(W, H, 0xffffff);
    // The shade rises by up to 39 in green and blue together, too little to carry into the next
    // channel. At height 480 the band has 80 rows, two to a shade.
    for (int Y = 0; Y < H / 6; ++Y) P.Rect(0, Y, W, Y + 1, 0x1f3b73 + static_cast<std::uint32_t>(Y * 40 / (H / 6)) * 0x000101);
    // Drawn inside the frame loop, unlike the desktop's text, so each slide has its own words and
    // little but the background carries over.
    Lettering(P, 20, H / 24, H / 12, Words(Random, 18), 0xffffff, true);
    for (int L = 0; L < 5; ++L) Lettering(P, 40, H / 4 + L * H / 10, H / 20, Words(Random, 30), 0x333333, true);
    // Slide K has K % 6 + 1 bars on a common base line, each H / 20 taller than the one before: up
    // to 144 pixels at height 480.
    for (int B = 0; B <= K % 6; ++B) P.Rect(W * 2 / 3 + B * W / 30, H * 3 / 4 - (B + 1) * H / 20, W * 2 / 3 + B * W / 30 + W / 40, H * 3 / 4, 0xe69138);
    Frames.push_back(std::move(P));
  }
  return Frames;
}

// Whole frames, one palette, written by giflib as a screen recorder writes them.
Bytes WriteWithGiflib(int W, int H, const std::vector<Bytes>& Indices, const std::vector<GifColorType>& Palette, int Delay) {
  return test::GiflibEncode(test::IndexedAnimation{W, H, Indices, Bench::Rgbs(Palette), Delay, 0});
}

// True-colour frames with at most 256 colours between them, through one palette.
Bytes WriteOnePalette(const std::vector<TRgb>& Frames, int Delay) {
  std::unordered_map<std::uint32_t, std::uint8_t> Index;
  std::vector<GifColorType> Palette;
  std::vector<Bytes> Indices;
  for (const TRgb& F : Frames) {
    Bytes I(F.pixels.size());
    for (std::size_t P = 0; P < F.pixels.size(); ++P) {
      // The next free number is offered before it is known whether the colour is new. With 256
      // entries the cast would wrap to 0, but a new colour then throws before the number is used.
      auto [It, New] = Index.try_emplace(F.pixels[P], static_cast<std::uint8_t>(Palette.size()));
      if (New) {
        if (Palette.size() == 256) throw std::runtime_error("more than 256 colours in a one-palette animation");
        Palette.push_back({static_cast<GifByteType>(F.pixels[P] >> 16), static_cast<GifByteType>(F.pixels[P] >> 8), static_cast<GifByteType>(F.pixels[P])});
      }
      I[P] = It->second;
    }
    Indices.push_back(std::move(I));
  }
  Palette.resize(256, GifColorType{0, 0, 0});
  // The first frame gives the size for all, so there must be at least one frame, and all must have
  // the same dimensions.
  return WriteWithGiflib(Frames[0].width, Frames[0].height, Indices, Palette, Delay);
}

// What `gifcodec encode` writes of true-colour pictures: each frame reduced by the codec to
// 256 colours of its own, whole, in order.
Bytes WriteWithOurEncoder(const std::vector<TRgb>& Frames, int DelayMs) {
  GifCodec::TGIFImage Image;
  for (const TRgb& F : Frames) {
    Platform::TBitmap Bitmap;
    Bitmap.SetPixelFormat(Platform::pf24bit);
    Bitmap.SetSize(F.width, F.height);
    for (int Y = 0; Y < F.height; ++Y) {
      std::uint8_t* Row = Bitmap.ScanLine(Y);
      for (int X = 0; X < F.width; ++X) {
        const std::uint32_t C = F.pixels[static_cast<std::size_t>(Y) * F.width + X];
        // The bitmap's rows hold blue, green, red: 0x112233 is stored as 33 22 11.
        Row[3 * X] = static_cast<std::uint8_t>(C);
        Row[3 * X + 1] = static_cast<std::uint8_t>(C >> 8);
        Row[3 * X + 2] = static_cast<std::uint8_t>(C >> 16);
      }
    }
    // The cast keeps 16 bits, so a delay must stay below 65536; the callers pass 100 and 2000.
    Image.AddFrame(&Bitmap)->SetAnimateInterval(static_cast<std::uint16_t>(DelayMs));
  }
  Image.SetLooping(true);
  Image.SetRepeatCount(0);
  Platform::TMemoryStream Out;
  Image.SaveToStream(Out);
  return Bytes(Out.Memory(), Out.Memory() + Out.GetSize());
}

// ---- files and processes ----

struct TScratch {
  std::filesystem::path dir;
  TScratch() {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // six X.
    char Template[] = "/tmp/velmora-animation-bench-XXXXXX";
    if (!mkdtemp(Template)) throw std::runtime_error("cannot make a scratch folder");
    dir = Template;
  }
  // Removes the inputs and everything the other programs wrote here. Copying a TScratch would
  // remove the folder while the other copy still uses it.
  ~TScratch() { std::filesystem::remove_all(dir); }
  std::string Write(const std::string& Name, const Bytes& B) const {
    const std::string Path = (dir / Name).string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before another process opens it.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
    return Path;
  }
  std::string Path(const std::string& Name) const { return (dir / Name).string(); }
};

// Runs the program with its output to /dev/null; its exit status, or -1.
int Run(const std::vector<std::string>& Argv) {
  std::vector<char*> Args;
  // The argument list wants char*, but the strings are not written to. The pointers stay good
  // because Argv outlives the call.
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  // posix_spawn does not search PATH, so the first argument must be a path to the program. A
  // failure comes back as a nonzero error number, not as -1.
  const int Spawned = posix_spawn(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) return -1;
  int Status = 0;
  // Waiting here makes the timed rows cover the child's whole run, its start included.
  if (waitpid(Pid, &Status, 0) != Pid) return -1;
  // A child ended by a signal has no exit status and gives -1, which callers that compare with 0
  // take as failure.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

bool Executable(const std::string& Path) { return access(Path.c_str(), X_OK) == 0; }

// ImageMagick's own program: the machine may put a stand-in for convert earlier on the path.
std::string ImageMagick() {
  // An empty result means neither was found; the ImageMagick rows are then left out and the
  // verdict says so.
  for (const char* Path : {"/usr/bin/magick", "/usr/bin/convert"})
    if (Executable(Path)) return Path;
  return "";
}

std::int64_t FileSize(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0 ? static_cast<std::int64_t>(St.st_size) : -1;
}

// Reading, optimizing and writing all happen here, in memory, so the timed rows of ours count all
// three but no file access.
Bytes Optimize(const Bytes& File, GifCodec::TOptimizeLevel Level) {
  GifCodec::TGIFImage Image;
  Platform::TReadOnlyMemoryStream In(File);
  Image.ReadStream(static_cast<std::int64_t>(File.size()), In, false);
  GifCodec::TGIFOptimizer Optimizer(Image);
  Optimizer.SetLevel(Level);
  Platform::TMemoryStream Out;
  Optimizer.SaveToStream(Out);
  return Bytes(Out.Memory(), Out.Memory() + Out.GetSize());
}

// Reads both files afresh and compares the animations, so that a smaller size cannot count as a
// win if the picture changed.
std::string Check(const Bytes& Original, const Bytes& Optimized) {
  GifCodec::TGIFImage A, B;
  Platform::TReadOnlyMemoryStream InA(Original), InB(Optimized);
  A.ReadStream(static_cast<std::int64_t>(Original.size()), InA, false);
  B.ReadStream(static_cast<std::int64_t>(Optimized.size()), InB, false);
  return GifCodec::CompareAnimations(A, B);
}

struct TSizes {
  std::int64_t input = 0, o2 = 0, o3 = 0, gifsicle = 0;
  std::string check; // what CompareAnimations said of ours, "" when it agrees
};

} // namespace

int main(int argc, char** argv) {
  const TScratch Scratch;
  const std::string Gifsicle = Executable("/usr/bin/gifsicle") ? "/usr/bin/gifsicle" : "";
  const std::string Magick = ImageMagick();

  std::vector<TAnimation> Set;
  {
    std::vector<TRgb> Ui = DesktopFrames(800, 600, 24, false, 3);
    Set.push_back({"screen recording 800x600", WriteOnePalette(Ui, 10), 24});
    std::vector<TRgb> Cartoon = CartoonFrames(480, 360, 36);
    Set.push_back({"cartoon 480x360", WriteOnePalette(Cartoon, 8), 36});
    std::vector<GifColorType> Palette;
    // Palette is passed on by reference, so WriteWithGiflib sees it filled by PhotoFrames
    // whichever argument is evaluated first.
    Set.push_back({"photo sequence 320x240", WriteWithGiflib(320, 240, PhotoFrames(320, 240, 20, 5, Palette), Palette, 10), 20});
    Set.push_back({"our encode: UI 640x400", WriteWithOurEncoder(DesktopFrames(640, 400, 10, true, 9), 100), 10});
    Set.push_back({"our encode: slides 640x480", WriteWithOurEncoder(SlideFrames(640, 480, 6, 11), 2000), 6});
  }
  // The compositing subjects: a 1920 x 1080 recording as -O3 writes it, partial frames with
  // transparency over the ones before, and the same written whole frame by frame.
  const Bytes Whole = WriteOnePalette(DesktopFrames(1920, 1080, 30, false, 21), 10);
  // Must equal the count given to DesktopFrames for Whole, since the frames per second are worked
  // out from it.
  const int CompositedFrames = 30;
  struct TComposited {
    std::string name;
    Bytes file;
    std::string path;
  };
  std::vector<TComposited> Composited;
  Composited.push_back({"composite 1920x1080 x30 as -O3 wrote it", Optimize(Whole, GifCodec::olThorough), ""});
  Composited.push_back({"composite 1920x1080 x30 whole frames", Whole, ""});
  for (std::size_t I = 0; I < Composited.size(); ++I) Composited[I].path = Scratch.Write("composite" + std::to_string(I) + ".gif", Composited[I].file);

  // The sizes are taken once, ahead of the timed runs, because they do not depend on how often a
  // benchmark repeats.
  std::vector<TSizes> Sizes(Set.size());
  std::vector<std::string> Paths;
  for (std::size_t I = 0; I < Set.size(); ++I) {
    const TAnimation& A = Set[I];
    Paths.push_back(Scratch.Write("in" + std::to_string(I) + ".gif", A.file));
    TSizes& S = Sizes[I];
    S.input = static_cast<std::int64_t>(A.file.size());
    S.o2 = static_cast<std::int64_t>(Optimize(A.file, GifCodec::olNormal).size());
    const Bytes O3 = Optimize(A.file, GifCodec::olThorough);
    S.o3 = static_cast<std::int64_t>(O3.size());
    S.check = Check(A.file, O3);
    if (!Gifsicle.empty()) {
      const std::string Out = Scratch.Path("gs" + std::to_string(I) + ".gif");
      // When the run fails the size stays 0, and the summary shows the row as having no gifsicle
      // figure.
      if (Run({Gifsicle, "--no-warnings", "-O3", Paths.back(), "-o", Out}) == 0) S.gifsicle = FileSize(Out);
    }
  }

  // ---- the timed rows ----
  // Each level of ours beside the same level of gifsicle's; the subject keeps -O3 in its name.
  struct TLevel {
    // ours and theirs are the part of a benchmark's name after the slash. The summary looks times
    // up by these same strings, so a change here must be made there too.
    GifCodec::TOptimizeLevel level;
    const char* flag;
    const char* ours;
    const char* theirs;
  };
  static constexpr TLevel Levels[] = {{GifCodec::olBasic, "-O1", "ours O1", "gifsicle O1"},
                                      {GifCodec::olNormal, "-O2", "ours O2", "gifsicle O2"},
                                      {GifCodec::olThorough, "-O3", "ours", "gifsicle"}};
  for (std::size_t I = 0; I < Set.size(); ++I) {
    const std::string Subject = "optimize -O3 " + Set[I].name;
    for (const TLevel& L : Levels) {
      Bench::WithFastest(benchmark::RegisterBenchmark((Subject + "/" + L.ours).c_str(), [&, I, &L = L](benchmark::State& State) {
        for (auto _ : State) benchmark::DoNotOptimize(Optimize(Set[I].file, L.level));
      }))->Unit(benchmark::kMillisecond);
      if (!Gifsicle.empty())
        Bench::WithFastest(benchmark::RegisterBenchmark((Subject + "/" + L.theirs).c_str(), [&, I, &L = L](benchmark::State& State) {
          // A name apart from the one used for the sizes; each repetition overwrites the same
          // file.
          const std::string Out = Scratch.Path("gs-timed" + std::to_string(I) + ".gif");
          for (auto _ : State)
            if (Run({Gifsicle, "--no-warnings", L.flag, Paths[I], "-o", Out}) != 0) State.SkipWithError("gifsicle failed");
        }))->Unit(benchmark::kMillisecond);
    }
  }
  for (const TComposited& C : Composited) {
    // The file is read again in every repetition, as the other programs must do, and the frames
    // are then composed in order from first to last.
    Bench::WithFastest(benchmark::RegisterBenchmark((C.name + "/ours").c_str(), [&C](benchmark::State& State) {
      for (auto _ : State) {
        GifCodec::TGIFImage Image;
        Platform::TReadOnlyMemoryStream In(C.file);
        Image.ReadStream(static_cast<std::int64_t>(C.file.size()), In, false);
        GifCodec::TGIFCompositor Compositor(Image);
        for (int K = 0; K < Image.GetCount(); ++K) {
          Compositor.SetFrameIndex(K);
          benchmark::DoNotOptimize(Compositor.GetCanvas().data());
        }
      }
    }))->Unit(benchmark::kMillisecond);
    if (!Gifsicle.empty())
      Bench::WithFastest(benchmark::RegisterBenchmark((C.name + "/gifsicle").c_str(), [&, &C = C](benchmark::State& State) {
        const std::string Out = Scratch.Path("unoptimized.gif");
        for (auto _ : State)
          if (Run({Gifsicle, "--no-warnings", "--unoptimize", C.path, "-o", Out}) != 0) State.SkipWithError("gifsicle failed");
      }))->Unit(benchmark::kMillisecond);
    if (!Magick.empty())
      Bench::WithFastest(benchmark::RegisterBenchmark((C.name + "/imagemagick").c_str(), [&, &C = C](benchmark::State& State) {
        for (auto _ : State)
          if (Run({Magick, C.path, "-coalesce", "null:"}) != 0) State.SkipWithError("ImageMagick failed");
      }))->Unit(benchmark::kMillisecond);
  }

  Bench::TFastestReporter Reporter;
  return Bench::RunAll(argc, argv, Reporter, [&] {
    std::printf("Animations: bytes written, ours at -O2 and -O3 against gifsicle -O3, and the time of -O3\n");
    std::printf("%-28s %10s %10s %10s %10s %10s %10s %10s  %s\n", "animation", "input", "ours -O2", "ours -O3", "gifsicle",
                "ours/gs", "ours ms", "gs ms", "verdict");
    std::int64_t Ours = 0, Theirs = 0;
    bool EachMet = true;
    for (std::size_t I = 0; I < Set.size(); ++I) {
      const TSizes& S = Sizes[I];
      const std::string Subject = "optimize -O3 " + Set[I].name;
      const double Ratio = S.gifsicle > 0 ? static_cast<double>(S.o3) / static_cast<double>(S.gifsicle) : 0;
      // A row passes only if gifsicle gave a size, ours is no larger, and the comparison with the
      // input found no difference.
      const bool Met = S.gifsicle > 0 && S.o3 <= S.gifsicle && S.check.empty();
      EachMet = EachMet && Met;
      Ours += S.o3;
      Theirs += S.gifsicle;
      std::printf("%-28s %10lld %10lld %10lld %10lld %9.3fx %10.1f %10.1f  %s\n", Set[I].name.c_str(), static_cast<long long>(S.input),
                  static_cast<long long>(S.o2), static_cast<long long>(S.o3), static_cast<long long>(S.gifsicle), Ratio,
                  Reporter.Seconds(Subject, "ours") * 1000, Reporter.Seconds(Subject, "gifsicle") * 1000,
                  S.gifsicle <= 0 ? "no gifsicle" : Bench::Verdict(Met));
      if (!S.check.empty()) std::printf("  the check of ours failed: %s\n", S.check.c_str());
    }
    // Without gifsicle's bytes the ratio is set to 0, which would pass as under the target; the
    // verdicts below therefore also ask for Theirs > 0.
    const double Total = Theirs > 0 ? static_cast<double>(Ours) / static_cast<double>(Theirs) : 0;
    std::printf("%-28s %10s %10s %10lld %10lld %9.3fx  target <= %.2fx in all: %s; no larger on each: %s\n", "all", "", "",
                static_cast<long long>(Ours), static_cast<long long>(Theirs), Total, TotalTarget,
                Bench::Verdict(Theirs > 0 && Total <= TotalTarget), Bench::Verdict(Theirs > 0 && EachMet));
    std::printf("\nTime of each level, ms, against gifsicle's same level (gifsicle's includes starting it and the files)\n");
    std::printf("%-28s %8s %8s %8s %8s %8s %8s %8s %8s  %s\n", "animation", "ours -O1", "gs -O1", "ours -O2", "gs -O2", "ours -O3",
                "gs -O3", "O1/gs", "O2/gs", "verdict");
    bool Quick = true;
    for (std::size_t I = 0; I < Set.size(); ++I) {
      const std::string Subject = "optimize -O3 " + Set[I].name;
      // The program named first is the base, so these are our time over gifsicle's, and smaller is
      // better: 30 ms against 20 ms is 1.5.
      const double R1 = Reporter.Ratio(Subject, "gifsicle O1", "ours O1"), R2 = Reporter.Ratio(Subject, "gifsicle O2", "ours O2");
      // A ratio of 0 means there is nothing to compare and must not pass as quick, hence the tests
      // for more than 0.
      const bool Met = R1 > 0 && R2 > 0 && R1 <= QuickTarget && R2 <= QuickTarget;
      Quick = Quick && Met;
      std::printf("%-28s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7.2fx %7.2fx  target <= %.1fx: %s\n", Set[I].name.c_str(),
                  Reporter.Seconds(Subject, "ours O1") * 1000, Reporter.Seconds(Subject, "gifsicle O1") * 1000,
                  Reporter.Seconds(Subject, "ours O2") * 1000, Reporter.Seconds(Subject, "gifsicle O2") * 1000,
                  Reporter.Seconds(Subject, "ours") * 1000, Reporter.Seconds(Subject, "gifsicle") * 1000, R1, R2, QuickTarget,
                  Gifsicle.empty() ? "no gifsicle" : Bench::Verdict(Met));
    }
    std::printf("%-28s -O1 and -O2 within %.1fx of gifsicle's time on each: %s\n", "all", QuickTarget,
                Gifsicle.empty() ? "no gifsicle" : Bench::Verdict(Quick));
    std::printf("\nCompositing, frames per second (gifsicle's figure includes writing the whole frames it makes)\n");
    std::printf("%-44s %10s %10s %12s %10s %10s  %s\n", "animation", "ours", "gifsicle", "imagemagick", "ours/gs", "ours/im", "verdict");
    for (const TComposited& C : Composited) {
      // Seconds is the time for the whole animation: 0.25 s for 30 frames gives 120 a second.
      // Without a time the figure is 0, which avoids dividing by zero.
      const auto Fps = [&](const char* Who) {
        const double S = Reporter.Seconds(C.name, Who);
        return S > 0 ? CompositedFrames / S : 0.0;
      };
      // Here ours is named first, so the ratio says how many times faster we are, and larger is
      // better.
      const double VsMagick = Reporter.Ratio(C.name, "ours", "imagemagick");
      std::printf("%-44s %10.1f %10.1f %12.1f %9.2fx %9.2fx  target >= %.1fx: %s\n", C.name.c_str(), Fps("ours"), Fps("gifsicle"),
                  Fps("imagemagick"), Reporter.Ratio(C.name, "ours", "gifsicle"), VsMagick, CoalesceTarget,
                  Magick.empty() ? "no ImageMagick" : Bench::Verdict(VsMagick >= CoalesceTarget));
    }
  });
}
