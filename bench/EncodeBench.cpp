// LZW encoding side by side: our encoder on packed rasters, giflib (EGifPutLine) and cgif on the
// same pictures as one index byte per pixel, all writing to memory. The peers write a whole GIF
// file around the LZW data; the bytes compared are those of the data alone (code size byte,
// sub-blocks and terminator), as ours writes them.
// The pictures: icons, slides and photographs at 8, 4 and 1 bits, larger slides and photographs
// at 8 bits, the shipped slides as their indices, and the classes of the shared pictures: a
// colour photograph, slide and photograph written interlaced, two-colour text, a 16-colour chart
// and noise. The summary gives each encoder's speed as a ratio to cgif's, from the fastest of the
// interleaved repetitions, and the verdict against the target: ours at least 1.5 times cgif's
// speed on every class. With --hashes [part of a class's name] it prints a hash of our output for every picture
// (of the classes so named) instead.

#include <cgif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/internal/BmpLayout.h"
#include "gif/internal/LzwEncoder.h"
#include "platform/Streams.h"

namespace {

using Bench::Bytes;

constexpr double Target = 1.5;
constexpr double SizeMargin = 0.003; // ours may write this much more than cgif

struct Picture {
  std::string name; // class and depth, e.g. "slide800x600 8bit"
  int w = 0;
  int h = 0;
  int b = 8;
  Bytes indices; // top row first, one byte per pixel: the peers' input
  Bytes raster;  // packed, bottom-up: ours
  bool interlaced = false; // rows written in the four passes' order
};

// Pictures. Slides: the benchmarks' slide (BenchSupport.h). Photos: a smooth random field,
// dithered to the palette's levels.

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
  const auto stride = static_cast<std::size_t>(Platform::RowStride(w, b));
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
  Picture p{kind + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(b) + "bit", w, h, b,
            std::move(indices), {}};
  p.raster = Pack(p.indices, w, h, b);
  return p;
}

// A class: one picture, or all the shipped slides encoded one after another.
struct Subject {
  std::string name;
  std::vector<Picture> pictures;
  double megapixels = 0; // per iteration
};

const std::vector<Subject>& Subjects() {
  static const std::vector<Subject> subjects = [] {
    std::vector<Subject> list;
    const auto add = [&](Picture p) {
      const double megapixels = static_cast<double>(p.w) * p.h / 1e6;
      std::string name = p.name;
      list.push_back({std::move(name), {std::move(p)}, megapixels});
    };
    const Bytes slide = Bench::SlideIndices(800, 600, 8, 1);
    const Bytes icon = IconIndices(32);
    for (int b : {8, 4, 1}) {
      add(MakePicture("icon", 32, 32, b, b == 8 ? icon : Reduce(icon, b)));
      add(MakePicture("slide", 800, 600, b, b == 8 ? slide : Reduce(slide, b)));
      add(MakePicture("photo", 800, 600, b, PhotoIndices(800, 600, 1 << b, 2)));
    }
    add(MakePicture("slide", 1920, 1080, 8, Bench::SlideIndices(1920, 1080, 8, 5)));
    add(MakePicture("photo", 1920, 1080, 8, PhotoIndices(1920, 1080, 256, 6)));
    add(MakePicture("slide", 4000, 3000, 8, Bench::SlideIndices(4000, 3000, 8, 3)));
    add(MakePicture("photo", 4000, 3000, 8, PhotoIndices(4000, 3000, 256, 4)));
    // The classes of the shared pictures, as the decode benchmark reads them: a colour photograph
    // dithered to a cube, two-colour text, a 16-colour chart, noise, and slide and photograph
    // written interlaced.
    const auto shared = [&](const Bench::TPicture& p) {
      Picture q = MakePicture("", p.width, p.height, p.colorBits, p.indices);
      q.name = p.name + " " + std::to_string(p.colorBits) + "bit";
      q.interlaced = p.interlaced;
      add(std::move(q));
    };
    shared(Bench::Photo(800, 600, false, 7));
    shared(Bench::Photo(1920, 1080, false, 8));
    shared(Bench::Slide(800, 600, 8, true, 1));
    shared(Bench::Photo(800, 600, true, 7));
    shared(Bench::Text(800, 600, 9));
    shared(Bench::Text(1920, 1080, 10));
    shared(Bench::Chart(800, 600, 11));
    shared(Bench::Chart(1920, 1080, 12));
    shared(Bench::Noise(800, 600, 13));
    Subject shipped;
    for (const Bench::TSlideFile& file : Bench::ShippedSlides()) {
      const Bench::TPicture read = Bench::ReadGif("slide " + std::to_string(file.number), file.file);
      // The indices as an 8-bit bitmap holds them, whatever the colour table's size.
      Picture p{read.name, read.width, read.height, 8, read.indices, {}};
      p.raster = Pack(p.indices, p.w, p.h, 8);
      shipped.megapixels += static_cast<double>(p.w) * p.h / 1e6;
      shipped.pictures.push_back(std::move(p));
    }
    if (!shipped.pictures.empty()) {
      shipped.name = "shipped slides (" + std::to_string(shipped.pictures.size()) + ") 8bit";
      list.insert(list.begin(), std::move(shipped));
    }
    return list;
  }();
  return subjects;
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

// The length of the first image's data in a GIF file (its code size byte, sub-blocks and
// terminator), 0 when the file is not as expected.
std::size_t DataBytes(const Bytes& gif) {
  std::size_t at = 13;
  if (gif.size() < at) return 0;
  if (gif[10] & 0x80) at += 3u << ((gif[10] & 7) + 1);
  const auto skipBlocks = [&] {
    while (at < gif.size() && gif[at] != 0) at += gif[at] + 1u;
    ++at;
  };
  while (at < gif.size()) {
    if (gif[at] == 0x21) {
      at += 2;
      skipBlocks();
    } else if (gif[at] == 0x2C && at + 10 <= gif.size()) {
      const std::uint8_t flags = gif[at + 9];
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      const std::size_t start = at++;
      skipBlocks();
      return at <= gif.size() ? at - start : 0;
    } else {
      return 0;
    }
  }
  return 0;
}

// Bytes written for the subject's pictures, kept for the summary.
using Sizes = std::map<std::string, std::map<std::string, double>>;
Sizes& WrittenBytes() {
  static Sizes sizes;
  return sizes;
}

void Report(benchmark::State& state, const Subject& s, const char* encoder, std::size_t bytes) {
  state.counters["MP/s"] = benchmark::Counter(s.megapixels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
  WrittenBytes()[s.name][encoder] = static_cast<double>(bytes);
}

void EncodeOurs(benchmark::State& state, const Subject& s) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Picture& p : s.pictures) {
      const GifCodec::TLzwRasterHeader header{p.w, p.h, static_cast<std::uint16_t>(p.b), p.interlaced};
      Platform::TMemoryStream stream;
      GifCodec::EncodeLzwData(stream, header, p.raster, {});
      bytes += static_cast<std::size_t>(stream.GetSize());
      benchmark::DoNotOptimize(stream.Memory());
    }
  }
  Report(state, s, "ours", bytes);
}

void EncodeGiflib(benchmark::State& state, const Subject& s) {
  const int b = s.pictures.front().b;
  const std::vector<std::uint8_t> rgb = GreyPalette(b);
  std::vector<GifColorType> colors;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    colors.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Picture& p : s.pictures) {
      Bytes sink;
      int error = 0;
      test::GiflibEncoder file(EGifOpen(&sink, test::GiflibWriteMemory, &error));
      bool ok = file != nullptr && EGifPutScreenDesc(file.get(), p.w, p.h, p.b, 0, map) == GIF_OK &&
                EGifPutImageDesc(file.get(), 0, 0, p.w, p.h, p.interlaced, nullptr) == GIF_OK;
      // Interlaced, giflib takes the rows in the order they are written.
      static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; ok && pass < (p.interlaced ? 4 : 1); ++pass) {
        for (int y = p.interlaced ? start[pass] : 0; ok && y < p.h; y += p.interlaced ? step[pass] : 1) {
          ok = EGifPutLine(file.get(), const_cast<GifPixelType*>(p.indices.data() + static_cast<std::size_t>(y) * p.w),
                           p.w) == GIF_OK;
        }
      }
      if (!ok || EGifCloseFile(file.release(), &error) != GIF_OK) {
        state.SkipWithError("giflib failed");
        GifFreeMapObject(map);
        return;
      }
      bytes += DataBytes(sink);
      benchmark::DoNotOptimize(sink.data());
    }
  }
  GifFreeMapObject(map);
  Report(state, s, "giflib", bytes);
}

int CgifWrite(void* context, const std::uint8_t* data, const std::size_t count) {
  auto* sink = static_cast<Bytes*>(context);
  sink->insert(sink->end(), data, data + count);
  return 0;
}

void EncodeCgif(benchmark::State& state, const Subject& s) {
  std::vector<std::uint8_t> rgb = GreyPalette(s.pictures.front().b);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Picture& p : s.pictures) {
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
      frame.attrFlags = p.interlaced ? CGIF_FRAME_ATTR_INTERLACED : 0;
      const bool added = gif != nullptr && cgif_addframe(gif, &frame) == CGIF_OK;
      if (gif == nullptr || cgif_close(gif) != CGIF_OK || !added) {
        state.SkipWithError("cgif failed");
        return;
      }
      bytes += DataBytes(sink);
      benchmark::DoNotOptimize(sink.data());
    }
  }
  Report(state, s, "cgif", bytes);
}

struct Encoder {
  const char* name;
  void (*run)(benchmark::State&, const Subject&);
};
constexpr Encoder Encoders[] = {{"ours", EncodeOurs}, {"giflib", EncodeGiflib}, {"cgif", EncodeCgif}};

// FNV-1a 64 of our encoding of every picture, one line each, for telling whether a change to the
// encoder kept its output byte for byte.
void PrintHashes(const std::string& only) {
  for (const Subject& s : Subjects()) {
    if (s.name.find(only) == std::string::npos) {
      continue;
    }
    for (const Picture& p : s.pictures) {
      const GifCodec::TLzwRasterHeader header{p.w, p.h, static_cast<std::uint16_t>(p.b), p.interlaced};
      Platform::TMemoryStream stream;
      GifCodec::EncodeLzwData(stream, header, p.raster, {});
      const auto* data = static_cast<const std::uint8_t*>(stream.Memory());
      std::uint64_t hash = 14695981039346656037u;
      for (std::int64_t i = 0; i < stream.GetSize(); ++i) {
        hash = (hash ^ data[i]) * 1099511628211u;
      }
      std::printf("%016llx %10lld  %s / %s\n", static_cast<unsigned long long>(hash),
                  static_cast<long long>(stream.GetSize()), s.name.c_str(), p.name.c_str());
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--hashes") {
    PrintHashes(argc == 3 ? argv[2] : "");
    return 0;
  }
  for (const Subject& s : Subjects()) {
    for (const Encoder& e : Encoders) {
      auto* b = benchmark::RegisterBenchmark((s.name + "/" + e.name).c_str(),
                                             [&s, e](benchmark::State& state) { e.run(state, s); });
      Bench::WithFastest(b)->Unit(benchmark::kMicrosecond);
    }
  }
  // More repetitions than the shared default, each shorter: a class's fastest run is then seldom
  // one that the machine's other work slowed. Flags on the command line still win.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=12";
  char minTime[] = "--benchmark_min_time=0.1";
  args.insert(args.begin() + 1, {repetitions, minTime});
  Bench::TFastestReporter reporter;
  return Bench::RunAll(static_cast<int>(args.size()), args.data(), reporter, [&] {
    std::printf("LZW encoding, megapixels per second (fastest of the repetitions), ratios to cgif and bytes written;\n"
                "the verdict: at least %.1fx cgif's speed and at most %.1f %% more bytes than cgif\n",
                Target, SizeMargin * 100);
    std::printf("%-28s %9s %9s %9s %10s %12s %9s %10s %10s %10s %11s  %s\n", "picture", "ours", "giflib", "cgif",
                "ours/cgif", "giflib/cgif", "target", "ours B", "giflib B", "cgif B", "ours-cgif B", "verdict");
    for (const Subject& s : Subjects()) {
      const auto speed = [&](const char* who) {
        const double t = reporter.Seconds(s.name, who);
        return t > 0 ? s.megapixels / t : 0.0;
      };
      if (speed("ours") == 0 || speed("cgif") == 0) {
        continue;
      }
      const auto size = [&](const char* who) { return WrittenBytes()[s.name][who]; };
      const double ours = reporter.Ratio(s.name, "ours", "cgif");
      const double larger = size("cgif") > 0 ? size("ours") / size("cgif") - 1 : 0;
      std::printf("%-28s %9.1f %9.1f %9.1f %9.2fx %11.2fx %8.1fx %10.0f %10.0f %10.0f %+10.2f%%  %s\n", s.name.c_str(),
                  speed("ours"), speed("giflib"), speed("cgif"), ours, reporter.Ratio(s.name, "giflib", "cgif"), Target,
                  size("ours"), size("giflib"), size("cgif"), larger * 100,
                  Bench::Verdict(ours >= Target && larger <= SizeMargin));
    }
  });
}
