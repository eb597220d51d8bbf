#pragma once
// The playback state of the main window and what changes it: choosing a presentation, stepping
// through its slides, the one-second countdown and pausing. The window is reached only through
// the four operations of TPlaybackWindow, so the controller runs without a window system.

#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "player/PresentationHeader.h"
#include "player/ResourceStore.h"

namespace Player {

// The chooser's modal results.
inline constexpr std::int32_t mrOk = 1;
inline constexpr std::int32_t mrCancel = 2;

struct TChooserResult {
  std::int32_t ModalResult = mrCancel;
  std::int32_t SelectedNumber = 0; // list position + 1, or 0 when nothing was selected
};

// The captions of the pause menu item.
inline constexpr const char* SPauseStart = "Start!"; // while paused
inline constexpr const char* SPauseStop = "Stop!";   // while running
inline const char* PauseCaption(bool Paused) { return Paused ? SPauseStart : SPauseStop; }

// What the controller asks of the window.
class TPlaybackWindow {
public:
  virtual ~TPlaybackWindow() = default;
  // Puts one slide on show (the slide loader) or fails by exception. Kind is the entry's byte,
  // ResourceNumber the entry's signed number.
  virtual void ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber) = 0;
  // Creates the chooser, shows it modally and destroys it again. Ticks may arrive meanwhile.
  virtual TChooserResult RunChooser() = 0;
  // lblCount.Caption.
  virtual void SetCounterText(const std::string& Text) = 0;
  // mnuPause.Caption := PauseCaption(Paused); btnPause.Down := Paused.
  virtual void ShowPauseState(bool Paused) = 0;
};

class TPlaybackController {
public:
  TPlaybackController(TPlaybackWindow& Window, const TResourceStore& Store);
  TPlaybackController(const TPlaybackController&) = delete;
  TPlaybackController& operator=(const TPlaybackController&) = delete;

  // 0 lets the user choose.
  void SelectPresentation(std::int32_t Number);
  void NextSlide();
  void PrevSlide();
  void TimerTimer(Platform::TObject* Sender);
  void btnPauseClick(Platform::TObject* Sender);
  void mnuPauseClick(Platform::TObject* Sender);

  std::int32_t SlideIndex() const { return FSlideIndex; }
  std::int32_t SlideCount() const { return FSlideCount; }
  const TSlideTable& Slides() const { return FSlides; }
  std::int32_t SecondsLeft() const { return FSecondsLeft; }
  bool FirstTick() const { return FFirstTick; }
  std::int32_t HoldCount() const { return FHoldCount; }
  bool Paused() const { return FPaused; }

private:
  enum TDirection : std::int8_t { sdBackward = -1, sdForward = 1 };
  void StepSlide(TDirection Direction);
  bool TryShowSlide(const SlideEntry& Entry);
  void ShowCounter();

  TPlaybackWindow& FWindow;
  const TResourceStore& FStore;

  std::int32_t FSlideIndex = 0;
  std::int32_t FSlideCount = 0;
  TSlideTable FSlides{};
  std::int32_t FSecondsLeft = 0;
  bool FFirstTick = true;
  std::int32_t FHoldCount = 0;
  bool FPaused = false;
};

} // namespace Player
