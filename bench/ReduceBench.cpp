// The six reductions of a true-colour picture to 256 colours or fewer, beside libimagequant at its
// fastest setting, in one run: on the shipped slides (their colours as 24-bit pictures), on
// slide-like and photo-like pictures of 800 x 600, 1920 x 1080 and 4000 x 3000. The summary gives
// milliseconds per picture (fastest of the interleaved repetitions), each as a ratio to
// libimagequant's, and the verdict against the target: every reduction of an 800 x 600 picture,
// and of a shipped slide, within 10 ms.

#include <memory>

#if __has_include(<libimagequant.h>)
#include <libimagequant.h>
#define HAVE_IMAGEQUANT 1
#endif

#include "BenchSupport.h"
#include "colour/Reductions.h"
#include "colour/TestPictures.h"

namespace {

using namespace ColorReduction;
using ColourTest::Picture24;

constexpr double TargetMs = 10;

// A row of the summary: one picture, or the shipped slides one after another.
struct TSubject {
  std::string name;
  std::vector<Picture24> pictures;
  bool targeted = false; // the 10 ms target applies
};

Picture24 FromSlide(const Bench::TPicture& P) {
  Picture24 Out(P.width, P.height);
  for (std::int32_t Y = 0; Y < P.height; ++Y)
    for (std::int32_t X = 0; X < P.width; ++X) {
      const GifColorType& C = P.colors[P.indices[static_cast<std::size_t>(Y) * P.width + X]];
      Out.Set(X, P.height - 1 - Y, {C.Red, C.Green, C.Blue}); // rows bottom-up
    }
  return Out;
}

const std::vector<TSubject>& Subjects() {
  static const std::vector<TSubject> List = [] {
    std::vector<TSubject> Made;
    TSubject Shipped;
    for (const Bench::TSlideFile& File : Bench::ShippedSlides())
      Shipped.pictures.push_back(FromSlide(Bench::ReadGif("slide " + std::to_string(File.number), File.file)));
    if (!Shipped.pictures.empty()) {
      Shipped.name = "shipped slides (" + std::to_string(Shipped.pictures.size()) + ")";
      Shipped.targeted = true;
      Made.push_back(std::move(Shipped));
    }
    for (const auto& [W, H] : {std::pair{800, 600}, {1920, 1080}, {4000, 3000}}) {
      const std::string Size = std::to_string(W) + "x" + std::to_string(H);
      Made.push_back({"slide " + Size, {}, W == 800});
      Made.back().pictures.push_back(ColourTest::SlidePicture(W, H, 5));
      Made.push_back({"photo " + Size, {}, W == 800});
      Made.back().pictures.push_back(ColourTest::PhotoPicture(W, H, 5));
    }
    return Made;
  }();
  return List;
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
void Reduce(benchmark::State& State, TRun Run, const TSubject& S) {
  std::size_t Largest = 0;
  for (const Picture24& P : S.pictures) Largest = std::max(Largest, static_cast<std::size_t>(P.DestStride() * P.Height));
  std::vector<std::uint8_t> Out(Largest);
  TColorTable Table{};
  for (auto _ : State) {
    for (const Picture24& P : S.pictures) {
      Run(P, std::span(Out).first(static_cast<std::size_t>(P.DestStride() * P.Height)), Table);
      benchmark::DoNotOptimize(Out.data());
      benchmark::ClobberMemory();
    }
  }
}

#ifdef HAVE_IMAGEQUANT
void ImageQuant(benchmark::State& State, const TSubject& S) {
  std::vector<std::vector<std::uint8_t>> Rgba;
  for (const Picture24& P : S.pictures) {
    std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(4) * P.Width * P.Height);
    for (std::int32_t Y = 0; Y < P.Height; ++Y)
      for (std::int32_t X = 0; X < P.Width; ++X) {
        const ColourTest::Rgb C = P.Get(X, Y);
        std::uint8_t* Q = Pixels.data() + 4 * (static_cast<std::size_t>(Y) * P.Width + X);
        Q[0] = C.R;
        Q[1] = C.G;
        Q[2] = C.B;
        Q[3] = 255;
      }
    Rgba.push_back(std::move(Pixels));
  }
  std::vector<std::uint8_t> Out;
  for (auto _ : State) {
    for (std::size_t I = 0; I < S.pictures.size(); ++I) {
      const Picture24& P = S.pictures[I];
      Out.resize(static_cast<std::size_t>(P.Width) * P.Height);
      liq_attr* Attr = liq_attr_create();
      liq_set_speed(Attr, 10);
      liq_image* Image = liq_image_create_rgba(Attr, Rgba[I].data(), P.Width, P.Height, 0);
      liq_result* Result = nullptr;
      if (liq_image_quantize(Image, Attr, &Result) != LIQ_OK) {
        State.SkipWithError("liq_image_quantize failed");
        liq_image_destroy(Image);
        liq_attr_destroy(Attr);
        return;
      }
      liq_write_remapped_image(Result, Image, Out.data(), Out.size());
      benchmark::DoNotOptimize(Out.data());
      liq_result_destroy(Result);
      liq_image_destroy(Image);
      liq_attr_destroy(Attr);
    }
  }
}
#endif

} // namespace

int main(int argc, char** argv) {
  for (const TSubject& S : Subjects()) {
    double Megapixels = 0;
    for (const Picture24& P : S.pictures) Megapixels += static_cast<double>(P.Width) * P.Height / 1e6;
    const auto Rate = [Megapixels](benchmark::State& State) {
      State.counters["MP/s"] = benchmark::Counter(Megapixels, benchmark::Counter::kIsIterationInvariantRate);
    };
    for (const auto& M : Methods) {
      auto* B = benchmark::RegisterBenchmark((S.name + "/" + M.Name).c_str(), [&S, Run = M.Run, Rate](benchmark::State& State) {
        Reduce(State, Run, S);
        Rate(State);
      });
      Bench::WithFastest(B)->Unit(benchmark::kMillisecond);
    }
#ifdef HAVE_IMAGEQUANT
    auto* B = benchmark::RegisterBenchmark((S.name + "/imagequant").c_str(), [&S, Rate](benchmark::State& State) {
      ImageQuant(State, S);
      Rate(State);
    });
    Bench::WithFastest(B)->Unit(benchmark::kMillisecond);
#endif
  }

  Bench::TFastestReporter Reporter;
  return Bench::RunAll(argc, argv, Reporter, [&] {
    std::printf("Reductions, milliseconds per picture (fastest of the repetitions), and the time as a ratio to "
                "libimagequant's\n");
    std::printf("%-22s %-12s %10s %14s  %s\n", "picture", "method", "ms", "x imagequant", "target 10 ms");
    bool AllMet = true;
    for (const TSubject& S : Subjects()) {
      const double Count = static_cast<double>(S.pictures.size());
      const double Peer = Reporter.Seconds(S.name, "imagequant") * 1e3 / Count;
      for (const auto& M : Methods) {
        const double Ms = Reporter.Seconds(S.name, M.Name) * 1e3 / Count;
        if (Ms == 0) continue;
        const bool Met = Ms < TargetMs;
        AllMet = AllMet && (Met || !S.targeted);
        char Ratio[32] = "-";
        if (Peer > 0) std::snprintf(Ratio, sizeof Ratio, "%.3f", Ms / Peer);
        std::printf("%-22s %-12s %10.3f %14s  %s\n", S.name.c_str(), M.Name, Ms, Ratio,
                    S.targeted ? Bench::Verdict(Met) : "");
      }
      if (Peer > 0) std::printf("%-22s %-12s %10.3f %14.3f\n", S.name.c_str(), "imagequant", Peer, 1.0);
    }
    std::printf("\nEvery reduction of an 800 x 600 picture and of a shipped slide within %.0f ms: %s\n", TargetMs,
                Bench::Verdict(AllMet));
  });
}
