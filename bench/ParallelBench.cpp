// Frames decoded in parallel: DecodeAllFrames, the compositor and `gifcodec info` (the report
// of every frame with its hashes) over every frame of a 100-frame animation at 640 x 480 and
// 1920 x 1080, on 1, 2, 4, 8 and 16 threads. The summary gives each count's speed-up over one
// thread, beside the target of 5x on 8 threads.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "FileReport.h"
#include "gif/GifCodec.h"
#include "gif/GifCompositor.h"
#include "platform/Streams.h"

namespace {

constexpr int ThreadCounts[] = {1, 2, 4, 8, 16};
constexpr double Target = 5.0; // on 8 threads

struct TSubject {
  std::string name;
  Bench::Bytes file;
  double megapixels = 0; // of all the frames
  std::string path;      // the file on disk, which info reads
};

std::unique_ptr<GifCodec::TGIFImage> Load(const Bench::Bytes& File) {
  auto Image = std::make_unique<GifCodec::TGIFImage>();
  Platform::TReadOnlyMemoryStream Data(File);
  Image->ReadStream(Data.GetSize(), Data, false);
  return Image;
}

std::string Who(int Threads) { return std::to_string(Threads) + (Threads == 1 ? " thread" : " threads"); }

// The image is read once; each pass drops the bitmaps the one before made, outside the timing.
void DecodeAll(benchmark::State& State, const TSubject& S, int Threads) {
  GifCodec::SetDecodeThreads(Threads);
  const auto Image = Load(S.file);
  for (auto _ : State) {
    State.PauseTiming();
    for (std::int32_t I = 0; I < Image->GetCount(); ++I) Image->GetFrame(I).NewBitmap();
    State.ResumeTiming();
    Image->DecodeAllFrames();
    benchmark::DoNotOptimize(Image->GetFrame(0).GetCachedBitmap());
  }
  GifCodec::SetDecodeThreads(0);
}

// Every screen in order, as a player or `gifcodec explode --coalesce` steps through them; the
// compositor's own start (and its threads') counts.
void Composite(benchmark::State& State, const TSubject& S, int Threads) {
  GifCodec::SetDecodeThreads(Threads);
  const auto Image = Load(S.file);
  for (auto _ : State) {
    GifCodec::TGIFCompositor Compositor(*Image);
    for (std::int32_t I = 0; I < Image->GetCount(); ++I) Compositor.SetFrameIndex(I);
    benchmark::DoNotOptimize(Compositor.GetCanvas().data());
  }
  GifCodec::SetDecodeThreads(0);
}

// What `gifcodec info` and `info --json` gather: the file read, every frame decoded, its
// screen composited and both hashed.
void Info(benchmark::State& State, const TSubject& S, int Threads) {
  GifCodec::SetDecodeThreads(Threads);
  for (auto _ : State) {
    const gifcodec_tool::FileReport R = gifcodec_tool::DescribeFile(S.path);
    if (!R.allDecoded()) State.SkipWithError("info could not decode every frame");
    benchmark::DoNotOptimize(R.frames.back().canvasHash);
  }
  GifCodec::SetDecodeThreads(0);
}

const char* const Operations[] = {"DecodeAllFrames", "compositor", "gifcodec info"};

std::string SubjectName(const char* Operation, const TSubject& S) { return std::string(Operation) + " " + S.name; }

double LoadAverage() {
  double Load = 0;
  if (std::FILE* F = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(F, "%lf", &Load) != 1) Load = 0;
    std::fclose(F);
  }
  return Load;
}

} // namespace

int main(int argc, char** argv) {
  // Rows of many threads need the machine's cores.
  Bench::PinToOneCore = false;
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  static std::vector<TSubject> All;
  for (const auto& [W, H, Seed] : {std::tuple{640, 480, 21u}, std::tuple{1920, 1080, 22u}}) {
    const Bench::TAnimation A = Bench::Animation(W, H, 100, Seed);
    All.push_back({A.name, Bench::GifFile(A), 100.0 * W * H / 1e6, {}});
  }
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("bench_parallel." + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  for (std::size_t I = 0; I < All.size(); ++I) {
    All[I].path = (Folder / ("animation" + std::to_string(I) + ".gif")).string();
    std::ofstream(All[I].path, std::ios::binary).write(reinterpret_cast<const char*>(All[I].file.data()),
                                                      static_cast<std::streamsize>(All[I].file.size()));
  }
  for (const TSubject& S : All)
    for (const char* Operation : Operations)
      for (const int Threads : ThreadCounts) {
        const std::string Op = Operation;
        auto* B = benchmark::RegisterBenchmark((SubjectName(Operation, S) + "/" + Who(Threads)).c_str(),
                                               [&S, Threads, Op](benchmark::State& State) {
                                                 if (Op == "DecodeAllFrames") DecodeAll(State, S, Threads);
                                                 else if (Op == "compositor") Composite(State, S, Threads);
                                                 else Info(State, S, Threads);
                                                 State.counters["MP/s"] = benchmark::Counter(
                                                     S.megapixels, benchmark::Counter::kIsIterationInvariantRate);
                                               });
        Bench::WithFastest(B)->Unit(benchmark::kMillisecond)->UseRealTime();
      }

  Bench::TFastestReporter Reporter;
  const int Status = Bench::RunAll(argc, argv, Reporter, [&] {
    std::printf("Frames decoded in parallel: milliseconds for all 100 frames (fastest of the repetitions), and the\n"
                "speed-up over one thread; %u cores, load average %.2f at the end\n",
                std::thread::hardware_concurrency(), LoadAverage());
    std::printf("%-38s", "animation");
    for (const int T : ThreadCounts) std::printf(" %9s", Who(T).c_str());
    std::printf("   speed-up on");
    for (const int T : ThreadCounts) std::printf(" %5d", T);
    std::printf("  target on 8\n");
    for (const TSubject& S : All)
      for (const char* Operation : Operations) {
        const std::string Subject = SubjectName(Operation, S);
        if (Reporter.Seconds(Subject, Who(1)) == 0) continue;
        std::printf("%-38s", Subject.c_str());
        for (const int T : ThreadCounts) std::printf(" %9.1f", Reporter.Seconds(Subject, Who(T)) * 1e3);
        std::printf("   %11s", "");
        for (const int T : ThreadCounts) std::printf(" %4.1fx", Reporter.Ratio(Subject, Who(T), Who(1)));
        const double Eight = Reporter.Ratio(Subject, Who(8), Who(1));
        std::printf("  %4.1fx %s\n", Target, Bench::Verdict(Eight >= Target));
      }
  });
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
  return Status;
}
