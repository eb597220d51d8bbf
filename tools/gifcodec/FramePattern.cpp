/*
 * Splits an output name around its one frame number field, then builds the name of each frame from
 * the parts. ParseFramePattern reads the whole name before it accepts it, so several fields can be
 * counted and reported; FrameFileName just pads and joins.
 */
#include "FramePattern.h"

namespace gifcodec_tool {

std::optional<FramePattern> ParseFramePattern(const std::string& pattern, PatternFault* fault, int* fields) {
  const auto refuse = [&](PatternFault why, int count) {
    if (fault) *fault = why;
    if (fields) *fields = count;
    return std::nullopt;
  };
  FramePattern p;
  int count = 0;
  // Literal text goes to before until the first field is met, then to after.
  std::string* part = &p.before;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *part += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    // Only zeros pad, and at most 9 digits: wider numbers and spaces in names help nobody.
    std::size_t j = i + 1;
    int width = 0;
    // "%03d" gives width 3 and leaves j on the d. "%0d" and "%12d" do not match here, so the next
    // check refuses them.
    if (j + 1 < pattern.size() && pattern[j] == '0' && pattern[j + 1] >= '1' && pattern[j + 1] <= '9') {
      width = pattern[j + 1] - '0';
      j += 2;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return refuse(PatternFault::badField, count);
    if (++count == 1) {
      p.width = width;
      part = &p.after;
    }
    // Leaves i on the d, which the loop's own step then passes.
    i = j;
  }
  if (count == 0) return refuse(PatternFault::noField, 0);
  if (count > 1) return refuse(PatternFault::fields, count);
  return p;
}

std::string FrameFileName(const FramePattern& pattern, int frame) {
  std::string number = std::to_string(frame);
  // The width is a minimum: at width 3, frame 7 becomes 007 and frame 1234 stays whole.
  if (static_cast<int>(number.size()) < pattern.width) number.insert(0, static_cast<std::size_t>(pattern.width) - number.size(), '0');
  return pattern.before + number + pattern.after;
}

} // namespace gifcodec_tool
