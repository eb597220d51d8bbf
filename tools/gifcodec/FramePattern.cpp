#include "ExplodeCommand.h"

namespace gifcodec_tool {

std::optional<FramePattern> ParseFramePattern(const std::string& pattern) {
  FramePattern p;
  bool found = false;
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
    // %d, or %0Nd with N from 1 to 9: nothing else of printf's is taken.
    std::size_t j = i + 1;
    int width = 0;
    if (j + 1 < pattern.size() && pattern[j] == '0' && pattern[j + 1] >= '1' && pattern[j + 1] <= '9') {
      width = pattern[j + 1] - '0';
      j += 2;
    }
    if (found || j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    found = true;
    p.width = width;
    part = &p.after;
    i = j;
  }
  if (!found) return std::nullopt;
  return p;
}

std::string FrameFileName(const FramePattern& pattern, int frame) {
  std::string number = std::to_string(frame);
  if (static_cast<int>(number.size()) < pattern.width) number.insert(0, static_cast<std::size_t>(pattern.width) - number.size(), '0');
  return pattern.before + number + pattern.after;
}

} // namespace gifcodec_tool
