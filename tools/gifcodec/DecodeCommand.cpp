/*
 * Writes chosen frames of a GIF as BMP or PNG. The arguments are parsed in one pass and then
 * checked against each other, so a usage error returns 2 before the input is read. The GIF is then
 * loaded into memory under the limits, and the frame list is resolved against its real frame
 * count. From there either composited screens are written in one call, or a single decoder steps
 * through the selection frame by frame. One bad frame among several is reported and the rest are
 * still written, with status 1 at the end.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>
#include <iostream>

#include "Commands.h"
#include "FrameBitmap.h"
#include "FrameList.h"
#include "FramePattern.h"
#include "InputFile.h"
#include "Limits.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "ScreenFiles.h"
#include "Threads.h"
#include "gif/GifFrameDecoder.h"
#include "gif/GifCodec.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

const std::string DecodeUsageText = std::string(
    "usage: gifcodec decode FILE -o OUT.bmp|OUT.png [--frame N] [--frames LIST] [--format F] [--coalesce] "
    "[--threads N]\n"
    "  Writes one frame (default 0) as a BMP file with its colour table, or as an 8-bit palette\n"
    "  PNG file with the frame's transparent colour as alpha 0 in the palette. FILE and OUT may\n"
    "  be - for standard input and output.\n"
    "  --frame N      the frame to write, from 0\n"
    "  --frames LIST  the frames to write, such as 0-3,7 or 5- (5 to the last); for more than\n"
    "                 one, OUT holds %d or %03d for the frame number, as in out-%03d.png\n"
    "  --format F     bmp or png, whatever OUT ends with (needed for -o -)\n"
    "  --coalesce     the whole screen as it shows after the frame, composited\n") + ThreadsUsage +
    LimitsUsage;
// Points into the string above, so it has to be defined after it; the string is const and lives as
// long as the program, which keeps the pointer valid.
const char* const DecodeUsage = DecodeUsageText.c_str();

// Takes digits only, so signs and spaces are refused. Nine digits at most keep the value at
// 999999999 or less, which fits a 32-bit int. On a bad character out is left half filled: "12x"
// returns false with 12 in it.
bool ParseIndex(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// The decoder's next frame, which is Frame.
void WriteFrame(GifCodec::TGIFImage& image, GifCodec::TGIFFrameDecoder& decoder, int frame, const std::string& output,
                bool png, const Limits& limits) {
  GifCodec::TGIFFrame& f = image.GetFrame(frame);
  Platform::TMemoryStream bmp;
  // Next takes no frame number, so this function must be called once for each selected frame, in
  // the order the decoder was given. The frame argument only picks the matching colour data and
  // the error text.
  decoder.Next(bmp);
  if (png) {
    const FrameBitmap pixels = ParseFrameBitmap(bmp.Bytes());
    // Widened before multiplying: 70000 x 70000 is 4900000000, which a 32-bit int cannot hold. The
    // PNG path needs one index byte per pixel, and that is held against the memory limit before
    // the picture is built.
    const std::int64_t indexBytes = std::int64_t{pixels.width} * pixels.height;
    if (indexBytes > limits.maxMemory)
      throw std::runtime_error("frame " + std::to_string(frame) + " as PNG needs " + std::to_string(indexBytes) +
                               " bytes, more than " + std::to_string(limits.maxMemory) + " (see --max-memory)");
    WriteOutput(output, FramePngOf(pixels, f.GetTransparentColor(), f.GetItem().colorTable.colorCount));
  } else {
    WriteOutput(output, bmp.Bytes());
  }
}

} // namespace

int DecodeCommand(const Args& args) {
  std::string input, output, format;
  int frame = 0;
  std::optional<FrameList> frames;
  // Kept apart from the number because frame 0 is also the default; without it "--frame 0 --frames
  // 1-2" could not be told from "--frames 1-2" alone.
  bool frameGiven = false;
  bool optionsDone = false, coalesce = false;
  Limits limits;
  int threads = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
      continue;
    }
    // After "--" every argument is a file name, even one that starts with a dash or a second "--".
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
    std::string error;
    // A true result means the argument was one of theirs, good or bad; only the error text tells
    // the two apart. False lets the argument go on to the options below.
    if (limits.Parse(args, i, error) || ParseThreads(args, i, threads, error)) {
      if (!error.empty()) return UsageError("decode: " + error, DecodeUsage);
      continue;
    }
    if (a == "-o" || a == "--frame" || a == "--frames" || a == "--format") {
      if (i + 1 >= args.size()) return UsageError("decode: " + a + " needs a value", DecodeUsage);
      // The value is taken whatever it looks like, which is what lets "-o -" name standard output.
      const std::string& v = args[++i];
      if (a == "-o") output = v;
      else if (a == "--format") format = v;
      else if (a == "--frames") {
        if (!(frames = FrameList::Parse(v, error))) return UsageError("decode: " + error, DecodeUsage);
      } else if (!ParseIndex(v, frame)) return UsageError("decode: bad frame number " + v, DecodeUsage);
      else frameGiven = true;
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
  // A given format wins over the ending of the output name, so "-o out.bmp --format png" writes
  // PNG data.
  const std::string kind = format.empty() ? PictureKind(output) : format;
  const bool png = kind == "png";
  if (kind.empty())
    return UsageError("decode: the output must be a .bmp or .png file, or --format says which", DecodeUsage);
  if (frames && frameGiven) return UsageError("decode: --frame and --frames together", DecodeUsage);
  if (!frames) frames = FrameList::One(frame);
  // A name with no field is no error: the fault stays out of the two cases refused below, pattern
  // is empty and the output name is used as it stands.
  PatternFault fault = PatternFault::noField;
  int fields = 0;
  const std::optional<FramePattern> pattern = ParseFramePattern(output, &fault, &fields);
  if (fault == PatternFault::badField)
    return UsageError("decode: bad pattern " + output + " (one %d or %03d for the frame number; %% for a percent sign)",
                      DecodeUsage);
  if (fault == PatternFault::fields)
    return UsageError("decode: bad pattern " + output + " (one field for the frame number, not " + std::to_string(fields) + ")",
                      DecodeUsage);
  // Judged from the list alone, since the number of frames in the GIF is not known yet.
  if (!frames->Single() && !pattern)
    return UsageError("decode: more than one frame needs %d or %03d in the output name, as in out-%03d.png", DecodeUsage);
  if (pattern && output == "-") return UsageError("decode: standard output holds one frame", DecodeUsage);
  limits.ApplyToProcess();
  ApplyThreads(threads);

  const std::string name = InputName(input);
  int status = 0;
  try {
    const std::vector<std::uint8_t> bytes = ReadInput(input, limits.maxMemory);
    Platform::TReadOnlyMemoryStream data(bytes);
    GifCodec::TGIFImage image;
    limits.Apply(image);
    image.ReadStream(data.GetSize(), data, false);
    std::vector<int> missing;
    const std::vector<int> selected = frames->Select(image.GetCount(), missing);
    // One frame number that does not exist fails the whole run before anything is written.
    if (!missing.empty()) {
      ReportError(name, MissingFrames(missing, image.GetCount()));
      return 1;
    }
    if (coalesce && !selected.empty()) {
      std::vector<int> ascending = selected;
      // Each screen builds on the frames before it, so they are put in ascending order, each once:
      // 5, 2, 5 becomes 2, 5. The sort has to come first because unique drops only neighbouring
      // repeats.
      std::sort(ascending.begin(), ascending.end());
      ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
      return WriteScreens(image, ascending, name, [&](int i) { return pattern ? FrameFileName(*pattern, i) : output; }, png);
    }
    // A frame that does not decode is said, and the others are written all the same.
    GifCodec::TGIFFrameDecoder decoder(image, selected);
    for (const int i : selected) {
      try {
        // An image that is too large ends the run instead of being skipped like other bad frames;
        // files written before it stay.
        WriteFrame(image, decoder, i, pattern ? FrameFileName(*pattern, i) : output, png, limits);
      } catch (const Platform::EImageTooLarge&) {
        throw;
      } catch (const std::exception& e) {
        // With a single frame the outer handler reports the error, without the "frame N" prefix,
        // and returns 1.
        if (selected.size() == 1) throw;
        ReportError(name, "frame " + std::to_string(i) + ": " + e.what());
        status = 1;
      }
    }
  } catch (const Platform::EImageTooLarge& e) {
    ReportError(name, WithLimitHint(e.what()));
    return 1;
  } catch (const std::exception& e) {
    ReportError(name, e.what());
    return 1;
  }
  return status;
}

} // namespace gifcodec_tool
