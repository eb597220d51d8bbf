// How close gifcodec's reductions of true colour come to the picture, beside ImageMagick's
// -colors 256, in one run: a photo-like and a slide-like picture, each written as PNG, made into
// a GIF by both programs, and read back by giflib. The summary gives the size of each file, its
// PSNR against the picture (all three channels) and the wall time of the run.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "support/Giflib.h"
#include "support/TestPictures.h"

namespace {

namespace fs = std::filesystem;
using test::Picture24;

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb; // rows top first
};

// The first frame through giflib, on its screen; nothing when giflib cannot read the file.
Decoded DecodeGif(const std::string& path) {
  Decoded d;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<test::GiflibFrame> frames;
  try {
    frames = test::GiflibDecode(file);
  } catch (const std::runtime_error&) {
    return d;
  }
  if (frames.empty()) return d;
  const test::GiflibFrame& f = frames.front();
  d.width = f.width;
  d.height = f.height;
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.width) * d.height; ++i) {
    const int idx = f.pixels[i];
    const test::Rgb c = idx < static_cast<int>(f.colors.size()) ? f.colors[static_cast<std::size_t>(idx)] : test::Rgb{};
    d.rgb[i * 3] = c.r;
    d.rgb[i * 3 + 1] = c.g;
    d.rgb[i * 3 + 2] = c.b;
  }
  return d;
}

double Psnr(const Picture24& p, const Decoded& d) {
  if (d.width != p.Width || d.height != p.Height) return 0;
  double sum = 0;
  for (std::int32_t y = 0; y < p.Height; ++y)
    for (std::int32_t x = 0; x < p.Width; ++x) {
      const test::Rgb24 c = p.Get(x, p.Height - 1 - y); // rows bottom-up
      const std::uint8_t* q = d.rgb.data() + (static_cast<std::size_t>(y) * d.width + x) * 3;
      sum += std::pow(c.R - q[0], 2) + std::pow(c.G - q[1], 2) + std::pow(c.B - q[2], 2);
    }
  const double mse = sum / (3.0 * p.Width * p.Height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string ImageMagick() {
  for (const char* c : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (fs::exists(c)) return c;
  return "convert";
}

} // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("velmora-dither-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const struct {
    const char* name;
    Picture24 picture;
  } subjects[] = {
      {"photo 800x600", test::PhotoPicture(800, 600, 1)},
      {"slide 800x600", test::SlidePicture(800, 600, 1)},
  };
  const struct {
    const char* name;
    std::string command; // IN and OUT are replaced
  } programs[] = {
      {"gifcodec best + floyd-steinberg", std::string(GIFCODEC_PATH) + " encode IN -o OUT --method best --dither floyd-steinberg"},
      {"gifcodec best", std::string(GIFCODEC_PATH) + " encode IN -o OUT --method best"},
      {"gifcodec histogram (default)", std::string(GIFCODEC_PATH) + " encode IN -o OUT"},
      {"ImageMagick -colors 256", ImageMagick() + " IN -colors 256 OUT"},
      {"ImageMagick -dither FloydSteinberg", ImageMagick() + " IN -dither FloydSteinberg -colors 256 OUT"},
  };
  std::printf("%-16s %-36s %10s %9s %9s\n", "picture", "program", "bytes", "PSNR dB", "ms");
  for (const auto& s : subjects) {
    const Picture24& p = s.picture;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(p.Width) * p.Height * 4);
    for (std::int32_t y = 0; y < p.Height; ++y)
      for (std::int32_t x = 0; x < p.Width; ++x) {
        const test::Rgb24 c = p.Get(x, p.Height - 1 - y);
        std::uint8_t* q = rgba.data() + (static_cast<std::size_t>(y) * p.Width + x) * 4;
        q[0] = c.R, q[1] = c.G, q[2] = c.B, q[3] = 255;
      }
    const std::string in = (dir / "in.png").string();
    const std::vector<std::uint8_t> png = gifcodec_tool::EncodePng(p.Width, p.Height, rgba);
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    for (const auto& prog : programs) {
      const std::string out = (dir / "out.gif").string();
      fs::remove(out);
      std::string cmd = prog.command;
      cmd.replace(cmd.find("IN"), 2, in);
      cmd.replace(cmd.find("OUT"), 3, out);
      const auto start = std::chrono::steady_clock::now();
      const int status = std::system((cmd + " 2>/dev/null").c_str());
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (status != 0 || !fs::exists(out)) {
        std::printf("%-16s %-36s %10s\n", s.name, prog.name, "failed");
        continue;
      }
      std::printf("%-16s %-36s %10lld %9.2f %9.1f\n", s.name, prog.name, static_cast<long long>(fs::file_size(out)),
                  Psnr(p, DecodeGif(out)), ms);
    }
  }
  fs::remove_all(dir);
  return 0;
}
