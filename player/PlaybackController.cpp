#include "player/PlaybackController.h"

#include <exception>

namespace Player {

namespace {

// Ticks are held while it lives: nested ticks from the chooser's modal loop return at once,
// and the count drops again even when the chooser fails.
class THold {
public:
  explicit THold(std::int32_t& HoldCount) : FHoldCount(HoldCount) { ++FHoldCount; }
  ~THold() { --FHoldCount; }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

private:
  std::int32_t& FHoldCount;
};

} // namespace

TPlaybackController::TPlaybackController(TPlaybackWindow& Window, const TResourceStore& Store)
    : FWindow(Window), FStore(Store) {}

void TPlaybackController::SelectPresentation(std::int32_t Number) {
  if (Number == 0) {
    TChooserResult Choice;
    {
      THold Hold(FHoldCount);
      Choice = FWindow.RunChooser();
    }
    if (Choice.ModalResult != mrOk) {
      return;
    }
    Number = Choice.SelectedNumber;
  }
  if (Number == 0) {
    return;
  }
  // A header that is not found leaves the loaded presentation, which then starts over.
  if (const auto Count = ReadPresentationHeader(FStore, Number, FSlides)) {
    FSlideCount = *Count;
  }
  FSlideIndex = -1;
  FSecondsLeft = 0;
  NextSlide();
}

void TPlaybackController::NextSlide() { StepSlide(sdForward); }

void TPlaybackController::PrevSlide() { StepSlide(sdBackward); }

// Shows the first slide in Direction that loads. When none does, the search ends after one
// pass on the last slide tried, with the counter untouched and no seconds left, so that the
// next tick tries again.
void TPlaybackController::StepSlide(TDirection Direction) {
  FSecondsLeft = 0;
  for (std::int32_t Tried = 0; Tried < FSlideCount; ++Tried) {
    if (Direction == sdForward) {
      FSlideIndex = FSlideIndex + 1 >= FSlideCount ? 0 : FSlideIndex + 1;
    } else {
      FSlideIndex = FSlideIndex <= 0 ? FSlideCount - 1 : FSlideIndex - 1;
    }
    const SlideEntry& Entry = FSlides[static_cast<std::size_t>(FSlideIndex)];
    if (TryShowSlide(Entry)) {
      FSecondsLeft = Entry.Seconds;
      ShowCounter();
      return;
    }
  }
}

bool TPlaybackController::TryShowSlide(const SlideEntry& Entry) {
  try {
    FWindow.ShowSlide(Entry.Kind, Entry.ResourceNumber);
    return true;
  } catch (const std::exception&) {
    // A slide that cannot be loaded is skipped without a word.
    return false;
  }
}

void TPlaybackController::TimerTimer(Platform::TObject*) {
  if (FHoldCount != 0) {
    return;
  }
  if (FSlideCount == 0 && FFirstTick) {
    FFirstTick = false;
    SelectPresentation(0);
  }
  // Read again: the chooser of the first tick may have loaded a presentation, whose first slide
  // this same tick then counts down.
  if (FSlideCount == 0) {
    return;
  }
  --FSecondsLeft;
  ShowCounter();
  if (FSecondsLeft <= 0) {
    NextSlide();
  }
}

void TPlaybackController::btnPauseClick(Platform::TObject*) {
  FPaused = !FPaused;
  FHoldCount += FPaused ? 1 : -1;
  FWindow.ShowPauseState(FPaused);
}

void TPlaybackController::mnuPauseClick(Platform::TObject*) { btnPauseClick(nullptr); }

void TPlaybackController::ShowCounter() { FWindow.SetCounterText(std::to_string(FSecondsLeft)); }

} // namespace Player
