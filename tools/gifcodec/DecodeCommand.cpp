#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>
#include <iostream>

#include "Commands.h"
#include "FrameBitmap.h"
#include "InputFile.h"
#include "Limits.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "gif/GifCodec.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

const std::string DecodeUsageText = std::string(
    "usage: gifcodec decode FILE -o OUT.bmp|OUT.png [--frame N] [--format F]\n"
    "  Writes one frame (default 0) as a BMP file with its colour table, or as a PNG file\n"
    "  with the frame's transparent colour as alpha. FILE and OUT may be - for standard\n"
    "  input and output.\n"
    "  --format F  bmp or png, whatever OUT ends with (needed for -o -)\n") + LimitsUsage;
const char* const DecodeUsage = DecodeUsageText.c_str();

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

} // namespace

int DecodeCommand(const Args& args) {
  std::string input, output, format;
  int frame = 0;
  bool optionsDone = false;
  Limits limits;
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
    std::string error;
    if (limits.Parse(args, i, error)) {
      if (!error.empty()) return UsageError("decode: " + error, DecodeUsage);
      continue;
    }
    if (a == "-o" || a == "--frame" || a == "--format") {
      if (i + 1 >= args.size()) return UsageError("decode: " + a + " needs a value", DecodeUsage);
      const std::string& v = args[++i];
      if (a == "-o") output = v;
      else if (a == "--format") format = v;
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
  if (!format.empty() && format != "bmp" && format != "png")
    return UsageError("decode: unknown format " + format + " (bmp or png)", DecodeUsage);
  const bool png = format.empty() ? EndsWithNoCase(output, ".png") : format == "png";
  if (format.empty() && !png && !EndsWithNoCase(output, ".bmp"))
    return UsageError("decode: the output must be a .bmp or .png file, or --format says which", DecodeUsage);
  limits.ApplyToProcess();

  const std::string name = InputName(input);
  try {
    const std::vector<std::uint8_t> bytes = ReadInput(input, limits.maxMemory);
    Platform::TReadOnlyMemoryStream data(bytes);
    GifCodec::TGIFImage image;
    limits.Apply(image);
    image.ReadStream(data.GetSize(), data, false);
    if (frame >= image.GetCount()) {
      ReportError(name, "no frame " + std::to_string(frame) + " (the file has " + std::to_string(image.GetCount()) + ")");
      return 1;
    }
    GifCodec::TGIFFrame& f = image.GetFrame(frame);
    Platform::TMemoryStream bmp;
    f.SaveToBitmapStream(bmp);
    if (png) {
      const FrameBitmap pixels = ParseFrameBitmap(bmp.Bytes());
      const std::int64_t rgbaBytes = std::int64_t{pixels.width} * pixels.height * 4;
      if (rgbaBytes > limits.maxMemory)
        throw std::runtime_error("frame " + std::to_string(frame) + " as PNG needs " + std::to_string(rgbaBytes) +
                                 " bytes, more than " + std::to_string(limits.maxMemory) + " (see --max-memory)");
      WriteOutput(output, EncodePng(pixels.width, pixels.height, BmpToRgba(pixels, f.GetTransparentColor())));
    } else {
      WriteOutput(output, bmp.Bytes());
    }
  } catch (const Platform::EImageTooLarge& e) {
    ReportError(name, WithLimitHint(e.what()));
    return 1;
  } catch (const std::exception& e) {
    ReportError(name, e.what());
    return 1;
  }
  return 0;
}

} // namespace gifcodec_tool
