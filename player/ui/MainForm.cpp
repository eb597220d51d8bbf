#include "player/ui/MainForm.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "player/ui/Bevel.h"
#include "player/ui/DemosForm.h"
#include "player/ui/Glyphs.h"
#include "player/ui/HandlerGuard.h"
#include "player/ui/ImageView.h"
#include "player/ui/Look.h"
#include "player/ui/SpeedButton.h"

namespace PlayerUi {

namespace {

constexpr int CornerMargin = 8; // to the window's edges, and between the corner controls

TSpeedButton* NewButton(QWidget* Parent, TGlyphKind Glyph) {
  auto* Button = new TSpeedButton(Parent);
  Button->resize(32, 32);
  Button->SetGlyph(MakeGlyph(Glyph));
  return Button;
}

} // namespace

TMainForm::TMainForm(const Player::TResourceStore& Store, QWidget* Parent)
    : QWidget(Parent, Qt::FramelessWindowHint), FStore(Store) {
  setWindowTitle("Demo");
  setFont(FormFont());
  QPalette Black = palette();
  Black.setColor(QPalette::Window, ToQColor(Platform::clBlack));
  setPalette(Black);
  setAutoFillBackground(true);
  resize(536, 348);

  Image = new TImage(this);
  btnLeft = NewButton(this, gkLeft);
  btnPause = NewButton(this, gkPause);
  btnRight = NewButton(this, gkRight);
  Bevel = new TBevel(this);
  Bevel->resize(32, 32);

  lblCount = new QLabel(this);
  lblCount->setAlignment(Qt::AlignCenter);
  lblCount->setFont(CounterFont());
  lblCount->setAutoFillBackground(true);
  QPalette Face = lblCount->palette();
  Face.setColor(QPalette::Window, ToQColor(Platform::clBtnFace));
  Face.setColor(QPalette::WindowText, ToQColor(clNavy));
  lblCount->setPalette(Face);

  MainPopupMenu = new QMenu(this);
  mnuSelPres = MainPopupMenu->addAction("Presentations...");
  QFont Bold = mnuSelPres->font();
  Bold.setBold(true);
  mnuSelPres->setFont(Bold);
  MainPopupMenu->setDefaultAction(mnuSelPres);
  mnuSelPres->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  mnuSelPres->setShortcutContext(Qt::WindowShortcut);
  addAction(mnuSelPres); // the shortcut works with the menu closed
  mnuPause = MainPopupMenu->addAction(Player::PauseCaption(false));
  mnuClose = MainPopupMenu->addAction("Close");

  connect(btnLeft, &TSpeedButton::clicked, this, Guarded([this] { btnLeftClick(); }));
  connect(btnPause, &TSpeedButton::clicked, this, Guarded([this] { btnPauseClick(); }));
  connect(btnRight, &TSpeedButton::clicked, this, Guarded([this] { btnRightClick(); }));
  connect(mnuSelPres, &QAction::triggered, this, Guarded([this] { mnuSelPresClick(); }));
  connect(mnuPause, &QAction::triggered, this, Guarded([this] { mnuPauseClick(); }));
  connect(mnuClose, &QAction::triggered, this, Guarded([this] { mnuCloseClick(); }));

  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, Guarded([this] { TimerTimer(); }));
  Timer->start();

  FSlideLoader = std::make_unique<Player::TSlideLoader>(FStore, Image->Picture());
  FController = std::make_unique<Player::TPlaybackController>(static_cast<Player::TPlaybackWindow&>(*this), FStore);
}

TMainForm::~TMainForm() {
  Timer->stop();
  FController.reset();
  FSlideLoader.reset(); // FGIFImage goes first, then the components with the base
}

void TMainForm::ShowMaximized() {
  // Without a window manager only an explicit geometry takes; with one, full screen keeps
  // the window above panels.
  if (const QScreen* Screen = screen()) {
    setGeometry(Screen->geometry());
  }
  showFullScreen();
  activateWindow(); // a window manager would; without one the keys reach no window otherwise
}

void TMainForm::resizeEvent(QResizeEvent*) {
  Image->setGeometry(rect());
  FormResize();
}

void TMainForm::FormResize() {
  const int H = height();
  const int W = width();
  Bevel->move(W - Bevel->width() - CornerMargin, H - Bevel->height() - CornerMargin);
  lblCount->setGeometry(Bevel->geometry().adjusted(1, 1, -1, -1));
  btnRight->move(Bevel->x() - btnRight->width() - CornerMargin, Bevel->y());
  btnPause->move(btnRight->x() - btnPause->width() - CornerMargin, btnRight->y());
  btnLeft->move(btnPause->x() - btnLeft->width() - CornerMargin, btnPause->y());
}

void TMainForm::btnLeftClick() { FController->PrevSlide(); }

void TMainForm::btnRightClick() { FController->NextSlide(); }

void TMainForm::btnPauseClick() { FController->btnPauseClick(nullptr); }

void TMainForm::mnuSelPresClick() { FController->SelectPresentation(0); }

void TMainForm::mnuPauseClick() { FController->mnuPauseClick(nullptr); }

void TMainForm::mnuCloseClick() { close(); }

void TMainForm::TimerTimer() { FController->TimerTimer(nullptr); }

void TMainForm::ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber) {
  FSlideLoader->ShowSlide(Kind, ResourceNumber);
}

Player::TChooserResult TMainForm::RunChooser() {
  Player::TChooserResult Choice;
  {
    TDemosForm Demos(FStore, this);
    Choice.ModalResult = Demos.exec();
    Choice.SelectedNumber = Demos.SelectedNumber();
  }
  // The keys come back here, with no window manager to hand them over.
  activateWindow();
  return Choice;
}

void TMainForm::SetCounterText(const std::string& Text) { lblCount->setText(QString::fromStdString(Text)); }

void TMainForm::ShowPauseState(bool Paused) {
  mnuPause->setText(Player::PauseCaption(Paused));
  btnPause->SetDown(Paused);
}

void TMainForm::PopupMenu(const QPoint& GlobalPos) {
  if (!MainPopupMenu->isVisible()) {
    MainPopupMenu->popup(GlobalPos);
  }
}

// The children leave the right button alone, so its release over any of them lands here.
void TMainForm::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::RightButton) {
    PopupMenu(Event->globalPosition().toPoint());
    Event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(Event);
}

// Some platforms turn the menu key into a key press, others into a keyboard context-menu
// request (and a mouse press into a mouse one, which the release above answers instead);
// whichever comes first opens the menu.
void TMainForm::keyPressEvent(QKeyEvent* Event) {
  const Qt::KeyboardModifiers Held = Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (Event->key() == Qt::Key_Menu && Held == Qt::NoModifier) {
    PopupMenu(mapToGlobal(QPoint(0, 0)));
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TMainForm::contextMenuEvent(QContextMenuEvent* Event) {
  const Qt::KeyboardModifiers Held = Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (Event->reason() == QContextMenuEvent::Keyboard && Held == Qt::NoModifier) {
    PopupMenu(mapToGlobal(QPoint(0, 0)));
  }
  Event->accept();
}

} // namespace PlayerUi
