// ShowSlide on the shipped slides, as the slide show runs it once per slide: the stream over the
// compiled-in resource, the GIF load with the decode of frame 0, and the hand-over of the image
// to the view's picture holder. Slides are taken in playing order, 1 to 34 and round again, so
// the time is the mean over the catalogue. The two halves are measured apart as well.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/Graphics.h"
#include "player/PresentationHeader.h"
#include "player/ResourceStore.h"
#include "player/SlideLoader.h"

namespace {

constexpr std::int32_t SlidePictures = 34;

const Player::TEmbeddedResourceStore& Store() {
  static const Player::TEmbeddedResourceStore Instance(Player::EmbeddedResources());
  return Instance;
}

void CountPixels(benchmark::State& State, std::int64_t Pixels) {
  State.counters["pixels/s"] = benchmark::Counter(static_cast<double>(Pixels), benchmark::Counter::kIsRate);
  State.counters["slides/s"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_ShowSlide(benchmark::State& State) {
  Platform::TPicture Picture;
  Player::TSlideLoader Loader(Store(), Picture);
  std::int32_t Number = 0;
  std::int64_t Pixels = 0;
  for (auto _ : State) {
    Number = Number % SlidePictures + 1;
    Loader.ShowSlide(Player::skGIF, Number);
    Pixels += static_cast<std::int64_t>(Picture.Width()) * Picture.Height();
  }
  CountPixels(State, Pixels);
}

// Stream and LoadFromStream alone: reading and decoding.
void BM_LoadSlide(benchmark::State& State) {
  GifCodec::TGIFImage Image;
  std::int32_t Number = 0;
  std::int64_t Pixels = 0;
  for (auto _ : State) {
    Number = Number % SlidePictures + 1;
    Image.LoadFromStream(*Store().OpenRawData(Number));
    Pixels += static_cast<std::int64_t>(Image.GetWidth()) * Image.GetHeight();
  }
  CountPixels(State, Pixels);
}

// The hand-over alone: a new TGIFImage in the holder, assigned from the loaded one.
void BM_HandOverSlide(benchmark::State& State) {
  GifCodec::TGIFImage Image;
  Image.LoadFromStream(*Store().OpenRawData(1));
  Platform::TPicture Picture;
  for (auto _ : State) {
    Picture.SetGraphic(&Image);
    benchmark::DoNotOptimize(Picture.Graphic());
  }
}

} // namespace

BENCHMARK(BM_ShowSlide)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly();
BENCHMARK(BM_LoadSlide)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly();
BENCHMARK(BM_HandOverSlide)->Unit(benchmark::kMicrosecond)->Repetitions(7)->DisplayAggregatesOnly();

BENCHMARK_MAIN();
