// The six reductions on slide-like and photo-like true-colour pictures, beside libimagequant at
// its fastest setting, in one run. Prints megapixels per second and, at the end, each time as a
// ratio to libimagequant's on the same picture.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#if __has_include(<libimagequant.h>)
#include <libimagequant.h>
#define HAVE_IMAGEQUANT 1
#endif

#include "colour/Reductions.h"
#include "colour/TestPictures.h"

namespace {

using namespace ColorReduction;
using ColourTest::Picture24;

struct Sample {
  const char* Name;
  std::int32_t Width, Height;
  bool Photo;
};

const Sample Samples[] = {
    {"slide 800x600", 800, 600, false},
    {"photo 800x600", 800, 600, true},
    {"slide 4000x3000", 4000, 3000, false},
    {"photo 4000x3000", 4000, 3000, true},
};

// Made once, on first use, so that only the pictures a filtered run asks for are built.
const Picture24& PictureOf(const Sample& S) {
  static std::map<std::string, std::unique_ptr<Picture24>> Cache;
  auto& Slot = Cache[S.Name];
  if (!Slot)
    Slot = std::make_unique<Picture24>(S.Photo ? ColourTest::PhotoPicture(S.Width, S.Height, 5)
                                               : ColourTest::SlidePicture(S.Width, S.Height, 5));
  return *Slot;
}

void SetPixelRate(benchmark::State& State, const Sample& S) {
  State.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(S.Width) * S.Height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

using TRun = void (*)(const Picture24&, std::span<std::uint8_t>, TColorTable&);

const struct {
  const char* Name;
  TRun Run;
} Methods[] = {
    {"histogram", [](const Picture24& P, std::span<std::uint8_t> Out,
                     TColorTable& T) { ReduceHistogram(P.Header, T, P.Rows, Out, 256, 255, 255, 255); }},
    {"median cut",
     [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) {
       int Colors = 256;
       ReduceMedianCut(P.Header, P.Rows, Out, Colors, T);
     }},
    {"trunc784", [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) { ReduceTrunc784(P.Header, P.Rows, Out, T); }},
    {"trunc666", [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) { ReduceTrunc666(P.Header, P.Rows, Out, T); }},
    {"tripel", [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) { ReduceTripel(P.Header, P.Rows, Out, T); }},
    {"grayscale", [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) { ReduceGrayscale(P.Header, P.Rows, Out, T); }},
};

// The 8-bit rows go to a buffer of their own, so that every iteration starts from the same
// picture without a copy; writing over the input costs the same.
void Reduce(benchmark::State& State, TRun Run, const Sample& S) {
  const Picture24& P = PictureOf(S);
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(P.DestStride() * P.Height));
  TColorTable Table{};
  for (auto _ : State) {
    Run(P, Out, Table);
    benchmark::DoNotOptimize(Out.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(State, S);
}

#ifdef HAVE_IMAGEQUANT
void ImageQuant(benchmark::State& State, const Sample& S) {
  const Picture24& P = PictureOf(S);
  std::vector<std::uint8_t> Rgba(static_cast<std::size_t>(4 * S.Width * S.Height));
  for (std::int32_t Y = 0; Y < S.Height; ++Y)
    for (std::int32_t X = 0; X < S.Width; ++X) {
      const ColourTest::Rgb C = P.Get(X, Y);
      std::uint8_t* Q = Rgba.data() + 4 * (static_cast<std::size_t>(Y) * S.Width + X);
      Q[0] = C.R;
      Q[1] = C.G;
      Q[2] = C.B;
      Q[3] = 255;
    }
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(S.Width) * S.Height);
  for (auto _ : State) {
    liq_attr* Attr = liq_attr_create();
    liq_set_speed(Attr, 10);
    liq_image* Image = liq_image_create_rgba(Attr, Rgba.data(), S.Width, S.Height, 0);
    liq_result* Result = nullptr;
    if (liq_image_quantize(Image, Attr, &Result) != LIQ_OK) {
      State.SkipWithError("liq_image_quantize failed");
      break;
    }
    liq_write_remapped_image(Result, Image, Out.data(), Out.size());
    benchmark::DoNotOptimize(Out.data());
    liq_result_destroy(Result);
    liq_image_destroy(Image);
    liq_attr_destroy(Attr);
  }
  SetPixelRate(State, S);
}
#endif

// Keeps each run's time per iteration and prints the ratios once everything has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    for (const Run& R : Reports)
      if (!R.error_occurred)
        Times[R.benchmark_name()] = R.GetAdjustedRealTime() * 1e-6 * NanosecondsPer(R.time_unit);
    ConsoleReporter::ReportRuns(Reports);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-16s %-18s %10s %14s\n", "method", "picture", "ms", "x imagequant");
    for (const Sample& S : Samples) {
      const auto Peer = Times.find(std::string("imagequant/") + S.Name);
      for (const auto& M : Methods) {
        const auto Own = Times.find(std::string(M.Name) + "/" + S.Name);
        if (Own == Times.end())
          continue;
        if (Peer != Times.end())
          std::printf("%-16s %-18s %10.3f %14.3f\n", M.Name, S.Name, Own->second, Own->second / Peer->second);
        else
          std::printf("%-16s %-18s %10.3f %14s\n", M.Name, S.Name, Own->second, "-");
      }
      if (Peer != Times.end())
        std::printf("%-16s %-18s %10.3f %14.3f\n", "imagequant", S.Name, Peer->second, 1.0);
    }
  }

private:
  static double NanosecondsPer(benchmark::TimeUnit Unit) {
    switch (Unit) {
    case benchmark::kNanosecond: return 1;
    case benchmark::kMicrosecond: return 1e3;
    case benchmark::kMillisecond: return 1e6;
    default: return 1e9;
    }
  }
  std::map<std::string, double> Times; // milliseconds
};

} // namespace

int main(int argc, char** argv) {
  for (const Sample& S : Samples) {
    for (const auto& M : Methods)
      benchmark::RegisterBenchmark((std::string(M.Name) + "/" + S.Name).c_str(), Reduce, M.Run, S)
          ->Unit(benchmark::kMillisecond);
#ifdef HAVE_IMAGEQUANT
    benchmark::RegisterBenchmark((std::string("imagequant/") + S.Name).c_str(), ImageQuant, S)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
