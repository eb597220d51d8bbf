#pragma once
// The main window: borderless, covering the screen, black; the image view fills it, three
// buttons and the countdown box sit in the lower right corner, and a pop-up menu offers the
// presentations, pause and close. It hosts the playback controller and the slide loader.

#include <memory>

#include <QWidget>

#include "player/PlaybackController.h"
#include "player/SlideLoader.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace PlayerUi {

class TBevel;
class TImage;
class TSpeedButton;

class TMainForm : public QWidget, private Player::TPlaybackWindow {
  Q_OBJECT

public:
  explicit TMainForm(const Player::TResourceStore& Store, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // Borderless over the whole of its screen.
  void ShowMaximized();

  Player::TPlaybackController& Controller() { return *FController; }
  GifCodec::TGIFImage& GIFImage() { return FSlideLoader->GIFImage(); }

  // The components, in the order they are created and painted.
  TImage* Image;
  TSpeedButton* btnLeft;
  TSpeedButton* btnPause;
  TSpeedButton* btnRight;
  TBevel* Bevel;
  QLabel* lblCount;
  QMenu* MainPopupMenu;
  QAction* mnuSelPres;
  QAction* mnuPause;
  QAction* mnuClose;
  QTimer* Timer;

  void btnLeftClick();
  void btnRightClick();
  void btnPauseClick();
  void mnuSelPresClick();
  void mnuPauseClick();
  void mnuCloseClick();
  void TimerTimer();
  void FormResize();

protected:
  void resizeEvent(QResizeEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

private:
  void ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber) override;
  Player::TChooserResult RunChooser() override;
  void SetCounterText(const std::string& Text) override;
  void ShowPauseState(bool Paused) override;

  void PopupMenu(const QPoint& GlobalPos);

  const Player::TResourceStore& FStore;
  // Owns FGIFImage; released before the components, which the window's base destroys.
  std::unique_ptr<Player::TSlideLoader> FSlideLoader;
  std::unique_ptr<Player::TPlaybackController> FController;
};

} // namespace PlayerUi
