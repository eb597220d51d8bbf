#pragma once
// Small animations written out in a test: frames as strings of colour letters or index digits
// over named colours, each with its position, disposal, transparency and table; and the frames
// ImageMagick's -coalesce made of the fixtures. Shared by the compositor, optimizer and tool
// suites.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/GifBuilder.h"

namespace test {

// Colours named by letters, so that a canvas reads as a picture. The first eight are the global
// table of the written-out animations, in this order.
inline const std::vector<std::pair<char, Rgb>> Named = {
    {'K', {0, 0, 0}},     {'R', {255, 0, 0}},   {'G', {0, 255, 0}},     {'B', {0, 0, 255}},
    {'Y', {255, 255, 0}}, {'W', {255, 255, 255}}, {'C', {0, 255, 255}}, {'M', {255, 0, 255}},
};

inline std::vector<Rgb> GlobalColors() {
  std::vector<Rgb> Colors;
  for (const auto& [Letter, Color] : Named) Colors.push_back(Color);
  return Colors;
}

inline Rgb ColorOf(char Letter) {
  for (const auto& [L, Color] : Named)
    if (L == Letter) return Color;
  throw std::invalid_argument(std::string("no colour is named ") + Letter);
}

// A code size beyond 12 bits; data that run out before the last pixel; an end code before it.
enum class Damage { none, badCodeSize, cutShort, earlyEnd };

// One frame of a written-out animation. Pixels name colours of the frame's table by letter
// (the first entry of that colour) or give an index as a digit, rows top first.
struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::string pixels;
  int disposal = 0;
  char transparent = 0; // a letter or digit: the graphic control's transparent index
  std::vector<Rgb> local = {};
  bool interlaced = false;
  Damage damage = Damage::none;
  int delay = 10; // hundredths of a second
};

inline int IndexOf(char C, const std::vector<Rgb>& Table) {
  if (C >= '0' && C <= '9') return C - '0';
  const auto It = std::find(Table.begin(), Table.end(), ColorOf(C));
  if (It == Table.end()) throw std::invalid_argument(std::string("no entry of colour ") + C);
  return static_cast<int>(It - Table.begin());
}

inline int BitsFor(std::size_t Count) {
  int Bits = 1;
  while ((std::size_t{1} << Bits) < Count) ++Bits;
  return Bits;
}

// Rows of an interlaced frame in the order the stream holds them.
inline std::vector<int> StreamRowOrder(int Height, bool Interlaced) {
  std::vector<int> Rows;
  if (!Interlaced) {
    for (int Y = 0; Y < Height; ++Y) Rows.push_back(Y);
    return Rows;
  }
  for (const auto& [Start, Step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int Y = Start; Y < Height; Y += Step) Rows.push_back(Y);
  return Rows;
}

// A GIF89a of the frames over the eight named colours as global table (or none), looping
// Loops times (0: for ever) when Loops is not negative.
inline std::vector<std::uint8_t> Animation(int W, int H, const std::vector<Frame>& Frames, bool GlobalTable = true, int Loops = -1) {
  GifBuilder B;
  const std::vector<Rgb> Global = GlobalTable ? GlobalColors() : std::vector<Rgb>{};
  B.Header().Screen(static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H),
                    GlobalTable ? ScreenFlags(true, 3) : 0);
  if (GlobalTable) B.ColorTable(Global);
  if (Loops >= 0) B.Looping(static_cast<std::uint16_t>(Loops));
  for (const Frame& F : Frames) {
    const std::vector<Rgb>& Table = F.local.empty() ? Global : F.local;
    B.GraphicControl(ControlFlags(F.disposal, F.transparent != 0), static_cast<std::uint16_t>(F.delay),
                     static_cast<std::uint8_t>(F.transparent != 0 ? IndexOf(F.transparent, Table) : 0));
    const int Bits = F.local.empty() ? 3 : BitsFor(F.local.size());
    B.Image(static_cast<std::uint16_t>(F.left), static_cast<std::uint16_t>(F.top), static_cast<std::uint16_t>(F.width),
            static_cast<std::uint16_t>(F.height), F.local.empty() ? (F.interlaced ? 0x40 : 0) : ImageFlags(true, Bits, F.interlaced));
    if (!F.local.empty()) {
      std::vector<Rgb> Padded = F.local;
      Padded.resize(std::size_t{1} << Bits);
      B.ColorTable(Padded);
    }
    std::vector<std::uint8_t> Indices;
    for (const int Y : StreamRowOrder(F.height, F.interlaced))
      for (int X = 0; X < F.width; ++X) Indices.push_back(static_cast<std::uint8_t>(IndexOf(F.pixels.at(static_cast<std::size_t>(Y * F.width + X)), Table)));
    const auto CodeSize = static_cast<std::uint8_t>(std::max(2, Bits));
    switch (F.damage) {
      case Damage::none: B.Pixels(CodeSize, Indices); break;
      case Damage::badCodeSize: B.ImageData(12, PlainLzw(Indices, CodeSize)); break;
      case Damage::cutShort: {
        std::vector<std::uint8_t> Data = PlainLzw(Indices, CodeSize);
        Data.resize(Data.size() / 2);
        B.ImageData(CodeSize, Data);
        break;
      }
      case Damage::earlyEnd:
        Indices.pop_back();
        B.Pixels(CodeSize, Indices);
        break;
    }
  }
  B.Trailer();
  return B.Bytes();
}

// ---- Frames as ImageMagick's -coalesce gave them, kept as PAM fixtures ----

struct PamImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path.string());
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The PAM images of a file, one after another, each RGB_ALPHA at 8 bits.
inline std::vector<PamImage> ReadPam(const std::filesystem::path& Path) {
  const std::vector<std::uint8_t> Bytes = ReadFile(Path);
  std::vector<PamImage> Images;
  std::size_t At = 0;
  while (At < Bytes.size()) {
    PamImage Image;
    int Depth = 0, MaxVal = 0;
    for (;;) {
      const auto End = std::find(Bytes.begin() + static_cast<std::ptrdiff_t>(At), Bytes.end(), '\n');
      if (End == Bytes.end()) throw std::runtime_error("PAM header cut short in " + Path.string());
      const std::string Line(Bytes.begin() + static_cast<std::ptrdiff_t>(At), End);
      At = static_cast<std::size_t>(End - Bytes.begin()) + 1;
      std::istringstream Fields(Line);
      std::string Key;
      Fields >> Key;
      if (Key == "WIDTH") Fields >> Image.width;
      if (Key == "HEIGHT") Fields >> Image.height;
      if (Key == "DEPTH") Fields >> Depth;
      if (Key == "MAXVAL") Fields >> MaxVal;
      if (Key == "ENDHDR") break;
    }
    if (Depth != 4 || MaxVal != 255) throw std::runtime_error("not 8-bit RGBA: " + Path.string());
    const auto Size = static_cast<std::size_t>(Image.width) * static_cast<std::size_t>(Image.height) * 4;
    if (Bytes.size() - At < Size) throw std::runtime_error("PAM pixels cut short in " + Path.string());
    Image.rgba.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(At), Bytes.begin() + static_cast<std::ptrdiff_t>(At + Size));
    At += Size;
    Images.push_back(std::move(Image));
  }
  return Images;
}

} // namespace test
