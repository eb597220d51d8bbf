/*
 * Writes one frame of a GIF as a BMP file. DecodeCommand reads its arguments in a single pass and
 * checks them before it touches a file. It then loads the whole input into memory, has the codec
 * parse it, and passes the chosen frame through a second memory stream to the output path.
 */
#include <exception>
#include <iostream>

#include "Commands.h"
#include "OutputFile.h"
#include "gif/GifCodec.h"
#include "platform/Streams.h"

namespace giftool {

namespace {

constexpr const char* DecodeUsage =
    "usage: giftool decode FILE -o OUT.bmp [--frame N]\n"
    "  Writes one frame (default 0) as a BMP file with its colour table.\n";

bool ParseIndex(const std::string& s, int& out) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  if (s.empty() || s.size() > 9) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Only s is folded to lower case, so suffix must be given in lower case: "A.BMP" matches ".bmp".
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

} // namespace

int DecodeCommand(const Args& args) {
  std::string input, output;
  int frame = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << DecodeUsage;
      return 0;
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
  if (!EndsWithNoCase(output, ".bmp")) return UsageError("decode: the output must be a .bmp file", DecodeUsage);

  try {
    Platform::TMemoryStream data;
    data.LoadFromFile(input);
    GifCodec::TGIFImage image;
    image.ReadStream(data.GetSize(), data, false);
    // Frames count from 0, so a file of 3 has 0 to 2. ParseIndex takes no sign, which makes a
    // lower bound needless.
    if (frame >= image.GetCount()) {
      ReportError(input, "no frame " + std::to_string(frame) + " (the file has " + std::to_string(image.GetCount()) + ")");
      return 1;
    }
    // Built in memory first, so a conversion that throws does so before the output is written.
    Platform::TMemoryStream bmp;
    image.GetFrame(frame).SaveToBitmapStream(bmp);
    WriteFileAtomically(output, bmp.Bytes());
  } catch (const std::exception& e) {
    ReportError(input, e.what());
    return 1;
  }
  return 0;
}

} // namespace giftool
