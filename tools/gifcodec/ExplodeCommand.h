#pragma once
// The file names gifcodec explode writes: a pattern with one frame number in it.

#include <optional>
#include <string>

namespace gifcodec_tool {

struct FramePattern {
  std::string before, after; // %% already turned into %
  int width = 0;             // digits at least, 0 padded
};

// The pattern of %d or %0Nd (N from 1 to 9), once, and %% for a %; nullopt for any other.
std::optional<FramePattern> ParseFramePattern(const std::string& pattern);
std::string FrameFileName(const FramePattern& pattern, int frame);

} // namespace gifcodec_tool
