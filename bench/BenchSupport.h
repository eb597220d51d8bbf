#pragma once
// What the benchmark programs share: the defaults that make one run comparable (repetitions,
// interleaved at random, the fastest kept), a reporter that keeps every row's fastest time for
// the summary, the pictures and the GIF files giflib makes of them (through the tests' giflib
// adapter), and the shipped slides.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "player/ResourceStore.h"
#include "support/Giflib.h"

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

// The core the process runs on now, if it may stay there, else the first it may use; the process
// is held to it. -1 when it could not be.
inline int PinToCurrentCore() {
  cpu_set_t Allowed;
  CPU_ZERO(&Allowed);
  if (sched_getaffinity(0, sizeof Allowed, &Allowed) != 0) return -1;
  int Core = sched_getcpu();
  if (Core < 0 || Core >= CPU_SETSIZE || !CPU_ISSET(Core, &Allowed)) {
    Core = -1;
    for (int C = 0; C < CPU_SETSIZE && Core < 0; ++C)
      if (CPU_ISSET(C, &Allowed)) Core = C;
  }
  if (Core < 0) return -1;
  cpu_set_t One;
  CPU_ZERO(&One);
  CPU_SET(Core, &One);
  return sched_setaffinity(0, sizeof One, &One) == 0 ? Core : -1;
}

// The load average over the last minute, so that a reader of the figures knows what else ran.
inline double LoadAverage() {
  double Load = -1;
  if (std::FILE* F = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(F, "%lf", &Load) != 1) Load = -1;
    std::fclose(F);
  }
  return Load;
}

inline bool PinToOneCore = true; // RunAll pins the process to one core unless a program clears this

// Runs the registered rows: five repetitions of each, interleaved at random with the other rows,
// so that a ratio between two rows does not measure the machine's load drifting between them,
// and on one core, so that the rows do not measure the scheduler moving them between cores with
// cold caches. Flags on the command line come later and win. Returns what main returns.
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
  if (PinToOneCore) {
    const int Core = PinToCurrentCore();
    if (Core >= 0)
      std::printf("Pinned to core %d", Core);
    else
      std::printf("Not pinned: %s", std::strerror(errno));
  } else {
    std::printf("Not pinned: this program uses several cores");
  }
  std::printf("; load average %.2f at the start\n", LoadAverage());
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\nLoad average %.2f at the end\n", LoadAverage());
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


// ---- GIF files, written and read by giflib ----

inline std::vector<test::Rgb> Rgbs(const std::vector<GifColorType>& Colors) {
  std::vector<test::Rgb> Out;
  for (const GifColorType& C : Colors) Out.push_back({C.Red, C.Green, C.Blue});
  return Out;
}

inline Bytes GifFile(const TPicture& P) {
  try {
    return test::GiflibEncode(test::IndexedPicture{P.width, P.height, P.colorBits, P.interlaced, P.indices, Rgbs(P.colors)});
  } catch (const std::exception& E) {
    throw std::runtime_error("giflib could not write the " + P.name + " picture: " + E.what());
  }
}

// A multi-frame GIF written by giflib: every frame whole, a tenth of a second each, looping.
inline Bytes GifFile(const TAnimation& A) {
  try {
    return test::GiflibEncode(test::IndexedAnimation{A.width, A.height, A.frames, Rgbs(A.colors), 10, 0});
  } catch (const std::exception& E) {
    throw std::runtime_error("giflib could not write the " + A.name + " animation: " + E.what());
  }
}

// The first frame of a GIF file as giflib reads it: indices from the top row, its colours.
inline TPicture ReadGif(const std::string& Name, const Bytes& File) {
  std::vector<test::GiflibFrame> Frames;
  try {
    Frames = test::GiflibDecode(File);
  } catch (const std::exception& E) {
    throw std::runtime_error("giflib could not read " + Name + ": " + E.what());
  }
  if (Frames.empty()) throw std::runtime_error("giflib could not read " + Name + ": it holds no frame");
  test::GiflibFrame& Frame = Frames.front();
  TPicture P;
  P.name = Name;
  P.width = Frame.width;
  P.height = Frame.height;
  P.interlaced = Frame.interlaced;
  // giflib's tables hold 2^bits entries.
  P.colorBits = Frame.colors.empty() ? 8 : std::bit_width(Frame.colors.size()) - 1;
  for (const test::Rgb& C : Frame.colors) P.colors.push_back({C.r, C.g, C.b});
  P.colors.resize(std::size_t{1} << P.colorBits);
  P.indices = std::move(Frame.pixels); // de-interlaced by giflib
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
