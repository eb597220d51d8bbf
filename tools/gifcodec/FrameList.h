#pragma once
// Frame selections as people write them: "0-3,7", "5-" for 5 to the end.

#include <optional>
#include <string>
#include <vector>

namespace gifcodec_tool {

class FrameList {
public:
  // Every frame.
  FrameList() = default;
  // Numbers and ranges separated by commas: N, A-B (A up to B), A- (A to the last). Returns
  // nullopt and sets error for anything else.
  static std::optional<FrameList> Parse(const std::string& text, std::string& error);
  static FrameList One(int frame);

  // The frames of a file of count frames, in the order given, each once. The numbers the list
  // names that the file lacks go to missing.
  std::vector<int> Select(int count, std::vector<int>& missing) const;
  // The list names exactly one frame, whatever the file.
  bool Single() const { return ranges_.size() == 1 && ranges_[0].last && *ranges_[0].last == ranges_[0].first; }
  bool All() const { return ranges_.empty(); }

private:
  struct Range {
    int first = 0;
    std::optional<int> last; // nullopt: to the end
  };
  std::vector<Range> ranges_;
};

// "no frame 9 (the file has 3 frames)", for the first number missing.
std::string MissingFrames(const std::vector<int>& missing, int count);


} // namespace gifcodec_tool
