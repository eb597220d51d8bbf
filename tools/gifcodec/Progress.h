#pragma once
// A progress bar on stderr, fed by the codec's progress notifications. It appears only when
// stderr is a terminal and the work has gone on for a while, so quick runs and pipes see nothing.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Graphics.h"

namespace gifcodec_tool {

class ProgressBar {
public:
  explicit ProgressBar(bool enabled);
  ~ProgressBar(); // clears the bar when one was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // What the bar is about, e.g. "encoding frame 2/5".
  void SetLabel(std::string label);
  // Connects the bar to a graphic's progress notifications.
  void Attach(Platform::TGraphic& graphic);
  void Update(Platform::TProgressStage stage, std::uint8_t percent);

  // Enabled when stderr is a terminal.
  static bool StderrIsTerminal();

private:
  void Draw(std::uint8_t percent);
  void Clear();
  bool enabled_;
  bool shown_ = false;
  int lastPercent_ = -1;
  std::string label_;
  std::chrono::steady_clock::time_point start_;
};

} // namespace gifcodec_tool
