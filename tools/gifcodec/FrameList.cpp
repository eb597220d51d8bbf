/*
 * Turns a typed list such as 0-3,7 into ranges, and ranges into the frame numbers of a particular
 * file. Parse knows nothing of the file, so it checks only the form and the order within a range;
 * Select is given the frame count and sorts out what exists and what is missing. A list without
 * ranges stands for all frames.
 */
#include "FrameList.h"

#include <algorithm>

namespace gifcodec_tool {

namespace {

// A frame number: digits only, at most 65535 (no GIF holds more frames than a file can).
bool ParseFrame(const std::string& s, int& out) {
  // Seven digits at most keep std::stoi within an int, so it cannot throw here.
  if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(s);
  return true;
}

} // namespace

std::optional<FrameList> FrameList::Parse(const std::string& text, std::string& error) {
  FrameList list;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // An empty item, as in "1,,2", after a trailing comma or from an empty text, reaches
    // ParseFrame as an empty string and fails the whole list.
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    Range r;
    const std::size_t dash = item.find('-');
    int last = 0;
    // "7" sets both ends to 7; "5-" leaves last unset, which means to the end; "-5" fails because
    // nothing stands before the dash.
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
  // Marks the frames already chosen, so overlaps keep their first place: "2,0-3" of four frames
  // gives 2, 0, 1, 3.
  std::vector<bool> taken(static_cast<std::size_t>(std::max(count, 0)), false);
  const auto take = [&](int f) {
    if (!taken[static_cast<std::size_t>(f)]) frames.push_back(f);
    taken[static_cast<std::size_t>(f)] = true;
  };
  if (ranges_.empty())
    for (int f = 0; f < count; ++f) take(f);
  for (const Range& r : ranges_) {
    // One number at most is noted per range. With three frames, "1-5" notes 5 and still takes 1
    // and 2, while "5-9" notes 5 and takes none, as its last is cut to 2.
    if (r.first >= count) missing.push_back(r.first);
    else if (r.last && *r.last >= count) missing.push_back(*r.last);
    const int last = r.last ? std::min(*r.last, count - 1) : count - 1;
    for (int f = r.first; f <= last; ++f) take(f);
  }
  return frames;
}

std::string MissingFrames(const std::vector<int>& missing, int count) {
  // Needs at least one missing number, since front() of an empty vector is undefined.
  return "no frame " + std::to_string(missing.front()) + " (the file has " + std::to_string(count) +
         (count == 1 ? " frame)" : " frames)");
}

} // namespace gifcodec_tool
