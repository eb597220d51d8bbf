/*
 * Decodes the optimized bytes again, compares the animation with the original, and writes the
 * output only when no difference is found. A decoding error counts as a difference, so the caller
 * gets either kind of failure as a returned sentence.
 */
#include <exception>

#include "OptimizeCommand.h"
#include "OutputFile.h"
#include "gif/GifOptimizer.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

std::string WriteIfSame(const GifCodec::TGIFImage& original, std::span<const std::uint8_t> optimized, const std::string& output) {
  std::string difference;
  try {
    GifCodec::TGIFImage result;
    Platform::TReadOnlyMemoryStream stream(optimized);
    result.ReadStream(static_cast<std::int64_t>(optimized.size()), stream, false);
    difference = GifCodec::CompareAnimations(original, result);
  } catch (const std::exception& e) {
    difference = std::string("it cannot be read back: ") + e.what();
  }
  if (!difference.empty())
    return "the optimized animation does not show what the input shows (" + difference + "); " + output + " is not written";
  // Outside the try, so a failed write leaves as an exception and is not taken for a difference.
  WriteOutput(output, optimized);
  return "";
}

} // namespace gifcodec_tool
