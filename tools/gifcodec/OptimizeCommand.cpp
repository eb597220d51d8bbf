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

const std::string OptimizeHelpText = std::string(OptimizeUsage) + ThreadsUsage + LimitsUsage;
const char* OptimizeHelp() { return OptimizeHelpText.c_str(); }

} // namespace

int OptimizeCommand(const Args& args) {
  std::string input, output;
  GifCodec::TOptimizeLevel level = GifCodec::olNormal;
  bool verify = true;
  bool optionsDone = false;
  Limits limits;
  int threads = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string limitError;
    if (!optionsDone && (limits.Parse(args, i, limitError) || ParseThreads(args, i, threads, limitError))) {
      if (!limitError.empty()) return UsageError("optimize: " + limitError, OptimizeHelp());
      continue;
    }
    if (!optionsDone && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsDone = true;
      } else if (a == "--help" || a == "-h") {
        std::cout << OptimizeHelp();
        return 0;
      } else if (a == "-o") {
        if (i + 1 >= args.size()) return UsageError("optimize: -o needs a file", OptimizeHelp());
        output = args[++i];
      } else if (a == "-O1" || a == "-O2" || a == "-O3") {
        level = static_cast<GifCodec::TOptimizeLevel>(a[2] - '0');
      } else if (a == "--no-verify") {
        verify = false;
      } else {
        return UsageError("optimize: unknown option " + a, OptimizeHelp());
      }
      continue;
    }
    if (!input.empty()) return UsageError("optimize: only one input file", OptimizeHelp());
    input = a;
  }
  if (input.empty()) return UsageError("optimize: no input file", OptimizeHelp());
  if (output.empty()) return UsageError("optimize: no output file (-o OUT.gif)", OptimizeHelp());

  limits.ApplyToProcess();
  ApplyThreads(threads); // the compositors that compare the frames decode ahead
  const std::string name = InputName(input);
  try {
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
    if (const std::string failure = WriteIfSame(image, optimized.Bytes(), output); !failure.empty()) {
      ReportError(name, failure);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    ReportError(name, e.what());
    return 1;
  }
}

} // namespace gifcodec_tool
