// The road of a slide, as the slide show runs it once per slide: ShowSlide from the resource
// bytes to a drawable bitmap (the stream over the resource, the GIF load with the decode of
// frame 0, the hand-over to the view's picture holder), and on to the screen image: the view's
// TGIFImage::Draw onto a canvas over a 32-bit buffer of the window's size, 1920 x 1080. Beside it
// the bare LZW decode of the same frames, our load alone, and the peers' way to the same screen
// image: giflib's DGifSlurp or stb_image, then their pixels through the colour map into the
// buffer. The shipped slides run in playing order, all in one iteration; the larger pictures
// come from an in-memory store. The summary checks the target: the whole road within 1.5 times
// the bare decode.

#include <malloc.h>
#include <stb/stb_image.h>

#include "BenchSupport.h"
#include "CapturedFrame.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Picture.h"
#include "player/MemoryResourceStore.h"
#include "player/PresentationHeader.h"
#include "player/SlideCanvas.h"
#include "player/SlideLoader.h"

namespace {

using Bench::Bytes;

constexpr std::int32_t WindowWidth = 1920;
constexpr std::int32_t WindowHeight = 1080;
constexpr double RoadTarget = 1.5;

// The window's screen image and the canvas the view draws on.
struct TScreen {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<std::size_t>(WindowWidth) * WindowHeight);
  Platform::TCanvas canvas{pixels.data(), WindowWidth, WindowHeight, WindowWidth};
};

// Pictures shown one after another, from a store as the viewer has it.
struct TSubject {
  std::string name;
  const Player::TResourceStore* store = nullptr;
  std::vector<std::int32_t> numbers; // raw-data resources, in showing order
  std::vector<Bytes> files;          // the same pictures, for the peers
  std::vector<Bench::TCapturedFrame> frames; // and their first frames, for the bare decode
  double megapixels = 0;             // per iteration
};

void AddFiles(TSubject& S) {
  for (const Bytes& File : S.files) {
    S.frames.push_back(Bench::CaptureFirstFrame(File));
    S.megapixels += S.frames.back().Megapixels();
  }
}

// ---- the rows ----

void BareDecode(benchmark::State& State, const TSubject& S) {
  for (auto _ : State) {
    for (const Bench::TCapturedFrame& F : S.frames) {
      benchmark::DoNotOptimize(Bench::DecodeCaptured(F));
    }
  }
}

void Load(benchmark::State& State, const TSubject& S) {
  GifCodec::TGIFImage Image;
  for (auto _ : State) {
    for (const std::int32_t Number : S.numbers) {
      Image.LoadFromStream(*S.store->OpenRawData(Number));
      benchmark::DoNotOptimize(&Image.GetBitmap());
    }
  }
}

void Show(benchmark::State& State, const TSubject& S) {
  Platform::TPicture Picture;
  Player::TSlideLoader Loader(*S.store, Picture);
  for (auto _ : State) {
    for (const std::int32_t Number : S.numbers) {
      Loader.ShowSlide(Player::skGIF, Number);
      benchmark::DoNotOptimize(Picture.Graphic());
    }
  }
}

// The view: every slide opaque, centred and unscaled on the window's buffer.
void ShowAndDraw(benchmark::State& State, const TSubject& S) {
  Platform::TPicture Picture;
  Player::TSlideLoader Loader(*S.store, Picture);
  TScreen Screen;
  Player::TSlidePainter Painter;
  for (auto _ : State) {
    for (const std::int32_t Number : S.numbers) {
      Loader.ShowSlide(Player::skGIF, Number);
      Player::MarkSlideOpaque(Picture);
      Painter.Paint(Screen.canvas, Picture.Graphic());
      benchmark::DoNotOptimize(Screen.pixels[static_cast<std::size_t>(WindowWidth) * (WindowHeight / 2)]);
    }
  }
}

// A peer's picture into the buffer, centred, through its colour map: RGB to 0x00RRGGBB words.
template <class TPixelAt>
void Place(TScreen& Screen, std::int32_t W, std::int32_t H, TPixelAt PixelAt) {
  const Platform::TRect R = Player::SlidePlacement(WindowWidth, WindowHeight, W, H);
  const std::int32_t X0 = std::max(R.Left, 0), X1 = std::min(R.Right, WindowWidth);
  const std::int32_t Y0 = std::max(R.Top, 0), Y1 = std::min(R.Bottom, WindowHeight);
  for (std::int32_t Y = Y0; Y < Y1; ++Y) {
    std::uint32_t* Out = Screen.pixels.data() + static_cast<std::size_t>(Y) * WindowWidth;
    for (std::int32_t X = X0; X < X1; ++X) Out[X] = PixelAt(X - R.Left, Y - R.Top);
  }
}

void GiflibAndDraw(benchmark::State& State, const TSubject& S) {
  TScreen Screen;
  for (auto _ : State) {
    for (const Bytes& File : S.files) {
      test::GiflibSource In{File};
      int Error = 0;
      const test::GiflibDecoder Gif(DGifOpen(&In, test::GiflibReadMemory, &Error));
      if (!Gif || DGifSlurp(Gif.get()) == GIF_ERROR) {
        State.SkipWithError("giflib failed");
        return;
      }
      const SavedImage& Frame = Gif->SavedImages[0];
      const ColorMapObject* Map = Frame.ImageDesc.ColorMap ? Frame.ImageDesc.ColorMap : Gif->SColorMap;
      std::uint32_t Colors[256] = {};
      for (int I = 0; Map && I < Map->ColorCount; ++I)
        Colors[I] = std::uint32_t{Map->Colors[I].Red} << 16 | std::uint32_t{Map->Colors[I].Green} << 8 | Map->Colors[I].Blue;
      const std::int32_t W = Frame.ImageDesc.Width;
      const GifByteType* Bits = Frame.RasterBits;
      Place(Screen, W, Frame.ImageDesc.Height,
            [&](std::int32_t X, std::int32_t Y) { return Colors[Bits[static_cast<std::size_t>(Y) * W + X]]; });
      benchmark::DoNotOptimize(Screen.pixels[static_cast<std::size_t>(WindowWidth) * (WindowHeight / 2)]);
    }
  }
}

void StbAndDraw(benchmark::State& State, const TSubject& S) {
  TScreen Screen;
  for (auto _ : State) {
    for (const Bytes& File : S.files) {
      int W = 0, H = 0, Channels = 0;
      stbi_uc* Pixels = stbi_load_from_memory(File.data(), static_cast<int>(File.size()), &W, &H, &Channels, 3);
      if (!Pixels) {
        State.SkipWithError("stb_image failed");
        return;
      }
      Place(Screen, W, H, [&](std::int32_t X, std::int32_t Y) {
        const stbi_uc* P = Pixels + 3 * (static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + X);
        return std::uint32_t{P[0]} << 16 | std::uint32_t{P[1]} << 8 | P[2];
      });
      stbi_image_free(Pixels);
      benchmark::DoNotOptimize(Screen.pixels[static_cast<std::size_t>(WindowWidth) * (WindowHeight / 2)]);
    }
  }
}

// What the view adds when a slide does not cover the window: the black background, all of it.
void FillWindow(benchmark::State& State) {
  TScreen Screen;
  Screen.canvas.BrushColor = Platform::clBlack;
  for (auto _ : State) {
    Screen.canvas.FillRect(Platform::Rect(0, 0, WindowWidth, WindowHeight));
    benchmark::DoNotOptimize(Screen.pixels[0]);
  }
}

struct TRow {
  const char* name;
  void (*run)(benchmark::State&, const TSubject&);
};
constexpr TRow Rows[] = {{"lzw", BareDecode},          {"load", Load},
                         {"show", Show},               {"show+draw", ShowAndDraw},
                         {"giflib+draw", GiflibAndDraw}, {"stb+draw", StbAndDraw}};

} // namespace

int main(int argc, char** argv) {
  // A viewer shows slide after slide in a warm heap: freed blocks stay in it, so that no row
  // measures the kernel mapping fresh pages for a raster.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);

  static const Player::TEmbeddedResourceStore Shipped(Player::EmbeddedResources());
  static Player::TMemoryResourceStore Larger;
  static std::vector<TSubject> Subjects;
  if (!Bench::ShippedSlides().empty()) {
    TSubject S{"shipped slides (" + std::to_string(Bench::ShippedSlides().size()) + ")", &Shipped, {}, {}, {}, 0};
    for (const Bench::TSlideFile& Slide : Bench::ShippedSlides()) {
      S.numbers.push_back(Slide.number);
      S.files.push_back(Slide.file);
    }
    AddFiles(S);
    Subjects.push_back(std::move(S));
  }
  const Bench::TPicture Pictures[] = {
      Bench::Slide(1920, 1080, 8, false, 6), Bench::Slide(1920, 1080, 8, true, 7), Bench::Photo(1920, 1080, false, 10),
      Bench::Slide(4000, 3000, 8, false, 8), Bench::Photo(4000, 3000, false, 5),   Bench::Photo(4000, 3000, true, 12),
  };
  std::int32_t Number = 1;
  for (const Bench::TPicture& P : Pictures) {
    Bytes File = Bench::GifFile(P);
    Larger.Add(Player::rtRCData, Number, File);
    TSubject S{P.name, &Larger, {Number}, {std::move(File)}, {}, 0};
    AddFiles(S);
    Subjects.push_back(std::move(S));
    ++Number;
  }

  Bench::RegisterMegapixelRows(Subjects, Rows);
  const std::string Window = "window " + std::to_string(WindowWidth) + "x" + std::to_string(WindowHeight);
  Bench::WithFastest(benchmark::RegisterBenchmark((Window + "/fill").c_str(), FillWindow))->Unit(benchmark::kMillisecond);

  Bench::TFastestReporter Reporter;
  return Bench::RunAll(argc, argv, Reporter, [&] {
    std::printf("The road of a slide, milliseconds per picture (fastest of the repetitions), onto a %s screen image\n",
                Window.c_str());
    std::printf("%-22s %8s %8s %8s %9s %11s %9s %10s %10s  %s\n", "picture", "lzw", "load", "show", "show+draw",
                "giflib+draw", "stb+draw", "road/lzw", "road/load", "road vs 1.5 x lzw");
    for (const TSubject& S : Subjects) {
      const double Count = static_cast<double>(S.numbers.size());
      auto Ms = [&](const char* Who) { return Reporter.Seconds(S.name, Who) * 1e3 / Count; };
      if (Ms("lzw") == 0 || Ms("show+draw") == 0) continue;
      const double Road = Ms("show+draw") / Ms("lzw");
      const double ByLoad = Ms("load") > 0 ? Ms("show+draw") / Ms("load") : 0;
      std::printf("%-22s %8.3f %8.3f %8.3f %9.3f %11.3f %9.3f %9.2fx %9.2fx  %s\n", S.name.c_str(), Ms("lzw"),
                  Ms("load"), Ms("show"), Ms("show+draw"), Ms("giflib+draw"), Ms("stb+draw"), Road, ByLoad,
                  Bench::Verdict(Road <= RoadTarget));
    }
    if (const double Fill = Reporter.Seconds(Window, "fill"); Fill > 0)
      std::printf("\nFilling the whole %s buffer black, as the view does under a slide smaller than the window: %.3f ms\n",
                  Window.c_str(), Fill * 1e3);
  });
}
