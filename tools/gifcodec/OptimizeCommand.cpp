// gifcodec optimize: an animation written again in fewer bytes, checked to show the same before
// it is written.

#include <cstdint>
#include <exception>
#include <iostream>
#include <span>
#include <string>

#include "Commands.h"
#include "OptimizeCommand.h"
#include "InputFile.h"
#include "Limits.h"
#include "OneFileCommand.h"
#include "OutputFile.h"
#include "Threads.h"
#include "gif/GifCodec.h"
#include "gif/GifOptimizer.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

constexpr const char* OptimizeUsage =
    "usage: gifcodec optimize IN.gif -o OUT.gif [-O1|-O2|-O3] [--no-verify] [--threads N]\n"
    "  Writes the animation again in fewer bytes, showing the same frames for the same time.\n"
    "  -O1  frames cropped to what changed, identical frames merged, shared colour tables\n"
    "  -O2  also transparency where pixels stay, and disposals chosen (the default)\n"
    "  -O3  also each pixel that stays chosen as the compression goes; slower\n"
    "  --no-verify  skip the check that the result shows what the input shows\n"
    "  The input is written unchanged when the result would be no smaller.\n";

// Kept in an object that lives as long as the process, because OptimizeHelp hands out a pointer
// into it.
const std::string OptimizeHelpText = std::string(OptimizeUsage) + ThreadsUsage + LimitsUsage;
const char* OptimizeHelp() { return OptimizeHelpText.c_str(); }

} // namespace

// Reads the input whole, decodes it, optimizes into memory, and only then picks what to write: the
// input's own bytes, the unverified result, or the result after WriteIfSame. Returns 0 on success
// or after --help, 1 when the work fails, and the parser's status for a usage error.
int OptimizeCommand(const Args& args) {
  GifCodec::TOptimizeLevel level = GifCodec::olNormal;
  bool verify = true;
  OneFileLine line;
  const int parsed = ParseOneFileLine(args, "optimize", OptimizeHelp(), "a file", "OUT.gif", [&](const std::string& a) {
    if (a == "-O1" || a == "-O2" || a == "-O3") {
      // The digit becomes the enum value, '3' - '0' giving 3, so the enumerators have to keep the
      // numbers of the options.
      level = static_cast<GifCodec::TOptimizeLevel>(a[2] - '0');
    } else if (a == "--no-verify") {
      verify = false;
    } else {
      // Tells the parser that the option is unknown, which ends in a usage error.
      return false;
    }
    return true;
  }, line);
  if (parsed >= 0) return parsed;
  const std::string &input = line.input, &output = line.output;
  const Limits& limits = line.limits;

  // Set before decoding, as the raster limit governs the buffers the decoder sizes.
  limits.ApplyToProcess();
  ApplyThreads(line.threads); // the compositors that compare the frames decode ahead
  const std::string name = InputName(input);
  try {
    // Has to stay alive to the end of the block: the stream is built on it, and it is written as
    // it stands when optimizing gains nothing.
    const std::vector<std::uint8_t> bytes = ReadInput(input, limits.maxMemory);
    Platform::TReadOnlyMemoryStream data(bytes);
    GifCodec::TGIFImage image;
    limits.Apply(image);
    image.ReadStream(data.GetSize(), data, false);
    GifCodec::TGIFOptimizer optimizer(image);
    optimizer.SetLevel(level);
    Platform::TMemoryStream optimized;
    optimizer.SaveToStream(optimized);
    // Already smaller than what we make of it: the file itself shows what it shows.
    if (optimized.GetSize() >= data.GetSize()) {
      WriteOutput(output, bytes);
      return 0;
    }
    if (!verify) {
      WriteOutput(output, optimized.Bytes());
      return 0;
    }
    // Checks and writes in one call; an empty string means the output has been written.
    if (const std::string failure = WriteIfSame(image, optimized.Bytes(), output); !failure.empty()) {
      ReportError(name, failure);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    // Reading, decoding, optimizing and writing errors all end here, reported under the input's
    // name.
    ReportError(name, e.what());
    return 1;
  }
}

} // namespace gifcodec_tool
