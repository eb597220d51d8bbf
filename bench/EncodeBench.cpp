// LZW encoding side by side: our encoder on packed rasters, giflib (EGifPutLine) and cgif on the
// same pictures as one index byte per pixel, all writing to memory. The peers write a whole GIF
// file around the LZW data; its few dozen header bytes do not weigh on any class but the icons.
// After the runs a summary gives each encoder's speed as a ratio to cgif's, from the fastest of
// the repetitions when there are several (--benchmark_repetitions): on a shared machine the
// fastest run is the one least disturbed.

#include <benchmark/benchmark.h>
#include <cgif.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gif/LzwDecoder.h"
#include "gif/LzwEncoder.h"
#include "platform/Streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
  std::string name; // class and depth, e.g. "slide800x600/8bit"
  int w = 0;
  int h = 0;
  int b = 8;
  Bytes indices; // top row first, one byte per pixel: the peers' input
  Bytes raster;  // packed, bottom-up: ours
};

// Pictures. Slides: flat fields, a banded gradient background, panels and lines of lettering
// with anti-aliased edges. Photos: a smooth random field, dithered to the palette's levels.

Bytes SlideIndices(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(static_cast<std::size_t>(w) * h);
  const auto at = [&](int x, int y) -> std::uint8_t& { return out[static_cast<std::size_t>(y) * w + x]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      at(x, y) = static_cast<std::uint8_t>(16 + y * 48 / h);
    }
  }
  const auto fill = [&](int x0, int y0, int x1, int y1, int index) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        at(x, y) = static_cast<std::uint8_t>(index);
      }
    }
  };
  fill(0, 0, w, h / 8, 250);
  fill(w / 16, h / 4, w * 7 / 16, h * 7 / 8, 200);
  fill(w * 9 / 16, h / 4, w * 15 / 16, h / 2, 180);

  // Lettering: each glyph a few strokes in its cell, covered at 4 x 4 samples per pixel; the
  // coverage picks one of five shades from the background to the ink.
  const int lineHeight = std::max(8, h / 30);
  const int cellWidth = lineHeight * 3 / 5;
  const float thickness = static_cast<float>(lineHeight) / 9.0f;
  struct Stroke {
    float x0, y0, x1, y1;
  };
  for (int top = h / 8 + lineHeight; top + lineHeight < h; top += lineHeight * 3 / 2) {
    const int ink = top < h / 4 ? 60 : 240;
    for (int left = w / 20; left + cellWidth < w * 19 / 20; left += cellWidth) {
      if (random() % 6 == 0) {
        continue; // a space
      }
      Stroke strokes[3];
      for (Stroke& s : strokes) {
        const auto coordinate = [&](int span) { return static_cast<float>(random() % 100) / 100.0f * span; };
        s = {coordinate(cellWidth - 2) + 1, coordinate(lineHeight - 4) + 2, coordinate(cellWidth - 2) + 1,
             coordinate(lineHeight - 4) + 2};
      }
      for (int y = 0; y < lineHeight; ++y) {
        for (int x = 0; x < cellWidth; ++x) {
          int covered = 0;
          for (int sy = 0; sy < 4; ++sy) {
            for (int sx = 0; sx < 4; ++sx) {
              const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4;
              const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4;
              for (const Stroke& s : strokes) {
                const float dx = s.x1 - s.x0;
                const float dy = s.y1 - s.y0;
                const float length2 = std::max(dx * dx + dy * dy, 1e-6f);
                const float t = std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / length2, 0.0f, 1.0f);
                const float ex = px - (s.x0 + t * dx);
                const float ey = py - (s.y0 + t * dy);
                if (ex * ex + ey * ey <= thickness * thickness) {
                  ++covered;
                  break;
                }
              }
            }
          }
          if (covered > 0 && top + y < h && left + x < w) {
            at(left + x, top + y) = static_cast<std::uint8_t>(covered >= 14 ? ink : ink - 4 + covered / 4);
          }
        }
      }
    }
  }
  return out;
}

// A disc with a soft rim on a flat ground, inside a one-pixel frame.
Bytes IconIndices(int size) {
  Bytes out(static_cast<std::size_t>(size) * size);
  const float centre = static_cast<float>(size - 1) / 2;
  const float radius = static_cast<float>(size) * 0.38f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d = std::hypot(static_cast<float>(x) - centre, static_cast<float>(y) - centre);
      int index = 3;
      if (x == 0 || y == 0 || x == size - 1 || y == size - 1) {
        index = 250;
      } else if (d < radius - 1) {
        index = 100 + y * 8 / size;
      } else if (d < radius + 1) {
        index = 200 + static_cast<int>((d - radius + 1) * 2);
      }
      out[static_cast<std::size_t>(y) * size + x] = static_cast<std::uint8_t>(index);
    }
  }
  return out;
}

// Sums of waves of a few scales, error-diffused to Levels grey steps.
Bytes PhotoIndices(int w, int h, int levels, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  struct Wave {
    float fx, fy, phase, weight;
  };
  std::vector<Wave> waves;
  float total = 0;
  for (int i = 0; i < 12; ++i) {
    const float scale = 2.0f + static_cast<float>(i * i);
    const float weight = 1.0f / scale;
    waves.push_back({unit(random) * scale / static_cast<float>(w) * 6.3f, unit(random) * scale / static_cast<float>(h) * 6.3f,
                     unit(random) * 6.3f, weight});
    total += weight;
  }
  std::vector<float> field(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float v = 0;
      for (const Wave& wave : waves) {
        v += wave.weight * std::sin(wave.fx * static_cast<float>(x) + wave.fy * static_cast<float>(y) + wave.phase);
      }
      field[static_cast<std::size_t>(y) * w + x] = (v / total * 0.5f + 0.5f) * static_cast<float>(levels - 1);
    }
  }
  Bytes out(field.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const float old = field[i];
      const float level = std::clamp(std::round(old), 0.0f, static_cast<float>(levels - 1));
      out[i] = static_cast<std::uint8_t>(level);
      const float error = old - level;
      if (x + 1 < w) field[i + 1] += error * 7 / 16;
      if (y + 1 < h) {
        if (x > 0) field[i + w - 1] += error * 3 / 16;
        field[i + w] += error * 5 / 16;
        if (x + 1 < w) field[i + w + 1] += error * 1 / 16;
      }
    }
  }
  return out;
}

Bytes Pack(const Bytes& indices, int w, int h, int b) {
  const auto stride = static_cast<std::size_t>(GifCodec::PackedStride(w, b));
  Bytes raster(stride * h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = raster.data() + (h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v = indices[static_cast<std::size_t>(y) * w + x];
      switch (b) {
        case 8: row[x] = v; break;
        case 4: row[x / 2] |= x % 2 == 0 ? v << 4 : v; break;
        default: row[x / 8] |= v << (7 - x % 8); break;
      }
    }
  }
  return raster;
}

// 8-bit slide indices brought to fewer bits the way a reduction to a smaller palette would.
Bytes Reduce(const Bytes& indices, int b) {
  Bytes out(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(b == 4 ? indices[i] >> 4 : indices[i] >= 128);
  }
  return out;
}

Picture MakePicture(const std::string& kind, int w, int h, int b, Bytes indices) {
  Picture p{kind + std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(b) + "bit", w, h, b,
            std::move(indices), {}};
  p.raster = Pack(p.indices, w, h, b);
  return p;
}

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> list;
    const Bytes slide = SlideIndices(800, 600, 1);
    const Bytes icon = IconIndices(32);
    for (int b : {8, 4, 1}) {
      list.push_back(MakePicture("icon", 32, 32, b, b == 8 ? icon : Reduce(icon, b)));
      list.push_back(MakePicture("slide", 800, 600, b, b == 8 ? slide : Reduce(slide, b)));
      list.push_back(MakePicture("photo", 800, 600, b, PhotoIndices(800, 600, 1 << b, 2)));
    }
    list.push_back(MakePicture("slide", 4000, 3000, 8, SlideIndices(4000, 3000, 3)));
    list.push_back(MakePicture("photo", 4000, 3000, 8, PhotoIndices(4000, 3000, 256, 4)));
    return list;
  }();
  return pictures;
}

std::vector<std::uint8_t> GreyPalette(int b) {
  std::vector<std::uint8_t> rgb;
  const int count = 1 << b;
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / (count - 1));
    rgb.insert(rgb.end(), {v, v, v});
  }
  return rgb;
}

void Report(benchmark::State& state, const Picture& p, std::size_t bytes) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(p.w) * p.h * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void EncodeOurs(benchmark::State& state, const Picture& p) {
  const GifCodec::TLzwRasterHeader header{p.w, p.h, static_cast<std::uint16_t>(p.b)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    Platform::TMemoryStream stream;
    GifCodec::EncodeLzwData(stream, header, p.raster, {});
    bytes = static_cast<std::size_t>(stream.GetSize());
    benchmark::DoNotOptimize(stream.Memory());
  }
  Report(state, p, bytes);
}

int GiflibWrite(GifFileType* file, const GifByteType* data, int count) {
  auto* sink = static_cast<Bytes*>(file->UserData);
  sink->insert(sink->end(), data, data + count);
  return count;
}

void EncodeGiflib(benchmark::State& state, const Picture& p) {
  const std::vector<std::uint8_t> rgb = GreyPalette(p.b);
  std::vector<GifColorType> colors;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    colors.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  std::size_t bytes = 0;
  for (auto _ : state) {
    Bytes sink;
    int error = 0;
    GifFileType* file = EGifOpen(&sink, GiflibWrite, &error);
    bool ok = file != nullptr && EGifPutScreenDesc(file, p.w, p.h, p.b, 0, map) == GIF_OK &&
              EGifPutImageDesc(file, 0, 0, p.w, p.h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < p.h; ++y) {
      ok = EGifPutLine(file, const_cast<GifPixelType*>(p.indices.data() + static_cast<std::size_t>(y) * p.w), p.w) ==
           GIF_OK;
    }
    if (file == nullptr || EGifCloseFile(file, &error) != GIF_OK || !ok) {
      state.SkipWithError("giflib failed");
      break;
    }
    bytes = sink.size();
    benchmark::DoNotOptimize(sink.data());
  }
  GifFreeMapObject(map);
  Report(state, p, bytes);
}

int CgifWrite(void* context, const std::uint8_t* data, const std::size_t count) {
  auto* sink = static_cast<Bytes*>(context);
  sink->insert(sink->end(), data, data + count);
  return 0;
}

void EncodeCgif(benchmark::State& state, const Picture& p) {
  std::vector<std::uint8_t> rgb = GreyPalette(p.b);
  std::size_t bytes = 0;
  for (auto _ : state) {
    Bytes sink;
    CGIF_Config config{};
    config.pGlobalPalette = rgb.data();
    config.width = static_cast<std::uint16_t>(p.w);
    config.height = static_cast<std::uint16_t>(p.h);
    config.numGlobalPaletteEntries = static_cast<std::uint16_t>(1 << p.b);
    config.pWriteFn = CgifWrite;
    config.pContext = &sink;
    CGIF* gif = cgif_newgif(&config);
    CGIF_FrameConfig frame{};
    frame.pImageData = const_cast<std::uint8_t*>(p.indices.data());
    const bool added = gif != nullptr && cgif_addframe(gif, &frame) == CGIF_OK;
    if (gif == nullptr || cgif_close(gif) != CGIF_OK || !added) {
      state.SkipWithError("cgif failed");
      break;
    }
    bytes = sink.size();
    benchmark::DoNotOptimize(sink.data());
  }
  Report(state, p, bytes);
}

const char* const Encoders[] = {"ours", "giflib", "cgif"};

// Prints the runs as usual and keeps each one's time for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min")) {
        continue;
      }
      std::string name = run.run_name.function_name; // EncodeLzw/<picture>/<encoder>
      const auto slash = name.rfind('/');
      Result& r = results_[name.substr(name.find('/') + 1, slash - name.find('/') - 1)][name.substr(slash + 1)];
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      r.seconds = r.seconds == 0 ? seconds : std::min(r.seconds, seconds);
      const auto bytes = run.counters.find("bytes");
      r.bytes = bytes == run.counters.end() ? 0 : bytes->second.value;
    }
  }

  void PrintSummary() const {
    std::printf("\n%-22s %10s %10s %10s %11s %11s %10s %10s %10s\n", "picture", "ours MP/s", "giflib", "cgif",
                "ours/cgif", "giflib/cgif", "ours B", "giflib B", "cgif B");
    for (const Picture& p : Pictures()) {
      const auto found = results_.find(p.name);
      if (found == results_.end()) {
        continue;
      }
      const auto speed = [&](const char* encoder) {
        const auto r = found->second.find(encoder);
        return r == found->second.end() || r->second.seconds <= 0 ? 0.0
                                                                  : static_cast<double>(p.w) * p.h / 1e6 / r->second.seconds;
      };
      const auto size = [&](const char* encoder) {
        const auto r = found->second.find(encoder);
        return r == found->second.end() ? 0.0 : r->second.bytes;
      };
      const double cgif = speed("cgif");
      std::printf("%-22s %10.1f %10.1f %10.1f %11.2f %11.2f %10.0f %10.0f %10.0f\n", p.name.c_str(), speed("ours"),
                  speed("giflib"), cgif, cgif > 0 ? speed("ours") / cgif : 0.0, cgif > 0 ? speed("giflib") / cgif : 0.0,
                  size("ours"), size("giflib"), size("cgif"));
    }
  }

private:
  struct Result {
    double seconds = 0;
    double bytes = 0;
  };
  std::map<std::string, std::map<std::string, Result>> results_;
};

} // namespace

int main(int argc, char** argv) {
  for (const Picture& p : Pictures()) {
    for (const char* encoder : Encoders) {
      const std::string name = "EncodeLzw/" + p.name + "/" + encoder;
      const std::string which = encoder;
      benchmark::RegisterBenchmark(name.c_str(), [&p, which](benchmark::State& state) {
        if (which == "ours") {
          EncodeOurs(state, p);
        } else if (which == "giflib") {
          EncodeGiflib(state, p);
        } else {
          EncodeCgif(state, p);
        }
      })
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
