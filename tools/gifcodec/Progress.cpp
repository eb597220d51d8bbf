/*
 * Draws a percentage bar on stderr by rewriting one line, from progress notifications that Attach
 * routes to Update; Update drops those that come too early or change nothing.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace gifcodec_tool {

namespace {
// Work that ends sooner than this shows no bar at all.
constexpr auto ShowAfter = std::chrono::milliseconds(400);
constexpr int BarWidth = 30;
} // namespace

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Clear(); }

bool ProgressBar::StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ProgressBar::SetLabel(std::string label) {
  label_ = std::move(label);
  // No percentage equals -1, so the next update redraws under the new label even at the same
  // value.
  lastPercent_ = -1;
}

void ProgressBar::Attach(Platform::TGraphic& graphic) {
  if (!enabled_) return;
  // The handler holds a pointer to this bar, which must outlive any notification from the graphic.
  graphic.OnProgress = [this](Platform::TObject*, Platform::TProgressStage stage, std::uint8_t percent, bool,
                              const Platform::TRect&, const std::string&) { Update(stage, percent); };
}

void ProgressBar::Update(Platform::TProgressStage stage, std::uint8_t percent) {
  if (!enabled_) return;
  if (stage == Platform::psEnding) percent = 100;
  if (!shown_ && std::chrono::steady_clock::now() - start_ < ShowAfter) return;
  if (percent == lastPercent_) return; // the codec reports after every code; draw only changes
  Draw(percent);
}

void ProgressBar::Draw(std::uint8_t percent) {
  lastPercent_ = percent;
  shown_ = true;
  // Rounds down: 50 gives 15 marks, 99 gives 29, and 30 needs 100.
  const int filled = percent * BarWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(BarWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3u%%", label_.c_str(), bar.c_str(), percent);
  std::fflush(stderr);
}

void ProgressBar::Clear() {
  if (!shown_) return;
  // Returns to the line's start and erases to its end.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

} // namespace gifcodec_tool
