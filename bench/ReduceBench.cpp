// The six reductions of a true-colour picture to 256 colours or fewer and the best quantizer,
// with and without Floyd-Steinberg dithering, beside libimagequant at speeds 10 and 4 and
// ImageMagick's convert (run as a process, -colors 256 with and without dithering), in one run:
// on the shipped slides (their colours as 24-bit pictures), on slide-like and photo-like pictures
// of 800 x 600, 1920 x 1080 and 4000 x 3000. The summary gives milliseconds per picture (fastest
// of the interleaved repetitions), each as a ratio to libimagequant's at speed 10, the PSNR of
// each result, and the verdicts: every reduction of an 800 x 600 picture, and of a shipped slide,
// within 10 ms; the best quantizer within 0.5 dB of libimagequant at speed 4 in at most a tenth
// of its time at speed 10.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

#if __has_include(<libimagequant.h>)
#include <libimagequant.h>
#define HAVE_IMAGEQUANT 1
#endif

#include "BenchSupport.h"
#include "colour/internal/Reductions.h"
#include "support/TestPictures.h"

namespace {

using namespace ColorReduction;
using test::Picture24;

constexpr double TargetMs = 10;
constexpr double BestPsnrMargin = 0.5; // dB below libimagequant at speed 4
constexpr double BestTimeRatio = 0.1;  // of libimagequant's time at speed 10
// ImageMagick's convert from its Debian package, by full path: a stand-in of the same name may
// come first on PATH.
constexpr const char* ConvertPath = "/usr/bin/convert";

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
      Made.back().pictures.push_back(test::SlidePicture(W, H, 5));
      Made.push_back({"photo " + Size, {}, W == 800});
      Made.back().pictures.push_back(test::PhotoPicture(W, H, 5));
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
    {"best",
     [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) {
       int Colors = 256;
       ReduceBest(P.Header, P.Rows, Out, Colors, T);
     }},
    {"best+fs",
     [](const Picture24& P, std::span<std::uint8_t> Out, TColorTable& T) {
       const int Colors = BestPalette(P.Header, P.Rows, 256, T);
       DiffuseErrors(P.Header, P.Rows, Out, std::span(T).first(static_cast<std::size_t>(Colors)));
     }},
};

// ---- Quality ----

double Psnr(double SquaredError, double Samples) {
  return SquaredError == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * Samples / SquaredError);
}

// Over all pictures of the subject, the three components alike.
double PsnrOf(const TSubject& S, TRun Run) {
  double Error = 0, Samples = 0;
  for (const Picture24& P : S.pictures) {
    std::vector<std::uint8_t> Out(static_cast<std::size_t>(P.DestStride() * P.Height));
    TColorTable Table{};
    Run(P, Out, Table);
    for (std::int32_t Y = 0; Y < P.Height; ++Y)
      for (std::int32_t X = 0; X < P.Width; ++X) {
        const test::Rgb24 C = P.Get(X, Y);
        const TRGBQuad& Q = Table[Out[static_cast<std::size_t>(Y * P.DestStride() + X)]];
        const double DR = C.R - Q.rgbRed, DG = C.G - Q.rgbGreen, DB = C.B - Q.rgbBlue;
        Error += DR * DR + DG * DG + DB * DB;
      }
    Samples += 3.0 * P.Width * P.Height;
  }
  return Psnr(Error, Samples);
}

// Pixels as R, G, B bytes, top row first, as both peers take them.
std::vector<std::uint8_t> RgbBytes(const Picture24& P) {
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(3) * P.Width * P.Height);
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const test::Rgb24 C = P.Get(X, P.Height - 1 - Y);
      std::uint8_t* Q = Out.data() + 3 * (static_cast<std::size_t>(Y) * P.Width + X);
      Q[0] = C.R;
      Q[1] = C.G;
      Q[2] = C.B;
    }
  return Out;
}

double SquaredError(const std::vector<std::uint8_t>& A, const std::vector<std::uint8_t>& B) {
  double Sum = 0;
  for (std::size_t I = 0; I < A.size() && I < B.size(); ++I)
    Sum += (static_cast<double>(A[I]) - B[I]) * (static_cast<double>(A[I]) - B[I]);
  return Sum;
}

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
// One picture reduced by libimagequant at Speed, without dithering, as R, G, B bytes when
// Result is given.
bool ImageQuantOnce(const Picture24& P, const std::vector<std::uint8_t>& Rgba, int Speed, std::vector<std::uint8_t>& Out,
                    std::vector<std::uint8_t>* Result) {
  Out.resize(static_cast<std::size_t>(P.Width) * P.Height);
  liq_attr* Attr = liq_attr_create();
  liq_set_speed(Attr, Speed);
  liq_image* Image = liq_image_create_rgba(Attr, Rgba.data(), P.Width, P.Height, 0);
  liq_result* Quantized = nullptr;
  const bool Ok = liq_image_quantize(Image, Attr, &Quantized) == LIQ_OK;
  if (Ok) {
    liq_set_dithering_level(Quantized, 0);
    liq_write_remapped_image(Quantized, Image, Out.data(), Out.size());
    if (Result) {
      const liq_palette* Palette = liq_get_palette(Quantized);
      Result->resize(3 * Out.size());
      for (std::size_t I = 0; I < Out.size(); ++I) {
        const liq_color& C = Palette->entries[Out[I]];
        (*Result)[3 * I] = C.r;
        (*Result)[3 * I + 1] = C.g;
        (*Result)[3 * I + 2] = C.b;
      }
    }
    liq_result_destroy(Quantized);
  }
  liq_image_destroy(Image);
  liq_attr_destroy(Attr);
  return Ok;
}

std::vector<std::uint8_t> RgbaBytes(const Picture24& P) {
  const std::vector<std::uint8_t> Rgb = RgbBytes(P);
  std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(4) * P.Width * P.Height, 255);
  for (std::size_t I = 0; I < Rgb.size() / 3; ++I)
    std::copy_n(&Rgb[3 * I], 3, &Pixels[4 * I]);
  return Pixels;
}

void ImageQuant(benchmark::State& State, const TSubject& S, int Speed) {
  std::vector<std::vector<std::uint8_t>> Rgba;
  for (const Picture24& P : S.pictures) Rgba.push_back(RgbaBytes(P));
  std::vector<std::uint8_t> Out;
  for (auto _ : State) {
    for (std::size_t I = 0; I < S.pictures.size(); ++I) {
      if (!ImageQuantOnce(S.pictures[I], Rgba[I], Speed, Out, nullptr)) {
        State.SkipWithError("liq_image_quantize failed");
        return;
      }
      benchmark::DoNotOptimize(Out.data());
    }
  }
}

double ImageQuantPsnr(const TSubject& S, int Speed) {
  double Error = 0, Samples = 0;
  std::vector<std::uint8_t> Out, Result;
  for (const Picture24& P : S.pictures) {
    if (!ImageQuantOnce(P, RgbaBytes(P), Speed, Out, &Result)) return 0;
    const std::vector<std::uint8_t> Want = RgbBytes(P);
    Error += SquaredError(Want, Result);
    Samples += static_cast<double>(Want.size());
  }
  return Psnr(Error, Samples);
}
#endif

// ---- ImageMagick, as a process ----

bool HaveConvert() { return access(ConvertPath, X_OK) == 0; }

// A folder of our own for the pictures handed to convert, removed at exit. Its name is kept in
// a buffer that outlives every static object, since the exit handler runs after they are gone.
char WorkFolderName[64] = "";

const std::string WorkFolder() {
  if (WorkFolderName[0] == 0) {
    std::snprintf(WorkFolderName, sizeof WorkFolderName, "/tmp/reducebench-XXXXXX");
    if (!mkdtemp(WorkFolderName)) throw std::runtime_error("cannot make a folder for the ImageMagick pictures");
    std::atexit([] {
      const std::string Command = std::string("rm -rf '") + WorkFolderName + "'";
      std::fflush(nullptr);
      if (std::system(Command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", WorkFolderName);
    });
  }
  return WorkFolderName;
}

void WritePpm(const std::string& Path, const Picture24& P) {
  std::ofstream Out(Path, std::ios::binary);
  Out << "P6\n" << P.Width << " " << P.Height << "\n255\n";
  const std::vector<std::uint8_t> Rgb = RgbBytes(P);
  Out.write(reinterpret_cast<const char*>(Rgb.data()), static_cast<std::streamsize>(Rgb.size()));
}

std::vector<std::uint8_t> ReadPpm(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::string Magic;
  int W = 0, H = 0, Max = 0;
  In >> Magic >> W >> H >> Max;
  In.get();
  std::vector<std::uint8_t> Rgb(static_cast<std::size_t>(3) * W * H);
  In.read(reinterpret_cast<char*>(Rgb.data()), static_cast<std::streamsize>(Rgb.size()));
  if (Magic != "P6" || Max != 255 || !In) return {};
  return Rgb;
}

// convert IN [+dither] -colors 256 OUT on each picture of the subject, the files made beforehand;
// the time is the whole process's, start-up and files included, as a user of the command sees it.
struct TConvertJob {
  std::vector<std::string> commands, outputs;
};

TConvertJob ConvertJob(const TSubject& S, bool Dither) {
  TConvertJob Job;
  for (std::size_t I = 0; I < S.pictures.size(); ++I) {
    std::string Stem = WorkFolder() + "/";
    for (char C : S.name) Stem += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
    Stem.append("-").append(std::to_string(I));
    WritePpm(Stem + ".ppm", S.pictures[I]);
    const std::string Output = Stem + (Dither ? "-fs" : "-plain") + ".ppm";
    // +dither is a setting, so it goes before the operation it applies to.
    Job.commands.push_back(std::string(ConvertPath) + " '" + Stem + ".ppm' " + (Dither ? "" : "+dither ") +
                           "-colors 256 '" + Output + "'");
    Job.outputs.push_back(Output);
  }
  return Job;
}

// The child must not inherit output of ours still in the buffers.
int RunCommand(const std::string& Command) {
  std::fflush(nullptr);
  return std::system(Command.c_str());
}

void Convert(benchmark::State& State, const TSubject& S, bool Dither) {
  const TConvertJob Job = ConvertJob(S, Dither);
  for (auto _ : State)
    for (const std::string& Command : Job.commands)
      if (RunCommand(Command) != 0) {
        State.SkipWithError("convert failed");
        return;
      }
}

double ConvertPsnr(const TSubject& S, bool Dither) {
  const TConvertJob Job = ConvertJob(S, Dither);
  double Error = 0, Samples = 0;
  for (std::size_t I = 0; I < Job.commands.size(); ++I) {
    if (RunCommand(Job.commands[I]) != 0) return 0;
    const std::vector<std::uint8_t> Got = ReadPpm(Job.outputs[I]), Want = RgbBytes(S.pictures[I]);
    if (Got.size() != Want.size()) return 0;
    Error += SquaredError(Want, Got);
    Samples += static_cast<double>(Want.size());
  }
  return Psnr(Error, Samples);
}

// ImageMagick and libimagequant at speed 4 take many seconds on the largest pictures, and
// ImageMagick a process per shipped slide; they run on the generated pictures up to 1920 x 1080.
bool SlowPeersRun(const TSubject& S) {
  return S.name.rfind("shipped", 0) != 0 && S.name.find("4000") == std::string::npos;
}

} // namespace

int main(int argc, char** argv) {
  // One thread for libimagequant as for everyone else (its OpenMP would take every core), unless
  // the caller says otherwise. OpenMP reads the variable when it is loaded, before main, so the
  // program starts itself again with it set.
  if (!std::getenv("OMP_NUM_THREADS")) {
    setenv("OMP_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("bench_reduce: cannot restart itself with OMP_NUM_THREADS=1");
    return 1;
  }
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
    for (int Speed : {10, 4}) {
      if (Speed == 4 && !SlowPeersRun(S)) continue;
      auto* B = benchmark::RegisterBenchmark((S.name + "/imagequant s" + std::to_string(Speed)).c_str(),
                                             [&S, Rate, Speed](benchmark::State& State) {
                                               ImageQuant(State, S, Speed);
                                               Rate(State);
                                             });
      Bench::WithFastest(B)->Unit(benchmark::kMillisecond);
    }
#endif
    if (HaveConvert() && SlowPeersRun(S))
      for (bool Dither : {false, true}) {
        auto* B = benchmark::RegisterBenchmark((S.name + (Dither ? "/convert" : "/convert +dither")).c_str(),
                                               [&S, Rate, Dither](benchmark::State& State) {
                                                 Convert(State, S, Dither);
                                                 Rate(State);
                                               });
        Bench::WithFastest(B)->Unit(benchmark::kMillisecond);
      }
  }

  Bench::TFastestReporter Reporter;
  return Bench::RunAll(argc, argv, Reporter, [&] {
    std::printf("Reductions, milliseconds per picture (fastest of the repetitions), the time as a ratio to "
                "libimagequant's at speed 10, and the PSNR of the result (99: exact)\n");
    std::printf("%-22s %-16s %10s %12s %9s  %s\n", "picture", "method", "ms", "x imagequant", "PSNR dB", "target 10 ms");
    bool AllMet = true, BestMet = true, BestRan = false;
    std::vector<std::string> BestLines, DitherLines;
    for (const TSubject& S : Subjects()) {
      const double Count = static_cast<double>(S.pictures.size());
      const double Peer = Reporter.Seconds(S.name, "imagequant s10") * 1e3 / Count;
      auto Ratio = [&](double Ms) {
        char Text[32] = "-";
        if (Peer > 0 && Ms > 0) std::snprintf(Text, sizeof Text, "%.3f", Ms / Peer);
        return std::string(Text);
      };
      for (const auto& M : Methods) {
        const double Ms = Reporter.Seconds(S.name, M.Name) * 1e3 / Count;
        if (Ms == 0) continue;
        const bool Met = Ms < TargetMs;
        const bool Targeted = S.targeted && std::string(M.Name).rfind("best", 0) != 0;
        AllMet = AllMet && (Met || !Targeted);
        std::printf("%-22s %-16s %10.3f %12s %9.2f  %s\n", S.name.c_str(), M.Name, Ms, Ratio(Ms).c_str(),
                    PsnrOf(S, M.Run), Targeted ? Bench::Verdict(Met) : "");
      }
      double Psnr4 = 0;
#ifdef HAVE_IMAGEQUANT
      for (int Speed : {10, 4}) {
        const std::string Who = "imagequant s" + std::to_string(Speed);
        const double Ms = Reporter.Seconds(S.name, Who) * 1e3 / Count;
        if (Ms == 0) continue;
        const double Db = ImageQuantPsnr(S, Speed);
        if (Speed == 4) Psnr4 = Db;
        std::printf("%-22s %-16s %10.3f %12s %9.2f\n", S.name.c_str(), Who.c_str(), Ms, Ratio(Ms).c_str(), Db);
      }
#endif
      double ConvertFsDb = 0;
      for (bool Dither : {false, true}) {
        const std::string Who = Dither ? "convert" : "convert +dither";
        const double Ms = Reporter.Seconds(S.name, Who) * 1e3 / Count;
        if (Ms == 0) continue;
        const double Db = ConvertPsnr(S, Dither);
        if (Dither) ConvertFsDb = Db;
        std::printf("%-22s %-16s %10.3f %12s %9.2f\n", S.name.c_str(), Who.c_str(), Ms, Ratio(Ms).c_str(), Db);
      }

      // The best quantizer against its targets.
      const double BestMs = Reporter.Seconds(S.name, "best") * 1e3 / Count;
      // Where speed 4 did not run (too slow there) only the time is judged.
      if (BestMs > 0 && Peer > 0) {
        const double Db = PsnrOf(S, Methods[6].Run);
        const bool TimeMet = BestMs / Peer <= BestTimeRatio;
        const bool QualityMet = Psnr4 <= 0 || Db >= Psnr4 - BestPsnrMargin;
        BestMet = BestMet && QualityMet && TimeMet;
        BestRan = true;
        char Quality[96];
        if (Psnr4 > 0)
          std::snprintf(Quality, sizeof Quality, "%+7.2f dB (target >= %+.1f): %-5s", Db - Psnr4, -BestPsnrMargin,
                        Bench::Verdict(QualityMet));
        else
          std::snprintf(Quality, sizeof Quality, "%6.2f dB, speed 4 not run     ", Db);
        char Line[256];
        std::snprintf(Line, sizeof Line, "%-22s %s   %6.3f x time (target <= %.1f): %s", S.name.c_str(), Quality,
                      BestMs / Peer, BestTimeRatio, Bench::Verdict(TimeMet));
        BestLines.push_back(Line);
      }
      if (ConvertFsDb > 0) {
        char Line[256];
        std::snprintf(Line, sizeof Line, "%-22s best+fs %6.2f dB, convert -colors 256 %6.2f dB: %+.2f dB",
                      S.name.c_str(), PsnrOf(S, Methods[7].Run), ConvertFsDb, PsnrOf(S, Methods[7].Run) - ConvertFsDb);
        DitherLines.push_back(Line);
      }
    }
    std::printf("\nEvery reduction of the six of an 800 x 600 picture and of a shipped slide within %.0f ms: %s\n",
                TargetMs, Bench::Verdict(AllMet));
    if (BestRan) {
      std::printf("\nThe best quantizer: PSNR against libimagequant at speed 4, time as a ratio to its speed 10\n");
      for (const std::string& Line : BestLines) std::printf("%s\n", Line.c_str());
      std::printf("Best within %.1f dB of speed 4 in at most %.1f x the time of speed 10 on every picture: %s\n",
                  BestPsnrMargin, BestTimeRatio, Bench::Verdict(BestMet));
    }
    if (!DitherLines.empty()) {
      std::printf("\nFloyd-Steinberg dithering (PSNR, which counts dither noise as error) against ImageMagick's dithered "
                  "-colors 256\n");
      for (const std::string& Line : DitherLines) std::printf("%s\n", Line.c_str());
    }
  });
}
