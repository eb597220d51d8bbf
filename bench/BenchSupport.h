#pragma once
// What the benchmark programs share: the defaults that make one run comparable (repetitions,
// interleaved at random, the fastest kept), a reporter that keeps every row's fastest time for
// the summary, the pictures and the GIF files made of them, and the shipped slides.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "player/ResourceStore.h"

namespace Bench {

using Bytes = std::vector<std::uint8_t>;

// ---- running and reporting ----

// Rows are named "<subject>/<who>". The reporter prints one line per row, its fastest
// repetition, and keeps that time: on a shared machine the fastest run is the one least
// disturbed, and the peers' rows ran interleaved with ours.
class TFastestReporter : public benchmark::ConsoleReporter {
public:
  TFastestReporter() : ConsoleReporter(OO_Color) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    std::vector<Run> Shown;
    for (const Run& R : Runs) {
      if (R.error_occurred || R.iterations == 0) {
        continue;
      }
      const std::string Name = R.run_name.function_name;
      const auto Slash = Name.rfind('/');
      const std::string Subject = Name.substr(0, Slash), Who = Name.substr(Slash + 1);
      if (std::find(FSubjects.begin(), FSubjects.end(), Subject) == FSubjects.end()) {
        FSubjects.push_back(Subject);
      }
      if (R.run_type == Run::RT_Aggregate) {
        // The repetitions themselves were kept as they came; the console gets only the fastest.
        if (R.aggregate_name == "min") {
          Shown.push_back(R);
        }
        continue;
      }
      const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
      double& Kept = FSeconds[Subject][Who];
      Kept = Kept == 0 ? Seconds : std::min(Kept, Seconds);
      if (R.repetitions <= 1) {
        Shown.push_back(R);
      }
    }
    if (!Shown.empty()) {
      ConsoleReporter::ReportRuns(Shown);
    }
  }

  // Seconds per iteration of the fastest repetition, 0 when the row did not run.
  double Seconds(const std::string& Subject, const std::string& Who) const {
    const auto S = FSeconds.find(Subject);
    if (S == FSeconds.end()) {
      return 0;
    }
    const auto W = S->second.find(Who);
    return W == S->second.end() ? 0 : W->second;
  }
  // How many times faster A ran than B on Subject, 0 when either is missing.
  double Ratio(const std::string& Subject, const std::string& A, const std::string& B) const {
    const double TA = Seconds(Subject, A), TB = Seconds(Subject, B);
    return TA > 0 && TB > 0 ? TB / TA : 0;
  }
  const std::vector<std::string>& Subjects() const { return FSubjects; }

private:
  std::map<std::string, std::map<std::string, double>> FSeconds;
  std::vector<std::string> FSubjects; // in the order they first reported
};

inline benchmark::internal::Benchmark* WithFastest(benchmark::internal::Benchmark* B) {
  return B->ComputeStatistics("min", [](const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); });
}

// A row "<subject>/<runner>" for every subject and runner, in milliseconds, with the subject's
// megapixels a second beside it. The subjects must outlive the run.
template <class TSubjects, class TRunners>
void RegisterMegapixelRows(const TSubjects& Subjects, const TRunners& Runners) {
  for (const auto& S : Subjects)
    for (const auto& R : Runners) {
      auto* B = benchmark::RegisterBenchmark((S.name + "/" + R.name).c_str(), [&S, R](benchmark::State& State) {
        R.run(State, S);
        State.counters["MP/s"] = benchmark::Counter(S.megapixels, benchmark::Counter::kIsIterationInvariantRate);
      });
      WithFastest(B)->Unit(benchmark::kMillisecond);
    }
}

inline const char* Verdict(bool Met) { return Met ? "PASS" : "below"; }

inline bool PinToOneCore = true; // RunAll pins the process to one core unless a program clears this

// Runs the registered rows: five repetitions of each, interleaved at random with the other rows,
// so that a ratio between two rows does not measure the machine's load drifting between them.
// Flags on the command line come later and win. Returns what main returns.
template <class TSummary>
int RunAll(int argc, char** argv, TFastestReporter& Reporter, TSummary Summary) {
  std::vector<char*> Args(argv, argv + argc);
  char Repetitions[] = "--benchmark_repetitions=5";
  char Interleave[] = "--benchmark_enable_random_interleaving=true";
  char MinTime[] = "--benchmark_min_time=0.2";
  Args.insert(Args.begin() + 1, {Repetitions, Interleave, MinTime});
  int Count = static_cast<int>(Args.size());
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n");
  Summary();
  benchmark::Shutdown();
  return 0;
}

// ---- pictures ----

// Indices of a picture, top row first, one byte a pixel.
struct TPicture {
  std::string name;
  int width = 0;
  int height = 0;
  int colorBits = 8;
  bool interlaced = false;
  Bytes indices;
  std::vector<GifColorType> colors; // 2^colorBits entries
};

// A slide: a shaded title band, flat panels, a gradient bar, lines of lettering with
// anti-aliased edges and a small dithered photograph.
inline Bytes SlideIndices(int W, int H, int ColorBits, unsigned Seed) {
  std::mt19937 Rng(Seed);
  const int Colors = 1 << ColorBits;
  auto Shade = [&](int I) { return static_cast<std::uint8_t>(I % Colors); };
  Bytes P(static_cast<std::size_t>(W) * H, Shade(1));
  auto At = [&](int X, int Y) -> std::uint8_t& { return P[static_cast<std::size_t>(Y) * W + X]; };
  auto Fill = [&](int X0, int Y0, int X1, int Y1, std::uint8_t V) {
    for (int Y = std::max(0, Y0); Y < std::min(H, Y1); ++Y)
      std::fill(&At(std::max(0, X0), Y), &At(std::max(0, X0), Y) + (std::min(W, X1) - std::max(0, X0)), V);
  };
  const int Band = H / 6;
  for (int Y = 0; Y < Band; ++Y) Fill(0, Y, W, Y + 1, Shade(16 + Y * 32 / Band));
  Fill(W / 20, H / 4, W * 9 / 20, H * 17 / 20, Shade(2));
  Fill(W * 11 / 20, H / 4, W * 19 / 20, H / 2, Shade(3));
  for (int X = 0; X < W; ++X) Fill(X, H * 9 / 10, X + 1, H * 19 / 20, Shade(64 + X * 64 / W));

  // Lettering: glyph cells of a few strokes; edge pixels take one of three blend shades.
  const int Line = std::max(10, H / 32);
  const int Cell = Line * 3 / 5;
  for (int Top = Band + Line / 2; Top + Line < H * 17 / 20; Top += Line * 3 / 2) {
    const std::uint8_t Ink = Shade(Top < H / 4 ? 200 : 210);
    for (int Left = W / 16; Left + Cell < W * 15 / 16; Left += Cell) {
      if (Rng() % 7 == 0) continue;
      for (int Stroke = 0; Stroke < 3; ++Stroke) {
        const bool Across = Rng() % 2 == 0;
        const int X0 = Left + 1 + static_cast<int>(Rng() % static_cast<unsigned>(Cell - 3));
        const int Y0 = Top + 1 + static_cast<int>(Rng() % static_cast<unsigned>(Line - 3));
        const int Length = Across ? Cell - 2 - (X0 - Left) : Line - 2 - (Y0 - Top);
        for (int K = 0; K < Length; ++K) {
          const int X = Across ? X0 + K : X0;
          const int Y = Across ? Y0 : Y0 + K;
          At(X, Y) = Ink;
          const int Ex = Across ? X : X + 1, Ey = Across ? Y + 1 : Y;
          if (At(Ex, Ey) != Ink) At(Ex, Ey) = Shade(201 + static_cast<int>(Rng() % 3));
        }
      }
    }
  }
  // The photograph: a smooth ramp with random dither.
  for (int Y = H / 4 + H / 20; Y < H / 2 - H / 40; ++Y)
    for (int X = W * 12 / 20; X < W * 18 / 20; ++X) At(X, Y) = Shade(100 + (X + Y + static_cast<int>(Rng() % 24)) % 90);
  return P;
}

// A photograph: smooth random fields for red, green and blue, ordered-dithered to a 6 x 7 x 6
// colour cube.
inline Bytes PhotoIndices(int W, int H, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
  constexpr int Grid = 24;
  std::vector<float> Knots(3 * (Grid + 1) * (Grid + 1));
  for (float& K : Knots) K = Unit(Rng);
  auto Field = [&](int C, float U, float V) {
    const int I = std::min(Grid - 1, static_cast<int>(U)), J = std::min(Grid - 1, static_cast<int>(V));
    const float Fu = U - static_cast<float>(I), Fv = V - static_cast<float>(J);
    auto K = [&](int A, int B) { return Knots[static_cast<std::size_t>((C * (Grid + 1) + B) * (Grid + 1) + A)]; };
    return (K(I, J) * (1 - Fu) + K(I + 1, J) * Fu) * (1 - Fv) + (K(I, J + 1) * (1 - Fu) + K(I + 1, J + 1) * Fu) * Fv;
  };
  static constexpr float Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bytes P(static_cast<std::size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const float U = static_cast<float>(X) * Grid / static_cast<float>(W);
      const float V = static_cast<float>(Y) * Grid / static_cast<float>(H);
      const float D = (Bayer[Y % 4][X % 4] + 0.5f) / 16.0f;
      auto Level = [&](int C, int Levels) {
        const float F = Field(C, U, V) * static_cast<float>(Levels - 1);
        return std::min(Levels - 1, static_cast<int>(F + D));
      };
      P[static_cast<std::size_t>(Y) * W + X] =
          static_cast<std::uint8_t>(Level(0, 6) * 42 + Level(1, 7) * 6 + Level(2, 6));
    }
  return P;
}

// Two-colour text: lines of glyph strokes, black on white, no anti-aliasing (a scanned or
// faxed page, a terminal capture).
inline Bytes TextIndices(int W, int H, unsigned Seed) {
  std::mt19937 Rng(Seed);
  Bytes P(static_cast<std::size_t>(W) * H, 0);
  const int Line = std::max(8, H / 40), Cell = std::max(5, Line * 3 / 5);
  for (int Top = Line; Top + Line < H - Line; Top += Line * 3 / 2) {
    const int Right = W - W / 12 - static_cast<int>(Rng() % static_cast<unsigned>(W / 4 + 1));
    for (int Left = W / 12; Left + Cell < Right; Left += Cell) {
      if (Rng() % 6 == 0) continue; // a space between words
      for (int Stroke = 0; Stroke < 3; ++Stroke) {
        const bool Across = Rng() % 2 == 0;
        const int X0 = Left + static_cast<int>(Rng() % static_cast<unsigned>(Cell - 2));
        const int Y0 = Top + static_cast<int>(Rng() % static_cast<unsigned>(Line - 2));
        const int Length = Across ? Cell - 1 - (X0 - Left) : Line - 1 - (Y0 - Top);
        for (int K = 0; K < Length; ++K)
          P[static_cast<std::size_t>(Across ? Y0 : Y0 + K) * W + (Across ? X0 + K : X0)] = 1;
      }
    }
  }
  return P;
}

// A 16-colour chart: a plain background, grid lines, an axis, filled bars in eight colours, a
// line graph and a legend of small lettering.
inline Bytes ChartIndices(int W, int H, unsigned Seed) {
  std::mt19937 Rng(Seed);
  Bytes P(static_cast<std::size_t>(W) * H, 0);
  auto At = [&](int X, int Y) -> std::uint8_t& { return P[static_cast<std::size_t>(Y) * W + X]; };
  const int X0 = W / 10, X1 = W * 3 / 4, Y0 = H / 10, Y1 = H * 9 / 10;
  for (int Y = Y0; Y <= Y1; Y += (Y1 - Y0) / 10)
    for (int X = X0; X < X1; ++X) At(X, Y) = 1;
  for (int Y = Y0; Y <= Y1; ++Y) At(X0, Y) = 2;
  const int Bars = 24, Slot = (X1 - X0) / Bars;
  for (int B = 0; B < Bars; ++B) {
    const int Top = Y1 - static_cast<int>(Rng() % static_cast<unsigned>(Y1 - Y0));
    for (int Y = Top; Y < Y1; ++Y)
      for (int X = X0 + B * Slot + Slot / 5; X < X0 + (B + 1) * Slot - Slot / 5; ++X) At(X, Y) = 3 + B % 8;
  }
  int Y = (Y0 + Y1) / 2;
  for (int X = X0; X < X1; ++X) {
    Y = std::clamp(Y + static_cast<int>(Rng() % 5) - 2, Y0, Y1 - 2);
    At(X, Y) = At(X, Y + 1) = 11;
  }
  for (int Entry = 0; Entry < 8; ++Entry) {
    const int Top = Y0 + Entry * H / 14, Left = X1 + W / 30;
    for (int Y2 = Top; Y2 < Top + H / 40; ++Y2)
      for (int X = Left; X < Left + W / 40; ++X) At(X, Y2) = 3 + Entry;
    for (int X = Left + W / 30; X < W - W / 40; ++X)
      for (int Y2 = Top; Y2 < Top + H / 40; ++Y2)
        if (Rng() % 3 == 0) At(X, Y2) = 12 + static_cast<int>(Rng() % 4);
  }
  return P;
}

// Random noise over all 256 entries: the worst case of LZW, strings of one or two pixels.
inline Bytes NoiseIndices(int W, int H, unsigned Seed) {
  std::mt19937 Rng(Seed);
  Bytes P(static_cast<std::size_t>(W) * H);
  for (std::uint8_t& V : P) V = static_cast<std::uint8_t>(Rng());
  return P;
}

inline std::vector<GifColorType> SomeColors(int ColorBits) {
  std::vector<GifColorType> Colors(std::size_t{1} << ColorBits);
  for (std::size_t I = 0; I < Colors.size(); ++I)
    Colors[I] = {static_cast<GifByteType>(I * 37), static_cast<GifByteType>(I * 91), static_cast<GifByteType>(255 - I)};
  return Colors;
}

inline TPicture Slide(int W, int H, int ColorBits, bool Interlaced, unsigned Seed) {
  std::string Name = "slide " + std::to_string(W) + "x" + std::to_string(H);
  if (ColorBits != 8) Name.append(" ").append(std::to_string(1 << ColorBits)).append("c");
  if (Interlaced) Name.append(" intl");
  return {Name, W, H, ColorBits, Interlaced, SlideIndices(W, H, ColorBits, Seed), SomeColors(ColorBits)};
}

inline TPicture Photo(int W, int H, bool Interlaced, unsigned Seed) {
  std::string Name = "photo " + std::to_string(W) + "x" + std::to_string(H) + (Interlaced ? " intl" : "");
  return {Name, W, H, 8, Interlaced, PhotoIndices(W, H, Seed), SomeColors(8)};
}

// ---- GIF files, written and read by giflib ----

inline TPicture Text(int W, int H, unsigned Seed) {
  return {"text " + std::to_string(W) + "x" + std::to_string(H) + " 2c", W, H, 1, false, TextIndices(W, H, Seed),
          {{255, 255, 255}, {0, 0, 0}}};
}

inline TPicture Chart(int W, int H, unsigned Seed) {
  return {"chart " + std::to_string(W) + "x" + std::to_string(H) + " 16c", W, H, 4, false, ChartIndices(W, H, Seed),
          SomeColors(4)};
}

inline TPicture Noise(int W, int H, unsigned Seed) {
  return {"noise " + std::to_string(W) + "x" + std::to_string(H), W, H, 8, false, NoiseIndices(W, H, Seed),
          SomeColors(8)};
}

// An animation of whole frames over one global table, as a screen recorder writes it before
// any optimization: a slide under a panel that moves and a counter that changes.
struct TAnimation {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<Bytes> frames; // each width x height, rows from the top
  std::vector<GifColorType> colors; // 256 entries
};

inline TAnimation Animation(int W, int H, int Frames, unsigned Seed) {
  TAnimation A{std::to_string(Frames) + "-frame " + std::to_string(W) + "x" + std::to_string(H), W, H, {},
               SomeColors(8)};
  const Bytes Base = SlideIndices(W, H, 8, Seed);
  std::mt19937 Rng(Seed);
  for (int F = 0; F < Frames; ++F) {
    Bytes P = Base;
    const int PanelW = W / 4, PanelH = H / 5;
    const int Left = (W - PanelW) * F / std::max(1, Frames - 1), Top = H / 2 + (F % 2) * H / 20;
    for (int Y = Top; Y < std::min(H, Top + PanelH); ++Y)
      for (int X = Left; X < std::min(W, Left + PanelW); ++X)
        P[static_cast<std::size_t>(Y) * W + X] = static_cast<std::uint8_t>(
            (X - Left < 2 || Y - Top < 2) ? 220 : 230 + (X / 8 + Y / 8 + F) % 8);
    for (int Y = H / 40; Y < H / 40 + H / 30; ++Y)
      for (int X = W - W / 8; X < W - W / 40; ++X)
        if (Rng() % 3 == 0) P[static_cast<std::size_t>(Y) * W + X] = 210;
    A.frames.push_back(std::move(P));
  }
  return A;
}



inline int WriteToBytes(GifFileType* Gif, const GifByteType* Data, int Count) {
  auto* Out = static_cast<Bytes*>(Gif->UserData);
  Out->insert(Out->end(), Data, Data + Count);
  return Count;
}

inline Bytes GifFile(const TPicture& P) {
  ColorMapObject* Map = GifMakeMapObject(static_cast<int>(P.colors.size()), P.colors.data());
  Bytes Out;
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Out, WriteToBytes, &Error);
  bool Ok = Gif && Map && EGifPutScreenDesc(Gif, P.width, P.height, P.colorBits, 0, Map) != GIF_ERROR &&
            EGifPutImageDesc(Gif, 0, 0, P.width, P.height, P.interlaced, nullptr) != GIF_ERROR;
  Bytes Line(static_cast<std::size_t>(P.width));
  static constexpr int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
  for (int Pass = 0; Ok && Pass < (P.interlaced ? 4 : 1); ++Pass)
    for (int Y = P.interlaced ? Start[Pass] : 0; Ok && Y < P.height; Y += P.interlaced ? Step[Pass] : 1) {
      std::memcpy(Line.data(), &P.indices[static_cast<std::size_t>(Y) * P.width], Line.size());
      Ok = EGifPutLine(Gif, Line.data(), P.width) != GIF_ERROR;
    }
  Ok = Gif && EGifCloseFile(Gif, &Error) != GIF_ERROR && Ok;
  GifFreeMapObject(Map);
  if (!Ok) throw std::runtime_error("giflib could not write the " + P.name + " picture");
  return Out;
}

// A multi-frame GIF written by giflib: every frame whole, a tenth of a second each, looping.
inline Bytes GifFile(const TAnimation& A) {
  ColorMapObject* Map = GifMakeMapObject(static_cast<int>(A.colors.size()), A.colors.data());
  Bytes Out;
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Out, WriteToBytes, &Error);
  bool Ok = Gif && Map && EGifPutScreenDesc(Gif, A.width, A.height, 8, 0, Map) != GIF_ERROR;
  static const GifByteType Loop[3] = {1, 0, 0};
  Ok = Ok && EGifPutExtensionLeader(Gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
       EGifPutExtensionBlock(Gif, 11, "NETSCAPE2.0") != GIF_ERROR && EGifPutExtensionBlock(Gif, 3, Loop) != GIF_ERROR &&
       EGifPutExtensionTrailer(Gif) != GIF_ERROR;
  for (const Bytes& Frame : A.frames) {
    const GifByteType Control[4] = {0, 10, 0, 0};
    Ok = Ok && EGifPutExtension(Gif, GRAPHICS_EXT_FUNC_CODE, 4, Control) != GIF_ERROR &&
         EGifPutImageDesc(Gif, 0, 0, A.width, A.height, false, nullptr) != GIF_ERROR;
    for (int Y = 0; Ok && Y < A.height; ++Y)
      Ok = EGifPutLine(Gif, const_cast<GifByteType*>(&Frame[static_cast<std::size_t>(Y) * A.width]), A.width) !=
           GIF_ERROR;
  }
  Ok = Gif && EGifCloseFile(Gif, &Error) != GIF_ERROR && Ok;
  GifFreeMapObject(Map);
  if (!Ok) throw std::runtime_error("giflib could not write the " + A.name + " animation");
  return Out;
}

struct TReadPosition {
  const Bytes* file;
  std::size_t position = 0;
};

inline int ReadFromBytes(GifFileType* Gif, GifByteType* Data, int Count) {
  auto* In = static_cast<TReadPosition*>(Gif->UserData);
  const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Count), In->file->size() - In->position);
  std::memcpy(Data, In->file->data() + In->position, N);
  In->position += N;
  return static_cast<int>(N);
}

// The first frame of a GIF file as giflib reads it: indices from the top row, its colours.
inline TPicture ReadGif(const std::string& Name, const Bytes& File) {
  TReadPosition In{&File};
  int Error = 0;
  GifFileType* Gif = DGifOpen(&In, ReadFromBytes, &Error);
  if (!Gif || DGifSlurp(Gif) == GIF_ERROR || Gif->ImageCount < 1) {
    if (Gif) DGifCloseFile(Gif, &Error);
    throw std::runtime_error("giflib could not read " + Name);
  }
  const SavedImage& Frame = Gif->SavedImages[0];
  const ColorMapObject* Map = Frame.ImageDesc.ColorMap ? Frame.ImageDesc.ColorMap : Gif->SColorMap;
  TPicture P;
  P.name = Name;
  P.width = Frame.ImageDesc.Width;
  P.height = Frame.ImageDesc.Height;
  P.interlaced = Frame.ImageDesc.Interlace;
  P.colorBits = Map ? Map->BitsPerPixel : 8;
  if (Map) P.colors.assign(Map->Colors, Map->Colors + Map->ColorCount);
  P.colors.resize(std::size_t{1} << P.colorBits);
  const std::size_t Count = static_cast<std::size_t>(P.width) * static_cast<std::size_t>(P.height);
  P.indices.assign(Frame.RasterBits, Frame.RasterBits + Count); // DGifSlurp puts interlaced rows in place
  DGifCloseFile(Gif, &Error);
  return P;
}

// ---- the shipped slides ----

struct TSlideFile {
  std::int32_t number; // its raw-data resource
  Bytes file;
};

// The slide pictures compiled into the viewer, raw-data resources 1, 2, ... up to the first
// number that is missing.
inline const std::vector<TSlideFile>& ShippedSlides() {
  static const std::vector<TSlideFile> Slides = [] {
    const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
    std::vector<TSlideFile> List;
    for (std::int32_t Number = 1;; ++Number) {
      std::unique_ptr<Platform::TStream> Stream;
      try {
        Stream = Store.OpenRawData(Number);
      } catch (const Platform::EResNotFound&) {
        break;
      }
      Bytes File(static_cast<std::size_t>(Stream->GetSize()));
      Stream->ReadBuffer(File.data(), static_cast<std::int64_t>(File.size()));
      List.push_back({Number, std::move(File)});
    }
    return List;
  }();
  return Slides;
}

} // namespace Bench
