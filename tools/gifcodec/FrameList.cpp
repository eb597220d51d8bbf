#include "FrameList.h"

#include <algorithm>

namespace gifcodec_tool {

namespace {

// A frame number: digits only, at most 65535 (no GIF holds more frames than a file can).
bool ParseFrame(const std::string& s, int& out) {
  if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(s);
  return true;
}

// The field at pattern[at] ('%'): its width and length, or false.
bool Field(const std::string& pattern, std::size_t at, int& width, std::size_t& length) {
  std::size_t i = at + 1;
  width = 0;
  // Only zeros pad: a frame number in a file name with spaces in it helps nobody.
  if (i < pattern.size() && pattern[i] == '0') {
    ++i;
    const std::size_t digits = i;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && i - digits < 2) width = width * 10 + (pattern[i++] - '0');
  }
  if (i >= pattern.size() || pattern[i] != 'd') return false;
  length = i + 1 - at;
  return true;
}

} // namespace

std::optional<FrameList> FrameList::Parse(const std::string& text, std::string& error) {
  FrameList list;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    Range r;
    const std::size_t dash = item.find('-');
    int last = 0;
    const bool good = dash == std::string::npos
                          ? ParseFrame(item, r.first) && (r.last = r.first, true)
                          : ParseFrame(item.substr(0, dash), r.first) &&
                                (dash + 1 == item.size() || (ParseFrame(item.substr(dash + 1), last) && (r.last = last, true)));
    if (!good) {
      error = "bad frame list " + text + " (numbers and ranges such as 0-3,7 or 5-)";
      return std::nullopt;
    }
    if (r.last && *r.last < r.first) {
      error = "bad frame range " + item + " (the first frame comes first)";
      return std::nullopt;
    }
    list.ranges_.push_back(r);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

FrameList FrameList::One(int frame) {
  FrameList list;
  list.ranges_.push_back(Range{frame, frame});
  return list;
}

std::vector<int> FrameList::Select(int count, std::vector<int>& missing) const {
  std::vector<int> frames;
  std::vector<bool> taken(static_cast<std::size_t>(std::max(count, 0)), false);
  const auto take = [&](int f) {
    if (!taken[static_cast<std::size_t>(f)]) frames.push_back(f);
    taken[static_cast<std::size_t>(f)] = true;
  };
  if (ranges_.empty())
    for (int f = 0; f < count; ++f) take(f);
  for (const Range& r : ranges_) {
    if (r.first >= count) missing.push_back(r.first);
    else if (r.last && *r.last >= count) missing.push_back(*r.last);
    const int last = r.last ? std::min(*r.last, count - 1) : count - 1;
    for (int f = r.first; f <= last; ++f) take(f);
  }
  return frames;
}

std::string MissingFrames(const std::vector<int>& missing, int count) {
  return "no frame " + std::to_string(missing.front()) + " (the file has " + std::to_string(count) +
         (count == 1 ? " frame)" : " frames)");
}

bool HasFrameField(const std::string& pattern, std::string& error) {
  int fields = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    int width = 0;
    std::size_t length = 0;
    if (!Field(pattern, i, width, length)) {
      error = "bad pattern " + pattern + " (one %d or %03d for the frame number; %% for a percent sign)";
      return false;
    }
    ++fields;
    i += length - 1;
  }
  if (fields > 1) {
    error = "bad pattern " + pattern + " (one field for the frame number, not " + std::to_string(fields) + ")";
    return false;
  }
  error.clear();
  return fields == 1;
}

std::string ExpandFrameField(const std::string& pattern, int frame) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    int width = 0;
    std::size_t length = 0;
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (pattern[i] == '%' && Field(pattern, i, width, length)) {
      std::string n = std::to_string(frame);
      if (static_cast<int>(n.size()) < width) n.insert(0, static_cast<std::size_t>(width) - n.size(), '0');
      out += n;
      i += length - 1;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

} // namespace gifcodec_tool
