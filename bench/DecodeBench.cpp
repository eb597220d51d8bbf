// GIF decoding side by side: our LZW decoder on a frame's captured data (plus the raster it
// fills), our whole load path (stream reader, decoder, frame bitmap), giflib's DGifSlurp and
// stb_image, all from memory, on the same files. The files are written by giflib at start-up.
// Rows give megapixels per second and, once giflib's row on the same picture is in, the ratio to
// it (x_giflib); the summary after the runs gives both for every row.

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <malloc.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/GifCodec.h"
#include "gif/LzwDecoder.h"
#include "platform/Streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
  int colorBits = 8;
  bool interlaced = false;
  Bytes indices; // rows from the top
};

// ---- pictures ----

// A slide: a shaded title band, flat panels, a gradient bar, lines of lettering with
// anti-aliased edges and a small dithered photograph.
Bytes SlideIndices(int W, int H, int ColorBits, unsigned Seed) {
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
Bytes PhotoIndices(int W, int H, unsigned Seed) {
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

// ---- giflib as the writer of the files ----

int WriteToVector(GifFileType* Gif, const GifByteType* Data, int Count) {
  auto* Out = static_cast<Bytes*>(Gif->UserData);
  Out->insert(Out->end(), Data, Data + Count);
  return Count;
}

Bytes GifFile(const Picture& P) {
  const int Count = 1 << P.colorBits;
  std::vector<GifColorType> Colors(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I)
    Colors[static_cast<std::size_t>(I)] = {static_cast<GifByteType>(I * 37), static_cast<GifByteType>(I * 91),
                                           static_cast<GifByteType>(255 - I)};
  ColorMapObject* Map = GifMakeMapObject(Count, Colors.data());
  Bytes Out;
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Out, WriteToVector, &Error);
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

// ---- the decoders ----

struct Input {
  const Bytes* file;
  std::size_t position = 0;
};

int ReadFromInput(GifFileType* Gif, GifByteType* Data, int Count) {
  auto* In = static_cast<Input*>(Gif->UserData);
  const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Count), In->file->size() - In->position);
  std::memcpy(Data, In->file->data() + In->position, N);
  In->position += N;
  return static_cast<int>(N);
}

struct Subject {
  Picture picture;
  Bytes file;
  Bytes captured; // the frame's LZW data as our reader keeps it
  std::uint16_t rasterBits = 8;
};

void Giflib(benchmark::State& State, const Subject* S) {
  for (auto _ : State) {
    Input In{&S->file};
    int Error = 0;
    GifFileType* Gif = DGifOpen(&In, ReadFromInput, &Error);
    const bool Read = Gif && DGifSlurp(Gif) != GIF_ERROR;
    if (Read) benchmark::DoNotOptimize(Gif->SavedImages[0].RasterBits[0]);
    if (Gif) DGifCloseFile(Gif, &Error);
    if (!Read) {
      State.SkipWithError("giflib failed");
      break;
    }
  }
}

void Stb(benchmark::State& State, const Subject* S) {
  for (auto _ : State) {
    int W = 0, H = 0, Channels = 0;
    stbi_uc* Pixels = stbi_load_from_memory(S->file.data(), static_cast<int>(S->file.size()), &W, &H, &Channels, 0);
    if (!Pixels) {
      State.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(Pixels[0]);
    stbi_image_free(Pixels);
  }
}

void OurLzw(benchmark::State& State, const Subject* S) {
  const Picture& P = S->picture;
  const auto Size = static_cast<std::size_t>(GifCodec::PackedStride(P.width, S->rasterBits) * P.height);
  for (auto _ : State) {
    // Zero-filled, as the frame bitmap hands it over.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> Raster(static_cast<std::uint8_t*>(std::calloc(Size, 1)),
                                                               &std::free);
    Platform::TReadOnlyMemoryStream Data(S->captured.data(), static_cast<std::int64_t>(S->captured.size()));
    bool Corrupted = false;
    GifCodec::DecodeLzwData(Data, P.width, P.height, S->rasterBits, P.interlaced,
                            static_cast<std::uint8_t>(P.colorBits), Raster.get(), Corrupted, {});
    benchmark::DoNotOptimize(Raster.get()[0]);
  }
}

void OurLoad(benchmark::State& State, const Subject* S) {
  for (auto _ : State) {
    GifCodec::TGIFImage Image;
    Platform::TReadOnlyMemoryStream Stream(S->file.data(), static_cast<std::int64_t>(S->file.size()));
    Image.LoadFromStream(Stream);
    benchmark::DoNotOptimize(&Image.GetBitmap());
  }
}

struct Decoder {
  const char* name;
  void (*run)(benchmark::State&, const Subject*);
};
// giflib first: the others' ratios are taken against its row.
constexpr Decoder Decoders[] = {{"giflib", Giflib}, {"ours-lzw", OurLzw}, {"ours-load", OurLoad}, {"stb_image", Stb}};

// ---- reporting ----

// Adds each row's speed relative to giflib's on the same picture and keeps the rows for the
// summary. With repetitions the medians are compared and summed up.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Counters inline, so that rows with and without the ratio share one header.
  RatioReporter() : ConsoleReporter(OO_Color) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    std::vector<Run> Rows = Runs;
    for (Run& R : Rows) {
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      if (R.error_occurred || (R.run_type == Run::RT_Aggregate && !Median)) continue;
      const std::string Name = R.run_name.function_name;
      const auto Slash = Name.rfind('/');
      const std::string Picture = Name.substr(0, Slash), Who = Name.substr(Slash + 1);
      const double Seconds = R.GetAdjustedRealTime();
      auto& Giflib = FGiflib[Median][Picture];
      if (Who == "giflib") Giflib = Seconds;
      if (Giflib > 0) R.counters["x_giflib"] = Giflib / Seconds;
      auto& Speed = FSpeeds[Picture][Who];
      if (Median || !FMedians) Speed = R.counters.count("MP/s") ? static_cast<double>(R.counters["MP/s"]) : 0.0;
      FMedians = FMedians || Median;
      if (std::find(FOrder.begin(), FOrder.end(), Picture) == FOrder.end()) FOrder.push_back(Picture);
    }
    ConsoleReporter::ReportRuns(Rows);
  }

  void Summary() const {
    std::printf("\n%-22s", FMedians ? "MP/s (medians)" : "MP/s");
    for (const Decoder& D : Decoders) std::printf(" %11s", D.name);
    for (const Decoder& D : Decoders)
      if (std::string(D.name) != "giflib") std::printf(" %11s", (std::string(D.name) + "/gl").c_str());
    std::printf("\n");
    for (const std::string& Picture : FOrder) {
      const auto& Speeds = FSpeeds.at(Picture);
      auto Speed = [&](const char* Who) { return Speeds.count(Who) ? Speeds.at(Who) : 0.0; };
      std::printf("%-22s", Picture.c_str());
      for (const Decoder& D : Decoders) std::printf(" %11.1f", Speed(D.name));
      for (const Decoder& D : Decoders)
        if (std::string(D.name) != "giflib")
          std::printf(" %10.2fx", Speed("giflib") > 0 ? Speed(D.name) / Speed("giflib") : 0.0);
      std::printf("\n");
    }
  }

private:
  std::map<std::string, double> FGiflib[2]; // seconds per decode, by picture; [1]: medians
  std::map<std::string, std::map<std::string, double>> FSpeeds;
  std::vector<std::string> FOrder;
  bool FMedians = false;
};

Subject MakeSubject(Picture P) {
  Subject S;
  S.file = GifFile(P);
  S.rasterBits = P.colorBits == 1 ? 1 : P.colorBits <= 4 ? 4 : 8;
  // The captured data as the reader keeps it for the frame.
  GifCodec::TGIFImage Image;
  Platform::TReadOnlyMemoryStream Stream(S.file.data(), static_cast<std::int64_t>(S.file.size()));
  Image.ReadStream(static_cast<std::int64_t>(S.file.size()), Stream, false);
  const auto& Data = *Image.GetFrame(0).GetItem().lzwData;
  S.captured.assign(Data.Bytes().begin(), Data.Bytes().end());
  S.picture = std::move(P);
  return S;
}

void Measure(benchmark::State& State, const Subject* S, Decoder D) {
  D.run(State, S);
  const double Megapixels = static_cast<double>(S->picture.width) * S->picture.height / 1e6;
  State.counters["MP/s"] = benchmark::Counter(Megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv) {
  // A viewer decodes slide after slide in a warm heap: freed blocks stay in it, so that no row
  // measures the kernel mapping fresh pages for a raster.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  std::vector<Picture> Pictures = {
      {"slide 800x600", 800, 600, 8, false, SlideIndices(800, 600, 8, 1)},
      {"slide 800x600 16c", 800, 600, 4, false, SlideIndices(800, 600, 4, 2)},
      {"slide 800x600 intl", 800, 600, 8, true, SlideIndices(800, 600, 8, 3)},
      {"photo 800x600", 800, 600, 8, false, PhotoIndices(800, 600, 4)},
      {"photo 4000x3000", 4000, 3000, 8, false, PhotoIndices(4000, 3000, 5)},
  };
  std::vector<Subject> Subjects;
  for (Picture& P : Pictures) Subjects.push_back(MakeSubject(std::move(P)));
  for (const Subject& S : Subjects)
    for (const Decoder& D : Decoders)
      benchmark::RegisterBenchmark((S.picture.name + "/" + D.name).c_str(), Measure, &S, D)
          ->Unit(benchmark::kMillisecond);

  // Ratios between rows that ran minutes apart drift with the machine's load: by default every
  // row runs five times, interleaved at random with the others, and the medians are compared.
  // Flags on the command line come later and win.
  std::vector<char*> Args(argv, argv + argc);
  char Repetitions[] = "--benchmark_repetitions=5";
  char Interleave[] = "--benchmark_enable_random_interleaving=true";
  char Aggregates[] = "--benchmark_report_aggregates_only=true";
  Args.insert(Args.begin() + 1, {Repetitions, Interleave, Aggregates});
  int Count = static_cast<int>(Args.size());
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 1;
  RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
