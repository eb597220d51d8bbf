#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>
#include <iostream>

#include "Commands.h"
#include "FrameBitmap.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "ScreenFiles.h"
#include "gif/GifCodec.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

constexpr const char* DecodeUsage =
    "usage: gifcodec decode FILE -o OUT.bmp|OUT.png [--frame N] [--coalesce]\n"
    "  Writes one frame (default 0) as a BMP file with its colour table, or as a PNG file\n"
    "  with the frame's transparent colour as alpha.\n"
    "  --coalesce  the whole screen as it shows after the frame, composited\n";

bool ParseIndex(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The frame's BMP image as RGBA rows, top first; pixels of the transparent colour get alpha 0,
// as they are left undrawn when the frame is drawn transparent.
std::vector<std::uint8_t> BmpToRgba(const FrameBitmap& f, Platform::TColor transparent) {
  const bool keyed = transparent != Platform::clNone;
  const Platform::TColor key = keyed ? Platform::ColorToRGB(transparent) : 0;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(f.width) * f.height * 4);
  std::uint8_t* out = rgba.data();
  for (std::int32_t y = 0; y < f.height; ++y) {
    const std::uint8_t* row = f.Row(y);
    for (std::int32_t x = 0; x < f.width; ++x, out += 4) {
      const std::uint8_t* q = f.colorTable + PackedIndex(row, x, f.bits) * 4;
      out[0] = q[2];
      out[1] = q[1];
      out[2] = q[0];
      out[3] = keyed && Platform::RGB(q[2], q[1], q[0]) == key ? 0 : 255;
    }
  }
  return rgba;
}

// The screen after the frame; a frame on the way that fails is reported, and the screen it
// leaves as it was is written all the same.
int WriteScreen(const GifCodec::TGIFImage& image, int frame, const std::string& input, const std::string& output, bool png) {
  int status = 0;
  std::vector<std::uint8_t> picture;
  ShowScreens(
      image, frame,
      [&](std::int32_t k, std::int32_t w, std::int32_t h, std::span<const std::uint8_t> rgba) {
        if (k == frame) picture = ScreenPicture(w, h, rgba, png);
      },
      [&](std::int32_t k, const std::string& why) {
        ReportError(input, "frame " + std::to_string(k) + ": " + why + " (the screen shows the frames before it)");
        status = 1;
      });
  WriteFileAtomically(output, picture);
  return status;
}

} // namespace

int DecodeCommand(const Args& args) {
  std::string input, output;
  int frame = 0;
  bool optionsDone = false, coalesce = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
      continue;
    }
    if (optionsDone) {
      if (!input.empty()) return UsageError("decode: only one input file", DecodeUsage);
      input = a;
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::cout << DecodeUsage;
      return 0;
    }
    if (a == "--coalesce") {
      coalesce = true;
      continue;
    }
    if (a == "-o" || a == "--frame") {
      if (i + 1 >= args.size()) return UsageError("decode: " + a + " needs a value", DecodeUsage);
      const std::string& v = args[++i];
      if (a == "-o") output = v;
      else if (!ParseIndex(v, frame)) return UsageError("decode: bad frame number " + v, DecodeUsage);
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("decode: unknown option " + a, DecodeUsage);
    } else if (input.empty()) {
      input = a;
    } else {
      return UsageError("decode: only one input file", DecodeUsage);
    }
  }
  if (input.empty()) return UsageError("decode: no input file", DecodeUsage);
  if (output.empty()) return UsageError("decode: no output file (-o OUT.bmp)", DecodeUsage);
  const bool png = EndsWithNoCase(output, ".png");
  if (!png && !EndsWithNoCase(output, ".bmp"))
    return UsageError("decode: the output must be a .bmp or .png file", DecodeUsage);

  try {
    Platform::TMemoryStream data;
    data.LoadFromFile(input);
    GifCodec::TGIFImage image;
    image.ReadStream(data.GetSize(), data, false);
    if (frame >= image.GetCount()) {
      ReportError(input, "no frame " + std::to_string(frame) + " (the file has " + std::to_string(image.GetCount()) + ")");
      return 1;
    }
    if (coalesce) return WriteScreen(image, frame, input, output, png);
    GifCodec::TGIFFrame& f = image.GetFrame(frame);
    Platform::TMemoryStream bmp;
    f.SaveToBitmapStream(bmp);
    if (png) {
      const FrameBitmap pixels = ParseFrameBitmap(bmp.Bytes());
      WriteFileAtomically(output, EncodePng(pixels.width, pixels.height, BmpToRgba(pixels, f.GetTransparentColor())));
    } else {
      WriteFileAtomically(output, bmp.Bytes());
    }
  } catch (const std::exception& e) {
    ReportError(input, e.what());
    return 1;
  }
  return 0;
}

} // namespace gifcodec_tool
