// gifcodec explode: every frame of a GIF as a picture file of its own.

#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "Commands.h"
#include "FramePattern.h"
#include "InputFile.h"
#include "Limits.h"
#include "OneFileCommand.h"
#include "Threads.h"
#include "gif/GifFrameDecoder.h"
#include "OutputFile.h"
#include "ScreenFiles.h"
#include "gif/GifCodec.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

// Splits one GIF into numbered picture files. The command line and the name pattern are checked
// before any input is read; then the whole file is parsed and its frames go out in order, either
// decoded one by one or composited into full screens. A frame that fails to decode alone costs
// only its own file, while any other exception ends the run with status 1.
constexpr const char* ExplodeUsage =
    "usage: gifcodec explode IN.gif -o PATTERN [--coalesce] [--threads N]\n"
    "  Writes each frame as a picture of its own, named by PATTERN with the frame number (from\n"
    "  0) for %d, or for %03d in three digits and so on; %% stands for %. The name's end,\n"
    "  .png or .bmp, chooses the format, as decode does.\n"
    "  --coalesce  the whole screen as it shows after each frame, composited\n";
const std::string ExplodeHelpText = std::string(ExplodeUsage) + ThreadsUsage + LimitsUsage;
const char* ExplodeHelp() { return ExplodeHelpText.c_str(); }

} // namespace

int ExplodeCommand(const Args& args) {
  bool coalesce = false;
  OneFileLine line;
  // The callback returns false for an option it does not know, leaving it to the parser. A result
  // of 0 or more is the final exit status; a negative one means go on.
  const int parsed = ParseOneFileLine(args, "explode", ExplodeHelp(), "a pattern", "PATTERN", [&](const std::string& a) {
    if (a != "--coalesce") return false;
    coalesce = true;
    return true;
  }, line);
  if (parsed >= 0) return parsed;
  const std::string &input = line.input, &output = line.output;
  const Limits& limits = line.limits;
  const std::optional<FramePattern> pattern = ParseFramePattern(output);
  if (!pattern) return UsageError("explode: the pattern needs one %d or %0Nd for the frame number, and %% for a %", ExplodeHelp());
  // Only the text after the number decides the format: "f%d.png" leaves ".png" here.
  const std::string kind = PictureKind(pattern->after);
  if (kind.empty()) return UsageError("explode: the pattern must end in .png or .bmp", ExplodeHelp());
  const bool png = kind == "png";

  limits.ApplyToProcess();
  ApplyThreads(line.threads);
  const std::string name = InputName(input);
  int status = 0;
  try {
    const std::vector<std::uint8_t> bytes = ReadInput(input, limits.maxMemory);
    Platform::TReadOnlyMemoryStream data(bytes);
    GifCodec::TGIFImage image;
    limits.Apply(image);
    image.ReadStream(data.GetSize(), data, false);
    if (image.GetCount() == 0) {
      ReportError(name, "no frames to write");
      return 1;
    }
    // Holds 0 to count - 1, so a position in this list is also the frame number.
    std::vector<std::int32_t> all(static_cast<std::size_t>(image.GetCount()));
    for (std::int32_t k = 0; k < image.GetCount(); ++k) all[static_cast<std::size_t>(k)] = k;
    if (coalesce) {
      status = WriteScreens(image, all, name, [&](int k) { return FrameFileName(*pattern, k); }, png);
    } else {
      // Next takes no index, so it must be called once per pass to stay in step with k.
      GifCodec::TGIFFrameDecoder decoder(image, all);
      for (std::int32_t k = 0; k < image.GetCount(); ++k) {
        std::vector<std::uint8_t> picture;
        try {
          Platform::TMemoryStream bmp;
          decoder.Next(bmp);
          picture = FramePicture(image.GetFrame(k), bmp, png);
        } catch (const std::exception& e) {
          // The number is skipped, not reused: if frame 1 of 3 fails, files 0 and 2 are still
          // written and the status is 1.
          ReportError(name, "frame " + std::to_string(k) + ": " + e.what());
          status = 1;
          continue;
        }
        // Outside the inner try, so a failed write stops the loop instead of repeating for each
        // later frame.
        WriteOutput(FrameFileName(*pattern, k), picture);
      }
    }
  } catch (const std::exception& e) {
    ReportError(name, e.what());
    return 1;
  }
  return status;
}

} // namespace gifcodec_tool
