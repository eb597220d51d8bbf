// GIF decoding side by side: our LZW decoder on each frame's captured data (plus the raster it
// fills), our whole load path (stream reader, decoder, frame bitmaps), our reader with each frame
// decoded straight to one index a byte, giflib's DGifSlurp and stb_image, all from memory and on
// one thread, on the shipped slides, on slide-like and photo-like pictures from 800 x 600 to
// 4000 x 3000, interlaced and not, two-colour text, a 16-colour chart, noise and animations of
// whole frames. The synthetic files are written by giflib at start-up. The summary gives
// megapixels per second, then each class's ratios to giflib and to the faster peer beside the
// class's target, a multiple of giflib's speed that ours-indices (one byte a pixel, as the peers
// give them) is held to.

#include <malloc.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>

#include "BenchSupport.h"
#include "CapturedFrame.h"

namespace {

using Bench::Bytes;

// One file, with its frames for our decoder alone.
struct TFile {
  Bytes file;
  std::vector<Bench::TCapturedFrame> frames;
};

// A row of the summary: one picture or animation, or all the shipped slides decoded one after
// another.
struct TSubject {
  std::string name;
  double target = 0; // ours-indices against giflib; 0: no class with a target
  std::vector<TFile> files;
  double megapixels = 0; // per iteration, every frame counted
};

TSubject MakeSubject(std::string Name, double Target, std::vector<Bytes> Files) {
  TSubject S{std::move(Name), Target, {}, 0};
  for (Bytes& File : Files) {
    std::vector<Bench::TCapturedFrame> Frames = Bench::CaptureFrames(File);
    for (const Bench::TCapturedFrame& F : Frames) S.megapixels += F.Megapixels();
    S.files.push_back({std::move(File), std::move(Frames)});
  }
  return S;
}

// ---- the decoders ----

void Giflib(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      test::GiflibSource In{F.file};
      int Error = 0;
      const test::GiflibDecoder Gif(DGifOpen(&In, test::GiflibReadMemory, &Error));
      const bool Read = Gif && DGifSlurp(Gif.get()) != GIF_ERROR;
      if (Read) benchmark::DoNotOptimize(Gif->SavedImages[0].RasterBits[0]);
      if (!Read) {
        State.SkipWithError("giflib failed");
        return;
      }
    }
  }
}

// A single picture as it is stored (indices become colours); an animation's frames composited,
// as stb_image gives them.
void Stb(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      int W = 0, H = 0, Channels = 0, Frames = 1;
      int* Delays = nullptr;
      stbi_uc* Pixels =
          F.frames.size() > 1
              ? stbi_load_gif_from_memory(F.file.data(), static_cast<int>(F.file.size()), &Delays, &W, &H, &Frames,
                                          &Channels, 0)
              : stbi_load_from_memory(F.file.data(), static_cast<int>(F.file.size()), &W, &H, &Channels, 0);
      std::free(Delays);
      if (!Pixels || Frames != static_cast<int>(F.frames.size())) {
        stbi_image_free(Pixels);
        State.SkipWithError("stb_image failed");
        return;
      }
      benchmark::DoNotOptimize(Pixels[0]);
      stbi_image_free(Pixels);
    }
  }
}

void OurLzw(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files)
      for (const Bench::TCapturedFrame& Frame : F.frames) benchmark::DoNotOptimize(Bench::DecodeCaptured(Frame));
  }
}

// Every frame's bitmap, one after another on this thread.
void OurLoad(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      GifCodec::TGIFImage Image;
      Platform::TReadOnlyMemoryStream Stream(F.file.data(), static_cast<std::int64_t>(F.file.size()));
      Image.LoadFromStream(Stream);
      for (std::int32_t I = 0; I < Image.GetCount(); ++I) benchmark::DoNotOptimize(&Image.GetFrame(I).GetBitmap());
    }
  }
}

// The whole file to one index a byte, as giflib and stb_image give it: the stream reader, then
// each frame decoded straight into one buffer of the caller's, no bitmap.
void OurIndices(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      GifCodec::TGIFImage Image;
      Platform::TReadOnlyMemoryStream Stream(F.file.data(), static_cast<std::int64_t>(F.file.size()));
      Image.ReadStream(Stream.GetSize(), Stream, false);
      std::size_t Largest = 0;
      for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
        const Platform::TPoint Size = Image.GetFrame(I).GetItem().imageSize;
        Largest = std::max(Largest, static_cast<std::size_t>(Size.x) * static_cast<std::size_t>(Size.y));
      }
      const auto Indices = std::make_unique_for_overwrite<std::uint8_t[]>(Largest);
      for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
        GifCodec::TGIFFrame& Frame = Image.GetFrame(I);
        Frame.DecodeIndices(Indices.get(), Frame.GetItem().imageSize.x);
        benchmark::DoNotOptimize(Indices[0]);
      }
    }
  }
}

struct TDecoder {
  const char* name;
  void (*run)(benchmark::State&, const TSubject&);
};
constexpr TDecoder Decoders[] = {
    {"giflib", Giflib}, {"ours-lzw", OurLzw}, {"ours-load", OurLoad}, {"ours-indices", OurIndices}, {"stb_image", Stb}};

// The classes' targets: 1.2 times what the fastest peer outside Debian reached beside giflib,
// class by class; where ours already led, the lead it had.
constexpr double Slide800Target = 5.7;
constexpr double Photo800Target = 2.7;
constexpr double FullHdTarget = 3.2; // 1920 x 1080, photo and slide
constexpr double Slide4000Target = 4.9;
constexpr double InterlacedTarget = 3.9;
constexpr double AnimationTarget = 14.1; // 12 frames at 640 x 480
constexpr double ChartTarget = 13.2;
constexpr double TextTarget = 20.2;
constexpr double NoiseTarget = 3.0;

std::vector<TSubject> Subjects() {
  std::vector<TSubject> List;
  std::vector<Bytes> Shipped;
  for (const Bench::TSlideFile& Slide : Bench::ShippedSlides()) Shipped.push_back(Slide.file);
  const std::string ShippedName = "shipped slides (" + std::to_string(Shipped.size()) + ")";
  if (!Shipped.empty()) List.push_back(MakeSubject(ShippedName, Slide800Target, std::move(Shipped)));

  const auto Add = [&](const Bench::TPicture& P, double Target) {
    List.push_back(MakeSubject(P.name, Target, {Bench::GifFile(P)}));
  };
  Add(Bench::Slide(800, 600, 8, false, 1), Slide800Target);
  Add(Bench::Slide(800, 600, 4, false, 2), 0);
  Add(Bench::Slide(800, 600, 8, true, 3), InterlacedTarget);
  Add(Bench::Slide(1920, 1080, 8, false, 6), FullHdTarget);
  Add(Bench::Slide(1920, 1080, 8, true, 7), InterlacedTarget);
  Add(Bench::Slide(4000, 3000, 8, false, 8), Slide4000Target);
  Add(Bench::Slide(4000, 3000, 8, true, 9), InterlacedTarget);
  Add(Bench::Photo(800, 600, false, 4), Photo800Target);
  Add(Bench::Photo(1920, 1080, false, 10), FullHdTarget);
  Add(Bench::Photo(1920, 1080, true, 11), InterlacedTarget);
  Add(Bench::Photo(4000, 3000, false, 5), 0);
  Add(Bench::Photo(4000, 3000, true, 12), InterlacedTarget);
  Add(Bench::Text(1600, 1200, 13), TextTarget);
  Add(Bench::Chart(800, 600, 14), ChartTarget);
  Add(Bench::Noise(800, 600, 15), NoiseTarget);
  const Bench::TAnimation Small = Bench::Animation(640, 480, 12, 16), Large = Bench::Animation(1920, 1080, 12, 17);
  List.push_back(MakeSubject(Small.name, AnimationTarget, {Bench::GifFile(Small)}));
  List.push_back(MakeSubject(Large.name, 0, {Bench::GifFile(Large)}));
  return List;
}

} // namespace

int main(int argc, char** argv) {
  // A viewer decodes slide after slide in a warm heap: freed blocks stay in it, so that no row
  // measures the kernel mapping fresh pages for a raster.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  static const std::vector<TSubject> All = Subjects();
  Bench::RegisterMegapixelRows(All, Decoders);

  Bench::TFastestReporter Reporter;
  return Bench::RunAll(argc, argv, Reporter, [&] {
    std::printf("Decoding on one thread, megapixels per second (every frame counted; fastest of the "
                "repetitions)\n");
    std::printf("%-24s %9s %9s %9s %9s %9s %8s %8s\n", "picture", "giflib", "ours-lzw", "ours-load", "ours-ind",
                "stb_image", "lzw/gl", "stb/gl");
    for (const TSubject& S : All) {
      if (Reporter.Seconds(S.name, "giflib") == 0) continue;
      auto Speed = [&](const char* Who) {
        const double T = Reporter.Seconds(S.name, Who);
        return T > 0 ? S.megapixels / T : 0.0;
      };
      std::printf("%-24s %9.1f %9.1f %9.1f %9.1f %9.1f %7.2fx %7.2fx\n", S.name.c_str(), Speed("giflib"),
                  Speed("ours-lzw"), Speed("ours-load"), Speed("ours-indices"), Speed("stb_image"),
                  Reporter.Ratio(S.name, "ours-lzw", "giflib"), Reporter.Ratio(S.name, "stb_image", "giflib"));
    }

    std::printf("\nOurs as a multiple of giflib's speed and of the faster peer's (x peer: giflib or stb_image);\n"
                "the target is a multiple of giflib's, and ours-indices is held to it\n");
    std::printf("%-31s | %-29s | %s\n", "", "ours-indices", "ours-load");
    std::printf("%-24s %6s | %9s %9s %-9s | %9s %9s %s\n", "picture", "target", "x giflib", "x peer", "verdict",
                "x giflib", "x peer", "verdict");
    int Met = 0, Classes = 0;
    for (const TSubject& S : All) {
      if (Reporter.Seconds(S.name, "giflib") == 0) continue;
      // How many times faster the peer that did best on this subject ran than giflib.
      const double Best = std::max(1.0, Reporter.Ratio(S.name, "stb_image", "giflib"));
      const double Indices = Reporter.Ratio(S.name, "ours-indices", "giflib");
      const double Load = Reporter.Ratio(S.name, "ours-load", "giflib");
      char Target[16] = "-";
      const char *IndicesVerdict = "", *LoadVerdict = "";
      if (S.target > 0) {
        std::snprintf(Target, sizeof Target, "%.1fx", S.target);
        IndicesVerdict = Bench::Verdict(Indices >= S.target);
        LoadVerdict = Bench::Verdict(Load >= S.target);
        ++Classes;
        Met += Indices >= S.target;
      }
      char Line[160];
      std::snprintf(Line, sizeof Line, "%-24s %6s | %8.2fx %8.2fx %-9s | %8.2fx %8.2fx %s", S.name.c_str(), Target,
                    Indices, Indices / Best, IndicesVerdict, Load, Load / Best, LoadVerdict);
      std::string Text = Line;
      Text.erase(Text.find_last_not_of(' ') + 1);
      std::printf("%s\n", Text.c_str());
    }
    std::printf("ours-indices at or above the target: %d of %d\n", Met, Classes);
  });
}
