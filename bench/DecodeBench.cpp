// GIF decoding side by side: our LZW decoder on a frame's captured data (plus the raster it
// fills), our whole load path (stream reader, decoder, frame bitmap), our reader with the frame
// decoded straight to one index a byte, giflib's DGifSlurp and stb_image, all from memory, on
// the shipped slides and on larger pictures, slide-like and photo-like, interlaced and not. The
// synthetic files are written by giflib at start-up. The summary gives megapixels per second,
// the ratios to giflib and the verdict against the targets: our load path at least 6.5 times
// giflib's speed on slides, 2.6 times on photographs.

#include <malloc.h>
#include <stb/stb_image.h>

#include "BenchSupport.h"
#include "CapturedFrame.h"

namespace {

using Bench::Bytes;

enum TClass { kSlide, kPhoto };

constexpr double SlideTarget = 6.5;
constexpr double PhotoTarget = 2.6;

// One file, with its first frame for our decoder alone.
struct TFile {
  Bytes file;
  Bench::TCapturedFrame frame;
};

// A row of the summary: one picture, or all the shipped slides decoded one after another.
struct TSubject {
  std::string name;
  TClass kind;
  std::vector<TFile> files;
  double megapixels = 0; // per iteration
};

TFile MakeFile(Bytes File) {
  Bench::TCapturedFrame Frame = Bench::CaptureFirstFrame(File);
  return {std::move(File), std::move(Frame)};
}

TSubject MakeSubject(std::string Name, TClass Kind, std::vector<Bytes> Files) {
  TSubject S{std::move(Name), Kind, {}, 0};
  for (Bytes& File : Files) {
    S.files.push_back(MakeFile(std::move(File)));
    S.megapixels += S.files.back().frame.Megapixels();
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

void Stb(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      int W = 0, H = 0, Channels = 0;
      stbi_uc* Pixels = stbi_load_from_memory(F.file.data(), static_cast<int>(F.file.size()), &W, &H, &Channels, 0);
      if (!Pixels) {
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
    for (const TFile& F : S.files) {
      benchmark::DoNotOptimize(Bench::DecodeCaptured(F.frame));
    }
  }
}

void OurLoad(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      GifCodec::TGIFImage Image;
      Platform::TReadOnlyMemoryStream Stream(F.file.data(), static_cast<std::int64_t>(F.file.size()));
      Image.LoadFromStream(Stream);
      benchmark::DoNotOptimize(&Image.GetBitmap());
    }
  }
}

// The whole file to one index a byte, as giflib and stb_image give it: the stream reader, then
// the first frame decoded straight into a buffer of the caller's, no bitmap.
void OurIndices(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const TFile& F : S.files) {
      GifCodec::TGIFImage Image;
      Platform::TReadOnlyMemoryStream Stream(F.file.data(), static_cast<std::int64_t>(F.file.size()));
      Image.ReadStream(Stream.GetSize(), Stream, false);
      GifCodec::TGIFFrame& Frame = Image.GetFrame(0);
      const Platform::TPoint Size = Frame.GetItem().imageSize;
      const auto Indices = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(Size.x) * Size.y);
      Frame.DecodeIndices(Indices.get(), Size.x);
      benchmark::DoNotOptimize(Indices[0]);
    }
  }
}

struct TDecoder {
  const char* name;
  void (*run)(benchmark::State&, const TSubject&);
};
constexpr TDecoder Decoders[] = {
    {"giflib", Giflib}, {"ours-lzw", OurLzw}, {"ours-load", OurLoad}, {"ours-indices", OurIndices}, {"stb_image", Stb}};

std::vector<TSubject> Subjects() {
  std::vector<TSubject> List;
  std::vector<Bytes> Shipped;
  for (const Bench::TSlideFile& Slide : Bench::ShippedSlides()) Shipped.push_back(Slide.file);
  const std::string ShippedName = "shipped slides (" + std::to_string(Shipped.size()) + ")";
  if (!Shipped.empty()) List.push_back(MakeSubject(ShippedName, kSlide, std::move(Shipped)));

  const auto Add = [&](const Bench::TPicture& P, TClass Kind) {
    List.push_back(MakeSubject(P.name, Kind, {Bench::GifFile(P)}));
  };
  Add(Bench::Slide(800, 600, 8, false, 1), kSlide);
  Add(Bench::Slide(800, 600, 4, false, 2), kSlide);
  Add(Bench::Slide(800, 600, 8, true, 3), kSlide);
  Add(Bench::Slide(1920, 1080, 8, false, 6), kSlide);
  Add(Bench::Slide(1920, 1080, 8, true, 7), kSlide);
  Add(Bench::Slide(4000, 3000, 8, false, 8), kSlide);
  Add(Bench::Slide(4000, 3000, 8, true, 9), kSlide);
  Add(Bench::Photo(800, 600, false, 4), kPhoto);
  Add(Bench::Photo(1920, 1080, false, 10), kPhoto);
  Add(Bench::Photo(1920, 1080, true, 11), kPhoto);
  Add(Bench::Photo(4000, 3000, false, 5), kPhoto);
  Add(Bench::Photo(4000, 3000, true, 12), kPhoto);
  Add(Bench::Text(1600, 1200, 13), kSlide);
  Add(Bench::Chart(800, 600, 14), kSlide);
  Add(Bench::Noise(800, 600, 15), kPhoto);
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
    std::printf("Decoding, megapixels per second (fastest of the repetitions), and ratios to giflib\n");
    std::printf("%-22s %9s %9s %9s %9s %9s %8s %8s %8s %8s %8s  %s\n", "picture", "giflib", "ours-lzw", "ours-load",
                "ours-ind", "stb_image", "lzw/gl", "load/gl", "ind/gl", "stb/gl", "target", "load/gl vs target");
    for (const TSubject& S : All) {
      if (Reporter.Seconds(S.name, "giflib") == 0) continue;
      auto Speed = [&](const char* Who) {
        const double T = Reporter.Seconds(S.name, Who);
        return T > 0 ? S.megapixels / T : 0.0;
      };
      const double Target = S.kind == kSlide ? SlideTarget : PhotoTarget;
      const double Load = Reporter.Ratio(S.name, "ours-load", "giflib");
      std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %9.1f %7.2fx %7.2fx %7.2fx %7.2fx %7.1fx  %s\n", S.name.c_str(),
                  Speed("giflib"), Speed("ours-lzw"), Speed("ours-load"), Speed("ours-indices"), Speed("stb_image"),
                  Reporter.Ratio(S.name, "ours-lzw", "giflib"), Load, Reporter.Ratio(S.name, "ours-indices", "giflib"),
                  Reporter.Ratio(S.name, "stb_image", "giflib"), Target, Bench::Verdict(Load >= Target));
    }
  });
}
