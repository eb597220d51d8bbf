// A monkey on the main window: thousands of random clicks, keys, menu choices, ticks and
// resizes from a fixed seed, with the playback state checked after every one of them: on a
// made-up catalogue with slides that fail in every way, and on the shipped one.
// VELMORA_MONKEY_SEED and VELMORA_MONKEY_EVENTS change the runs; a failure names its seed and
// the events that led to it.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/Picture.h"
#include "player/MemoryResourceStore.h"
#include "player/PlayerTestSupport.h"
#include "player/ResourceStore.h"
#include "player/SlideLoader.h"
#include "player/ui/Bevel.h"
#include "player/ui/DemosForm.h"
#include "player/ui/ImageView.h"
#include "player/ui/SpeedButton.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace PlayerUi;
using Player::SlideEntry;

// Feeds seeded random input to a shown main window and compares the outcome with a model of the
// catalogue. Survey or MadeUpCatalogue supplies the model; RunMonkey builds the form and a Monkey,
// whose Step draws an event, takes a Snapshot, sends the input, lets Qt settle, judges the result
// and ends with Check. An event that opens the chooser blocks in its modal loop, where FDriver
// keeps calling ChooserStep until the chooser closes; the expected result waits in FChoice for the
// outer step. Changing the order or number of random draws changes what a seed replays.
constexpr std::uint64_t DefaultSeed = 301;
constexpr std::uint64_t DefaultEvents = 3000;

// An unset or empty variable quietly gives Default. Text that is not a number fails the test, but
// Default is still returned so that the run can go on.
std::uint64_t FromEnvironment(const char* Name, std::uint64_t Default) {
  const QByteArray Value = qgetenv(Name);
  if (Value.isEmpty()) {
    return Default;
  }
  bool Ok = false;
  // Base 0 takes the prefixes of C: 0x12D is 301, and a leading 0 means octal.
  const qulonglong Number = Value.toULongLong(&Ok, 0);
  if (!Ok) {
    ADD_FAILURE() << Name << " is not a number: " << Value.toStdString();
    return Default;
  }
  return Number;
}

// Draws of our own on a fixed engine, so that a seed replays the same events with any
// standard library.
class TRandom {
public:
  explicit TRandom(std::uint64_t Seed) : FEngine(Seed) {}
  // N must be at least 1, since 0 would divide by zero. The distributions of the standard library
  // are avoided because their algorithms differ between implementations.
  int Below(int N) { return static_cast<int>(FEngine() % static_cast<std::uint64_t>(N)); }
  // Both ends are included: Between(40, 400) is 40 + Below(361). High must not be less than Low.
  int Between(int Low, int High) { return Low + Below(High - Low + 1); }
  bool OneIn(int N) { return Below(N) == 0; }
  template <typename T>
  const T& Of(const std::vector<T>& Items) {
    // Items must not be empty, and the reference returned is good only as long as the vector is.
    return Items[static_cast<std::size_t>(Below(static_cast<int>(Items.size())))];
  }

private:
  std::mt19937_64 FEngine;
};

// One slide of a catalogue, and what showing it does.
struct MonkeySlide {
  SlideEntry Entry;
  // False only when showing the slide threw; a slide that shows nothing without an exception
  // counts as loading.
  bool Loads = false;
  QSize Picture; // what it puts on show; empty for a slide that shows nothing
  // Compares entry, outcome and picture size together, which is how the made-up test holds the
  // survey against its plan.
  bool operator==(const MonkeySlide&) const = default;
};

struct MonkeyPresentation {
  std::string Title;
  std::vector<MonkeySlide> Slides;
  // Also false for a presentation without slides. Exactly when this is false, StepTarget finds
  // nothing and gives -1.
  bool AnyLoads() const {
    return std::any_of(Slides.begin(), Slides.end(), [](const MonkeySlide& S) { return S.Loads; });
  }
  int Count() const { return static_cast<int>(Slides.size()); }
};

// Header I + 1 is element I.
using MonkeyCatalogue = std::vector<MonkeyPresentation>;

// What each slide of a store's catalogue does, found by showing it once on a picture of its own.
MonkeyCatalogue Survey(const Player::TResourceStore& Store) {
  MonkeyCatalogue Catalogue;
  for (const std::string& Title : Player::EnumerateCatalogue(Store)) {
    // Added before its header is read, because the new size of the catalogue is the header's
    // number: the first title makes it 1.
    MonkeyPresentation& P = Catalogue.emplace_back(MonkeyPresentation{Title, {}});
    Player::TSlideTable Table{};
    // A header that cannot be read counts as one with no slides, so the title stays in the list
    // and the numbering holds.
    const std::int32_t Count =
        Player::ReadPresentationHeader(Store, static_cast<std::int32_t>(Catalogue.size()), Table).value_or(0);
    for (std::int32_t I = 0; I < Count; ++I) {
      const SlideEntry& Entry = Table[static_cast<std::size_t>(I)];
      MonkeySlide& S = P.Slides.emplace_back(MonkeySlide{Entry, false, {}});
      // With a picture kept from the round before, a slide that shows nothing would report the
      // previous slide's size.
      Platform::TPicture Picture;
      Player::TSlideLoader Loader(Store, Picture);
      try {
        Loader.ShowSlide(Entry.Kind, Entry.ResourceNumber);
        S.Loads = true;
      } catch (const std::exception&) {
        // The slide stays in the list with Loads false, since positions here must match the
        // controller's slide indexes.
        continue;
      }
      if (Picture.Graphic() != nullptr) {
        S.Picture = QSize(Picture.Width(), Picture.Height());
      }
    }
  }
  return Catalogue;
}

// The presentation whose slides the controller holds, or none.
const MonkeyPresentation* Loaded(const MonkeyCatalogue& Catalogue, const Player::TPlaybackController& C) {
  for (const MonkeyPresentation& P : Catalogue) {
    // The count is compared first, which keeps std::equal within both lists. An empty presentation
    // never matches, so null means either that nothing was loaded or that an empty one was chosen;
    // of two with equal entries the first would be returned.
    if (P.Count() > 0 && P.Count() == C.SlideCount() &&
        std::equal(P.Slides.begin(), P.Slides.end(), C.Slides().begin(),
                   [](const MonkeySlide& S, const SlideEntry& E) { return S.Entry == E; })) {
      return &P;
    }
  }
  return nullptr;
}

// Small pictures, so that thousands of slide changes stay quick under the sanitizers, mixed
// with every way a slide can fail to show.
struct MadeUpCatalogue {
  MadeUpCatalogue();
  Player::TMemoryResourceStore Store;
  // Element by element the same order as the headers in Store, which are generated from it.
  MonkeyCatalogue Expected; // what each slide was made to do
};

MadeUpCatalogue::MadeUpCatalogue() {
  using Player::skBitmap;
  using Player::skGIF;
  Store.Add(Player::rtRCData, 1, test::SlideGif(64, 48, 0));
  Store.Add(Player::rtRCData, 2, test::SlideGif(300, 200, 1));
  Store.Add(Player::rtRCData, 3, test::PatternGif(320, 240, true));
  std::vector<std::uint8_t> Damaged = test::SlideGif(7, 9, 2);
  Damaged.pop_back(); // the trailer, replaced by an extension that no GIF knows
  Damaged.insert(Damaged.end(), {0x21, 0x55, 0x00, 0x3B});
  Store.Add(Player::rtRCData, 4, Damaged);
  Store.Add(Player::rtRCData, 5, {'G', 'I', 'F', '8', '7'});
  // Numbers count separately for each resource type: bitmap 1 and raw data 1 are two resources.
  Store.Add(Player::rtBitmap, 1, test::SolidDib(90, 70, 200, 100, 50));
  Store.Add(Player::rtBitmap, 2, {1, 2, 3});

  const auto Shows = [](std::uint8_t Kind, std::uint8_t Seconds, std::int16_t Resource, QSize Picture) {
    return MonkeySlide{{Kind, Seconds, Resource}, true, Picture};
  };
  const auto Fails = [](std::uint8_t Kind, std::uint8_t Seconds, std::int16_t Resource) {
    return MonkeySlide{{Kind, Seconds, Resource}, false, {}};
  };
  constexpr std::uint8_t Nothing = 9; // a kind that shows nothing, and does so without failing
  // Numbers 99 and -5 are never added to the store. "Mixed" puts failures between slides that
  // show, so steps must skip: forward from slide 0 goes past 1 to 2, and from 5 past 6 and 7 to 8.
  // "Broken" has nothing to land on, "Empty" has no slides, "Single" steps to itself, and slides
  // with 0 seconds end at the next tick.
  Expected = {
      {"Mixed",
       {Shows(skGIF, 2, 1, {64, 48}), Fails(skGIF, 3, 99), Shows(skGIF, 1, 3, {320, 240}), Fails(skGIF, 4, 5),
        Shows(skBitmap, 0, 1, {90, 70}), Shows(Nothing, 2, 1, {}), Fails(skGIF, 1, 4), Fails(skBitmap, 2, 2),
        Shows(skGIF, 3, 2, {300, 200})}},
      {"Broken", {Fails(skGIF, 1, 99), Fails(skGIF, 2, 5), Fails(skBitmap, 5, 99), Fails(skGIF, 3, -5)}},
      {"Empty", {}},
      {"Single", {Shows(skGIF, 1, 1, {64, 48})}},
      {"No seconds", {Shows(skGIF, 0, 2, {300, 200}), Shows(0, 0, 1, {}), Shows(skGIF, 0, 1, {64, 48})}},
  };
  for (std::size_t I = 0; I < Expected.size(); ++I) {
    std::vector<SlideEntry> Entries;
    for (const MonkeySlide& S : Expected[I].Slides) {
      Entries.push_back(S.Entry);
    }
    // The header is built from the same entries as the model, so the two cannot drift apart.
    Store.Add(Player::rtDemoHeader, static_cast<std::int32_t>(I + 1), test::HeaderBytes(Expected[I].Title, Entries));
  }
}

// The slide that a step from Index reaches: the next one in Direction that loads, or -1.
int StepTarget(const MonkeyPresentation& P, int Index, int Direction) {
  // At most Count slides are tried, the starting one last, so the loop ends even if none loads. In
  // "Mixed", forward from 8 wraps to 0, and backward from 4 passes 3 and gives 2. In "Single", 0 +
  // 1 reaches the count and wraps to 0, which is returned.
  for (int Tried = 0; Tried < P.Count(); ++Tried) {
    if (Direction > 0) {
      Index = Index + 1 >= P.Count() ? 0 : Index + 1;
    } else {
      Index = Index <= 0 ? P.Count() - 1 : Index - 1;
    }
    if (P.Slides[static_cast<std::size_t>(Index)].Loads) {
      return Index;
    }
  }
  return -1;
}

// What the controller holds and what the window shows of it.
struct Snapshot {
  std::int32_t SlideIndex = 0;
  std::int32_t SlideCount = 0;
  std::int32_t SecondsLeft = 0;
  std::int32_t HoldCount = 0;
  bool Paused = false;
  // The text on the label, not the controller's number, so a display that changes by itself is
  // noticed too.
  QString Counter;
  bool operator==(const Snapshot&) const = default;
};

// EXPECT_EQ prints both snapshots through this when they differ, and Check uses it for the state
// after a failure.
std::ostream& operator<<(std::ostream& Os, const Snapshot& S) {
  return Os << "slide " << S.SlideIndex << " of " << S.SlideCount << ", " << S.SecondsLeft << " s left, hold "
            << S.HoldCount << (S.Paused ? ", paused" : "") << ", counter \"" << S.Counter.toStdString() << '"';
}

std::ostream& operator<<(std::ostream& Os, const QPoint& P) { return Os << '(' << P.x() << ", " << P.y() << ')'; }

class Monkey {
public:
  // Form and Catalogue are kept by reference and must outlive the monkey.
  Monkey(TMainForm& Form, const MonkeyCatalogue& Catalogue, std::uint64_t Seed, std::uint64_t Events);
  ~Monkey();
  // The connected lambdas hold this, so a copy would have no callbacks of its own.
  Monkey(const Monkey&) = delete;
  Monkey& operator=(const Monkey&) = delete;

  void Run();
  std::uint64_t Done() const { return FDone; }
  int ChoosersSeen() const { return FChoosersSeen; }

private:
  struct Choice {
    // mrOk or mrCancel, as expected from the way the chooser was closed.
    int Result;
    // The presentation's number, counted from 1; 0 for a cancel or when no row was selected.
    std::int32_t Number;
  };

  void Step();
  void ChooserStep(TDemosForm* Demos);
  void OnDriver();
  void Note(const std::string& What);
  void Check();
  void Settle();
  void FireTimer(int Passes);
  void Reopen();

  Snapshot Take() const;
  QPoint PointIn(QWidget* W);
  QPoint AnyPoint();
  // In a narrow window a button can lie wholly outside: at width 100, btnLeft covers x = -60 to
  // -29. A click there reaches nothing, so no effect is expected of it.
  bool Clickable(QPoint At) const { return F.rect().contains(At); }
  void ExpectUnchanged(const Snapshot& Before);
  void ExpectStepped(const Snapshot& Before, int Direction);
  void ExpectTicked(const Snapshot& Before, bool FirstTick);
  void ExpectOneChoice(const Snapshot& Before);

  TMainForm& F;
  Player::TPlaybackController& C;
  const MonkeyCatalogue& FCatalogue;
  TRandom R;
  const std::uint64_t FEvents;
  std::uint64_t FDone = 0;
  // Set at the first failure. It ends the loop in Run, makes an open chooser close, and keeps the
  // trail from being printed again.
  bool FFailed = false;
  // Lets Check notice a first-tick state that comes back after it has ended.
  bool FFirstTickGone = false;

  QObject FContext; // ends the connections with the monkey
  QTimer FDriver;   // acts in the modal loops
  // Counts timeouts of the form's timer; direct calls of TimerTimer do not raise it.
  int FTicks = 0;
  int FCloses = 0; // "Close" chosen, by whatever way reached it
  // Becomes null when the chooser is deleted, so a later chooser at the same address is still
  // recognised as new.
  QPointer<TDemosForm> FChooser;
  int FChooserSteps = 0;
  int FChoosersOpened = 0; // in the current outer event
  int FChoosersSeen = 0;
  // Written when the chooser is closed and read after the modal loop has returned; Step clears it
  // before each event.
  std::optional<Choice> FChoice;
  std::deque<std::string> FRecent;
};

Monkey::Monkey(TMainForm& Form, const MonkeyCatalogue& Catalogue, std::uint64_t Seed, std::uint64_t Events)
    : F(Form), C(Form.Controller()), FCatalogue(Catalogue), R(Seed), FEvents(Events) {
  // Connected after the window's own handler, so the tick has run when the timer stops.
  QObject::connect(F.Timer, &QTimer::timeout, &FContext, [this] {
    // Stopped at once, because a repeating timer with interval 0 would fire again and again in the
    // event loop, and the model expects one tick for one event.
    ++FTicks;
    F.Timer->stop();
  });
  QObject::connect(F.mnuClose, &QAction::triggered, &FContext, [this] { ++FCloses; });
  // With interval 0 it fires in every turn of whichever event loop is running, a modal one
  // included; without a modal window OnDriver returns at once.
  FDriver.setInterval(0);
  QObject::connect(&FDriver, &QTimer::timeout, &FContext, [this] { OnDriver(); });
}

Monkey::~Monkey() {
  FDriver.stop();
  // The form lives on after the monkey and must not be left with a running timer.
  F.Timer->stop();
}

void Monkey::Run() {
  const bool Quits = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false); // "Close" is one of the choices
  // Must run before the first step: an event that opens the chooser does not return until the
  // driver has closed it.
  FDriver.start();
  // The untouched window has to satisfy the invariants as well.
  Check();
  // Note raises FDone for events inside a chooser too, so one Step can add many and the count can
  // end above FEvents.
  while (FDone < FEvents && !FFailed) {
    Step();
  }
  F.MainPopupMenu->hide();
  Settle(); // an error box the last event raised opens here, under the driver's eye
  FDriver.stop();
  QApplication::setQuitOnLastWindowClosed(Quits);
}

// Called before the input is sent, so that the last line of the trail is the event at work when
// something fails. It also does the counting of events.
void Monkey::Note(const std::string& What) {
  std::ostringstream Line;
  Line << '#' << ++FDone << ' ' << What;
  FRecent.push_back(Line.str());
  if (FRecent.size() > 16) {
    FRecent.pop_front();
  }
}

void Monkey::Settle() {
  // Three passes, because handling one event can post others: what the first pass sets off is
  // delivered by the second, and what follows from that by the third.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// One tick through the timer itself, as the message loop delivers it. When its slot is busy
// further up (the chooser opened by a tick) none may come.
void Monkey::FireTimer(int Passes) {
  // The timer is started with interval 0 and events are processed until the counting lambda has
  // seen a timeout or Passes runs out. If the tick opens the chooser, the processEvents() call
  // returns only after it has closed. Step allows 1000 passes and demands a tick; the chooser
  // allows 20 and demands nothing.
  const int Before = FTicks;
  F.Timer->start(0);
  for (int I = 0; I < Passes && FTicks == Before; ++I) {
    QCoreApplication::processEvents();
  }
  F.Timer->stop();
}

void Monkey::Reopen() {
  F.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&F));
  F.activateWindow();
  // Later events expect the keys to reach this window, so it has to be active again before the run
  // goes on.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&F));
}

Snapshot Monkey::Take() const {
  // Positional: the values must stand in the order of Snapshot's fields.
  return {C.SlideIndex(), C.SlideCount(), C.SecondsLeft(), C.HoldCount(), C.Paused(), F.lblCount->text()};
}

// A point on W, on its part inside the window when it has one.
QPoint Monkey::PointIn(QWidget* W) {
  // The part of the widget inside the window; it is empty when a small window leaves the control
  // wholly outside, and the full rectangle is used then.
  const QRect Visible = W->geometry() & F.rect();
  const QRect Area = Visible.isEmpty() ? W->geometry() : Visible;
  // right() and bottom() of a QRect are the last pixels inside it, so both ends may be drawn.
  // Braces evaluate from left to right, so x is always drawn before y.
  return {R.Between(Area.left(), Area.right()), R.Between(Area.top(), Area.bottom())};
}

QPoint Monkey::AnyPoint() { return {R.Between(0, F.width() - 1), R.Between(0, F.height() - 1)}; }

void Monkey::ExpectUnchanged(const Snapshot& Before) { EXPECT_EQ(Take(), Before); }

// After a click on a stepping button: the next slide that loads, with its full count.
void Monkey::ExpectStepped(const Snapshot& Before, int Direction) {
  // The cases are: nothing loaded, where nothing may change; slides that all fail, where only
  // Check judges; and otherwise the slide the model predicts.
  const MonkeyPresentation* P = Loaded(FCatalogue, C);
  if (Before.SlideCount == 0) {
    ExpectUnchanged(Before);
  } else if (P != nullptr && P->AnyLoads()) {
    // In "Mixed", a step back from slide 0 must reach slide 8 and set its 3 seconds.
    const int Target = StepTarget(*P, Before.SlideIndex, Direction);
    EXPECT_EQ(C.SlideIndex(), Target);
    EXPECT_EQ(C.SecondsLeft(), P->Slides[static_cast<std::size_t>(Target)].Entry.Seconds);
    // Stepping is allowed during a pause and does not end it.
    EXPECT_EQ(C.Paused(), Before.Paused);
  }
}

// After one tick outside the chooser.
void Monkey::ExpectTicked(const Snapshot& Before, bool FirstTick) {
  // A tick has no effect during a pause, nor with nothing loaded once the first tick has been
  // used.
  if (Before.Paused || (Before.SlideCount == 0 && !FirstTick)) {
    EXPECT_EQ(FChoosersOpened, 0);
    ExpectUnchanged(Before);
    return;
  }
  if (Before.SlideCount == 0) {
    EXPECT_FALSE(C.FirstTick()) << "the first tick with nothing loaded opens the chooser";
    ExpectOneChoice(Before);
    return;
  }
  EXPECT_EQ(FChoosersOpened, 0);
  const MonkeyPresentation* P = Loaded(FCatalogue, C);
  // With no slide that loads there is no target to predict; the general checks still follow.
  if (P == nullptr || !P->AnyLoads()) {
    return;
  }
  // With 2 seconds left, 1 remains and the slide stays. With 1 left the slide ends, and so does
  // one that began with 0, since 0 - 1 is not above 0 either.
  if (Before.SecondsLeft - 1 > 0) {
    EXPECT_EQ(C.SlideIndex(), Before.SlideIndex);
    EXPECT_EQ(C.SecondsLeft(), Before.SecondsLeft - 1) << "a tick counts down by one";
  } else {
    const int Target = StepTarget(*P, Before.SlideIndex, +1);
    EXPECT_EQ(C.SlideIndex(), Target) << "the tick that ends a slide shows the next one that loads";
    EXPECT_EQ(C.SecondsLeft(), P->Slides[static_cast<std::size_t>(Target)].Entry.Seconds);
  }
}

// After an event that opens the chooser: it opened once, and its result did what it says.
void Monkey::ExpectOneChoice(const Snapshot& Before) {
  EXPECT_EQ(FChoosersOpened, 1);
  // With no recorded choice there is no result to compare, and the optional must not be read.
  if (!FChoice) {
    return;
  }
  // Select with no row selected gives number 0 and has to leave the show as a cancel does.
  if (FChoice->Result == Player::mrOk && FChoice->Number != 0) {
    // Numbers begin at 1: number 2 is element 1.
    const MonkeyPresentation& Chosen = FCatalogue[static_cast<std::size_t>(FChoice->Number - 1)];
    EXPECT_EQ(C.SlideCount(), Chosen.Count()) << "chosen: " << Chosen.Title;
    // Loaded never matches an empty presentation, so for one of those the slide count is all that
    // can be compared.
    if (Chosen.Count() > 0) {
      EXPECT_EQ(Loaded(FCatalogue, C), &Chosen) << "chosen: " << Chosen.Title;
    }
    EXPECT_EQ(C.Paused(), Before.Paused) << "a choice leaves the pause alone";
  } else {
    ExpectUnchanged(Before);
  }
}

// The playback controller's invariants, and what the window shows of its state.
void Monkey::Check() {
  const auto Choosers = static_cast<int>(F.findChildren<TDemosForm*>(Qt::FindDirectChildrenOnly).size());
  EXPECT_LE(Choosers, 1);
  // A chooser opened during a pause makes 1 + 1 = 2; once it closes, the pause keeps its own hold
  // and 1 is left.
  EXPECT_EQ(C.HoldCount(), Choosers + (C.Paused() ? 1 : 0)) << "held for the open chooser and for the pause";

  // A choice steps to a slide at once, so a loaded presentation always has one in range.
  if (C.SlideCount() > 0) {
    EXPECT_GE(C.SlideIndex(), 0);
    EXPECT_LT(C.SlideIndex(), C.SlideCount());
  }
  const MonkeyPresentation* P = Loaded(FCatalogue, C);
  EXPECT_EQ(P != nullptr, C.SlideCount() > 0) << "the slides are those of one header";
  // The range is tested again because a failed EXPECT does not stop the function, and the index is
  // used on the next line.
  if (P != nullptr && P->AnyLoads() && C.SlideIndex() >= 0 && C.SlideIndex() < C.SlideCount()) {
    const MonkeySlide& S = P->Slides[static_cast<std::size_t>(C.SlideIndex())];
    EXPECT_TRUE(S.Loads) << "the skipping ends on a slide that shows";
    EXPECT_EQ(F.lblCount->text().toStdString(), std::to_string(C.SecondsLeft()))
        << "the counter follows the seconds left";
    // A slide that shows nothing has no size to compare with, so the picture on the form is not
    // judged for it.
    if (!S.Picture.isEmpty()) {
      EXPECT_EQ(QSize(F.Image->Picture().Width(), F.Image->Picture().Height()), S.Picture)
          << "the picture on show is the slide's";
    }
  } else {
    EXPECT_EQ(C.SecondsLeft(), 0) << "no seconds are counted without a slide on show";
  }

  EXPECT_EQ(F.btnPause->Down(), C.Paused());
  EXPECT_EQ(F.mnuPause->text().toStdString(), Player::PauseCaption(C.Paused()));
  if (!C.FirstTick()) {
    FFirstTickGone = true;
  }
  EXPECT_EQ(C.FirstTick(), !FFirstTickGone) << "the first tick comes once";

  // The same distances as in the layout, at whatever size the run has reached: in a window of 1 x
  // 1 the bevel belongs at (-39, -39).
  const int W = F.width();
  const int H = F.height();
  EXPECT_EQ(F.Bevel->geometry(), QRect(W - 40, H - 40, 32, 32));
  EXPECT_EQ(F.lblCount->geometry(), QRect(W - 39, H - 39, 30, 30));
  EXPECT_EQ(F.btnRight->pos(), QPoint(W - 80, H - 40));
  EXPECT_EQ(F.btnPause->pos(), QPoint(W - 120, H - 40));
  EXPECT_EQ(F.btnLeft->pos(), QPoint(W - 160, H - 40));
  EXPECT_EQ(F.Image->geometry(), F.rect());

  // HasFailure() also sees what Step's own expectations reported, because Step calls Check last.
  // The flag keeps the trail to a single printing.
  if (!FFailed && testing::Test::HasFailure()) {
    FFailed = true;
    std::ostringstream Trail;
    for (const std::string& Line : FRecent) {
      Trail << "\n  " << Line;
    }
    ADD_FAILURE() << "after these events (the last one failed):" << Trail.str() << "\n  now: " << Take();
  }
}

void Monkey::OnDriver() {
  QWidget* Modal = QApplication::activeModalWidget();
  if (Modal == nullptr) {
    return;
  }
  if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
    ADD_FAILURE() << "an exception reached the error box: " << Box->text().toStdString();
    FFailed = true;
    // The box has to be answered, or its modal loop would never return to the step that raised it.
    Box->button(QMessageBox::Ok)->click();
    return;
  }
  if (auto* Demos = qobject_cast<TDemosForm*>(Modal); Demos != nullptr && Demos->isVisible()) {
    ChooserStep(Demos);
    return;
  }
  ADD_FAILURE() << "an unexpected modal window: " << Modal->metaObject()->className();
  // Closed for the same reason as the error box: the run would otherwise hang in its loop.
  Modal->close();
}

void Monkey::Step() {
  enum TEvent {
    evTimerTick,
    evDirectTick,
    evClickLeft,
    evClickPause,
    evClickRight,
    evDoubleClick,
    evDragOff,
    evClickElsewhere,
    evRightClick,
    evCtrlP,
    evMenuKey,
    evMenuSelPres,
    evMenuPause,
    evMenuClose,
    evCloseMenu,
    evResize,
    evOtherKey,
  };
  const bool MenuOpen = F.MainPopupMenu->isVisible();
  // Relative weights, not percentages: they add up to 78 with the menu closed and 86 with it open.
  // Closing the menu weighs 0 while it is closed and so is never drawn then.
  const std::vector<std::pair<TEvent, int>> Weights = {
      {evTimerTick, 18},  {evDirectTick, 6},  {evClickLeft, 7},      {evClickPause, 5}, {evClickRight, 7},
      {evDoubleClick, 2}, {evDragOff, 2},     {evClickElsewhere, 3}, {evRightClick, 5}, {evCtrlP, 4},
      {evMenuKey, 2},     {evMenuSelPres, 3}, {evMenuPause, 4},      {evMenuClose, 1},  {evCloseMenu, MenuOpen ? 8 : 0},
      {evResize, 5},      {evOtherKey, 4},
  };
  int Total = 0;
  for (const auto& [Event, Weight] : Weights) {
    Total += Weight;
  }
  int Draw = R.Below(Total);
  TEvent Event = evTimerTick;
  for (const auto& [Candidate, Weight] : Weights) {
    // A draw of 20 is not below 18, so 2 is carried on, which is below 6 and picks evDirectTick.
    if (Draw < Weight) {
      Event = Candidate;
      break;
    }
    Draw -= Weight;
  }

  const Snapshot Before = Take();
  const int ClosesBefore = FCloses;
  // Cleared for each outer event, so that ExpectOneChoice judges only a chooser that this event
  // opened.
  FChoosersOpened = 0;
  FChoice.reset();
  QWindow* Window = F.windowHandle();
  std::ostringstream What;
  if (MenuOpen) {
    What << "[menu open] ";
  }
  const auto Buttons = std::vector<std::pair<const char*, TSpeedButton*>>{
      {"btnLeft", F.btnLeft}, {"btnPause", F.btnPause}, {"btnRight", F.btnRight}};
  // The window's input as the platform delivers it: the child under the point is found.
  const auto ClickButton = [&](int Which) {
    const auto& [Name, Button] = Buttons[static_cast<std::size_t>(Which)];
    const QPoint At = PointIn(Button);
    What << "click " << Name << " at " << At;
    Note(What.str());
    QTest::mouseClick(Window, Qt::LeftButton, {}, At);
    Settle();
    // Tells the caller whether the click should have worked the button: an open menu takes it
    // instead, and outside the window nothing is hit.
    return !MenuOpen && Clickable(At);
  };
  const auto ChooseFromMenu = [&](QAction* Action) {
    // With the menu open the item is clicked where it is drawn; otherwise the action is triggered
    // directly. Choosing mnuSelPres returns only after the chooser has closed, so the note is made
    // first in both branches.
    if (MenuOpen) {
      What << "menu item \"" << Action->text().toStdString() << '"';
      Note(What.str());
      QTest::mouseClick(F.MainPopupMenu, Qt::LeftButton, {}, F.MainPopupMenu->actionGeometry(Action).center());
    } else {
      What << "trigger \"" << Action->text().toStdString() << '"';
      Note(What.str());
      Action->trigger();
    }
    Settle();
    EXPECT_FALSE(F.MainPopupMenu->isVisible()) << "a choice closes the menu";
  };

  switch (Event) {
    case evTimerTick:
    case evDirectTick: {
      What << (Event == evTimerTick ? "timer tick" : "tick handler");
      Note(What.str());
      const int TicksBefore = FTicks;
      // Read before the tick, since the tick itself ends this state.
      const bool FirstTick = C.FirstTick();
      if (Event == evTimerTick) {
        FireTimer(1000);
        EXPECT_GT(FTicks, TicksBefore) << "the timer ticks"; // and again inside a chooser it opens
      } else {
        // Calls the slot without the timer, so FTicks does not move.
        F.TimerTimer();
      }
      Settle();
      ExpectTicked(Before, FirstTick);
      break;
    }
    case evClickLeft:
      if (ClickButton(0)) {
        ExpectStepped(Before, -1);
      }
      break;
    case evClickPause:
      if (ClickButton(1)) {
        EXPECT_EQ(C.Paused(), !Before.Paused) << "each click toggles the pause";
        EXPECT_EQ(C.SlideIndex(), Before.SlideIndex);
        EXPECT_EQ(C.SecondsLeft(), Before.SecondsLeft);
      }
      break;
    case evClickRight:
      if (ClickButton(2)) {
        ExpectStepped(Before, +1);
      }
      break;
    // How many clicks a double click amounts to is left open; only the general checks at the end
    // of the step judge it.
    case evDoubleClick: {
      const auto& [Name, Button] = R.Of(Buttons);
      const QPoint At = PointIn(Button);
      What << "double-click " << Name << " at " << At;
      Note(What.str());
      QTest::mouseDClick(Window, Qt::LeftButton, {}, At);
      Settle();
      break;
    }
    case evDragOff: {
      // Pressed on a button and let go elsewhere: no click.
      const auto& [Name, Button] = R.Of(Buttons);
      const QPoint At = PointIn(Button);
      // At least 40 pixels up, while the buttons are 32 high and stand in one row, so the release
      // misses all of them.
      const QPoint Away = At - QPoint(R.Between(40, 400), R.Between(40, 300));
      What << "press " << Name << " at " << At << ", release at " << Away;
      Note(What.str());
      QTest::mousePress(Window, Qt::LeftButton, {}, At);
      QTest::mouseMove(Window, Away);
      QTest::mouseRelease(Window, Qt::LeftButton, {}, Away);
      Settle();
      if (!MenuOpen) {
        ExpectUnchanged(Before);
      }
      break;
    }
    case evClickElsewhere: {
      const QPoint At = AnyPoint();
      const bool Middle = R.OneIn(3);
      What << (Middle ? "middle" : "left") << " click at " << At;
      Note(What.str());
      QTest::mouseClick(Window, Middle ? Qt::MiddleButton : Qt::LeftButton, {}, At);
      Settle();
      // A random left click can land on a button and rightly act, so only the other clicks are
      // held to changing nothing. The middle button must do nothing even on a button.
      const bool OnAButton =
          std::any_of(Buttons.begin(), Buttons.end(), [&](const auto& B) { return B.second->geometry().contains(At); });
      if (!MenuOpen && (Middle || !OnAButton)) {
        EXPECT_FALSE(F.MainPopupMenu->isVisible());
        ExpectUnchanged(Before);
      }
      break;
    }
    case evRightClick: {
      const QPoint At = AnyPoint();
      What << "right click at " << At;
      Note(What.str());
      QTest::mouseClick(Window, Qt::RightButton, {}, At);
      Settle();
      if (!MenuOpen) {
        EXPECT_TRUE(F.MainPopupMenu->isVisible()) << "a right click anywhere opens the menu";
        ExpectUnchanged(Before);
      }
      break;
    }
    case evCtrlP:
      What << "Ctrl+P";
      Note(What.str());
      QTest::keyClick(Window, Qt::Key_P, Qt::ControlModifier);
      Settle();
      if (MenuOpen) {
        EXPECT_EQ(FChoosersOpened, 0) << "the open menu takes the keys";
      } else {
        ExpectOneChoice(Before);
      }
      break;
    case evMenuKey: {
      // Some platforms send the key, others a keyboard request for the menu.
      const bool AsKey = R.OneIn(2);
      // Three of the six entries have no modifier, so about half the draws should open the menu.
      static const std::vector<Qt::KeyboardModifiers> Modifiers = {
          Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier};
      const Qt::KeyboardModifiers Held = R.Of(Modifiers);
      What << (AsKey ? "menu key" : "keyboard menu request") << (Held == Qt::NoModifier ? "" : " with a modifier");
      Note(What.str());
      if (AsKey) {
        QTest::keyClick(Window, Qt::Key_Menu, Held);
      } else {
        const QPoint Centre = F.rect().center();
        QContextMenuEvent Request(QContextMenuEvent::Keyboard, Centre, F.mapToGlobal(Centre), Held);
        QApplication::sendEvent(&F, &Request);
      }
      Settle();
      if (!MenuOpen) {
        EXPECT_EQ(F.MainPopupMenu->isVisible(), Held == Qt::NoModifier)
            << "the menu key opens the menu, but not with a modifier";
        ExpectUnchanged(Before);
      }
      break;
    }
    case evMenuSelPres:
      ChooseFromMenu(F.mnuSelPres);
      ExpectOneChoice(Before);
      break;
    case evMenuPause:
      ChooseFromMenu(F.mnuPause);
      EXPECT_EQ(C.Paused(), !Before.Paused);
      EXPECT_EQ(C.SlideIndex(), Before.SlideIndex);
      EXPECT_EQ(C.SecondsLeft(), Before.SecondsLeft);
      break;
    case evMenuClose:
      ChooseFromMenu(F.mnuClose);
      EXPECT_GT(FCloses, ClosesBefore);
      // A snapshot does not record visibility, so closing the window must leave it equal; the
      // window is shown again further down.
      ExpectUnchanged(Before);
      break;
    case evCloseMenu: {
      const QPoint At = AnyPoint();
      // A click inside the menu would choose an item, so a point that falls there is given up and
      // Esc is used instead.
      const bool ByClick = R.OneIn(2) && !F.MainPopupMenu->geometry().contains(F.mapToGlobal(At));
      What << (ByClick ? "close the menu by a click at " : "close the menu by Esc");
      if (ByClick) {
        What << At;
      }
      Note(What.str());
      if (ByClick) {
        QTest::mouseClick(Window, Qt::LeftButton, {}, At);
      } else {
        QTest::keyClick(F.MainPopupMenu, Qt::Key_Escape);
      }
      Settle();
      EXPECT_FALSE(F.MainPopupMenu->isVisible());
      // Only Esc is held to an unchanged state, since the point of the click may lie on a button.
      if (!ByClick) {
        ExpectUnchanged(Before);
      }
      break;
    }
    case evResize: {
      QSize Size;
      // Four of the eight draws give an ordinary size. The others give one pixel, a window larger
      // than the test screen, anything in between, and sizes around the 160 pixels that the row of
      // controls needs.
      switch (R.Below(8)) {
        case 0: Size = {1, 1}; break;
        case 1: Size = {4000, 3000}; break;
        case 2: Size = {R.Between(1, 4000), R.Between(1, 3000)}; break;
        case 3: Size = {R.Between(1, 200), R.Between(1, 200)}; break;
        default: Size = {R.Between(100, 1024), R.Between(100, 768)}; break;
      }
      What << "resize to " << Size.width() << " x " << Size.height();
      Note(What.str());
      F.resize(Size);
      Settle();
      EXPECT_EQ(F.size(), Size);
      ExpectUnchanged(Before);
      break;
    }
    case evOtherKey: {
      // Keys the window leaves alone (P and the menu key have their own events).
      static const std::vector<Qt::Key> Keys = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape,
                                                Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Up,    Qt::Key_Down,
                                                Qt::Key_Tab,   Qt::Key_A,      Qt::Key_S,     Qt::Key_Pause};
      static const std::vector<Qt::KeyboardModifiers> Modifiers = {Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                                                   Qt::ControlModifier, Qt::AltModifier};
      const Qt::Key Key = R.Of(Keys);
      const Qt::KeyboardModifiers Held = R.Of(Modifiers);
      What << "key " << QKeySequence(Key | Held).toString().toStdString();
      Note(What.str());
      QTest::keyClick(Window, Key, Held);
      Settle();
      // An open menu handles keys such as the arrows and Return itself and may run an item, so
      // only a closed one allows a firm expectation.
      if (!MenuOpen) {
        EXPECT_EQ(FChoosersOpened, 0);
        EXPECT_FALSE(F.MainPopupMenu->isVisible());
        ExpectUnchanged(Before);
      }
      break;
    }
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no modal window is left open";
  // A click on the open menu may land on any item, "Close" too.
  EXPECT_EQ(F.isVisible(), FCloses == ClosesBefore) << "only Close closes the window";
  // A closed window takes no more input, so it is brought back before the next event.
  if (!F.isVisible()) {
    Reopen();
  }
  if (!F.MainPopupMenu->isVisible()) {
    EXPECT_EQ(QApplication::activeWindow(), &F) << "the keys come back to the window";
  }
  Check();
}

// One event while the chooser is open. Nothing in here may touch the show; the chooser's
// result is left to the outer event to judge.
void Monkey::ChooserStep(TDemosForm* Demos) {
  // True only on the first step in each chooser, when the list must be complete and stand on its
  // first row.
  if (Demos != FChooser) {
    FChooser = Demos;
    FChooserSteps = 0;
    ++FChoosersOpened;
    ++FChoosersSeen;
    EXPECT_EQ(Demos->List->count(), static_cast<int>(FCatalogue.size()));
    EXPECT_EQ(Demos->List->currentRow(), 0);
  }
  enum TChooserEvent {
    ceHeldTick,
    ceTimerTick,
    ceListKey,
    ceClickRow,
    ceClickBelowRows,
    ceDoubleClickRow,
    ceBlockedInput,
    ceResize,
    ceClose,
  };
  // Keeps the outer step from waiting for ever: the chooser is closed once the events are used up,
  // after a failure, or after 40 steps of its own.
  const bool MustClose = FDone >= FEvents || FFailed || ++FChooserSteps > 40;
  // ceClose must stay the last enumerator: Below(ceClose) then draws evenly among the eight events
  // before it. A close comes up one time in four, or at once when forced, and then without a draw.
  const TChooserEvent Event = MustClose || R.OneIn(4) ? ceClose : static_cast<TChooserEvent>(R.Below(ceClose));
  const Snapshot Before = Take();
  QListWidget* List = Demos->List;
  const auto RowPoint = [&](int Row) { return List->visualItemRect(List->item(Row)).center(); };
  // Uses the selection and not the current row, because Ctrl+click can leave a row current but not
  // selected. Row 0 gives 1, and no selection gives 0.
  const auto Selected = [&] {
    const QList<QListWidgetItem*> Items = List->selectedItems();
    return Items.isEmpty() ? 0 : List->row(Items.first()) + 1;
  };
  std::ostringstream What;
  What << "[chooser] ";

  switch (Event) {
    case ceHeldTick:
      Note("[chooser] tick handler");
      // A tick that must be ignored; the comparison at the end of this function shows whether it
      // was.
      F.TimerTimer();
      break;
    case ceTimerTick:
      Note("[chooser] timer tick");
      FireTimer(20);
      break;
    case ceListKey: {
      static const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys = {
          {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Up, Qt::NoModifier},       {Qt::Key_Home, Qt::NoModifier},
          {Qt::Key_End, Qt::NoModifier},  {Qt::Key_PageDown, Qt::NoModifier}, {Qt::Key_Space, Qt::ControlModifier}};
      const auto& [Key, Held] = R.Of(Keys);
      What << "key " << QKeySequence(Key | Held).toString().toStdString();
      Note(What.str());
      QTest::keyClick(List, Key, Held);
      break;
    }
    case ceClickRow:
    case ceDoubleClickRow: {
      const int Row = R.Below(List->count());
      const bool Ctrl = Event == ceClickRow && R.OneIn(3); // Ctrl+click on the selected row deselects it
      What << (Event == ceClickRow ? (Ctrl ? "Ctrl+click" : "click") : "double-click") << " row " << Row;
      Note(What.str());
      if (Event == ceClickRow) {
        QTest::mouseClick(List->viewport(), Qt::LeftButton, Ctrl ? Qt::ControlModifier : Qt::NoModifier, RowPoint(Row));
      } else {
        // Through the dialog's window: the widget form sends the second press alone and
        // leaves the button held for every later event.
        QWindow* Dialog = Demos->windowHandle();
        QTest::mouseDClick(Dialog, Qt::LeftButton, {},
                           Dialog->mapFromGlobal(List->viewport()->mapToGlobal(RowPoint(Row))));
      }
      break;
    }
    case ceClickBelowRows: {
      const QPoint At(List->viewport()->width() / 2, List->viewport()->height() - 4);
      Note("[chooser] click below the rows");
      QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, At);
      break;
    }
    case ceBlockedInput: {
      // The main window is out of reach while the chooser is open.
      const int Which = R.Below(3);
      // Two targets for the mouse: anywhere for the right click, and a button that would step the
      // slides if the click got through.
      const QPoint At = Which == 2 ? PointIn(F.btnRight) : AnyPoint();
      What << "main window: " << (Which == 0 ? "Ctrl+P" : Which == 1 ? "right click at " : "click btnRight at ");
      if (Which != 0) {
        What << At;
      }
      Note(What.str());
      if (Which == 0) {
        QTest::keyClick(F.windowHandle(), Qt::Key_P, Qt::ControlModifier);
      } else {
        QTest::mouseClick(F.windowHandle(), Which == 1 ? Qt::RightButton : Qt::LeftButton, {}, At);
      }
      EXPECT_FALSE(F.MainPopupMenu->isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), Demos);
      break;
    }
    case ceResize: {
      const QSize Size(R.Between(1, 4000), R.Between(1, 3000));
      What << "resize the main window to " << Size.width() << " x " << Size.height();
      Note(What.str());
      F.resize(Size);
      break;
    }
    case ceClose: {
      // Ways 1 to 3 accept the selection; 0, 4 and 5 cancel.
      const int Way = R.Below(6);
      static const char* const Names[] = {"Esc", "Return", "Enter", "click Select", "click Cancel", "close box"};
      const bool Selects = Way >= 1 && Way <= 3;
      // Recorded before the input goes out, while the list still shows what is selected. Return on
      // the untouched list gives mrOk and number 1.
      FChoice = Choice{Selects ? Player::mrOk : Player::mrCancel, Selects ? Selected() : 0};
      What << Names[Way];
      if (Selects) {
        What << " (number " << FChoice->Number << ')';
      }
      Note(What.str());
      switch (Way) {
        case 0: QTest::keyClick(List, Qt::Key_Escape); break;
        case 1: QTest::keyClick(List, Qt::Key_Return); break;
        case 2: QTest::keyClick(List, Qt::Key_Enter); break;
        case 3: QTest::mouseClick(Demos->btnOk, Qt::LeftButton); break;
        case 4: QTest::mouseClick(Demos->btnCancel, Qt::LeftButton); break;
        default: Demos->close(); break;
      }
      EXPECT_FALSE(Demos->isVisible()) << "the chooser closes";
      break;
    }
  }
  // Holds after a close as well: the choice takes effect only when the modal loop has returned to
  // the outer event, and ExpectOneChoice judges it there.
  ExpectUnchanged(Before);
  Check();
}

void RunMonkey(const Player::TResourceStore& Store, const MonkeyCatalogue& Catalogue, std::uint64_t UsualEvents) {
  const std::uint64_t Seed = FromEnvironment("VELMORA_MONKEY_SEED", DefaultSeed);
  const std::uint64_t Events = FromEnvironment("VELMORA_MONKEY_EVENTS", UsualEvents);
  SCOPED_TRACE(testing::Message() << "monkey seed " << Seed << ", " << Events
                                  << " events; replay with VELMORA_MONKEY_SEED=" << Seed
                                  << " VELMORA_MONKEY_EVENTS=" << Events);
  // Declared before the monkey, so it is destroyed after it; the monkey's destructor still stops
  // the form's timer.
  test::ShownForm Shown(Store);
  Monkey M(Shown.Form, Catalogue, Seed, Events);
  M.Run();
  // A run that failed stopped early, so its totals would only add misleading failures.
  if (!testing::Test::HasFailure()) {
    EXPECT_GE(M.Done(), Events); // a chooser open at the end is closed with one more
    // Makes sure that the run reached the chooser at all.
    EXPECT_GT(M.ChoosersSeen(), 0);
  }
}

TEST(Monkey, MadeUpSlidesThatShowAndFail) {
  const MadeUpCatalogue MadeUp;
  // The survey is first held against the plan written by hand. That also tests Survey itself, the
  // only source of the model for the shipped slides.
  const MonkeyCatalogue Found = Survey(MadeUp.Store);
  ASSERT_EQ(Found.size(), MadeUp.Expected.size());
  for (std::size_t I = 0; I < Found.size(); ++I) {
    SCOPED_TRACE(MadeUp.Expected[I].Title);
    ASSERT_EQ(Found[I].Slides.size(), MadeUp.Expected[I].Slides.size());
    for (std::size_t J = 0; J < Found[I].Slides.size(); ++J) {
      EXPECT_TRUE(Found[I].Slides[J] == MadeUp.Expected[I].Slides[J])
          << "slide " << J << " does not do what it was made for";
    }
  }
  // Uses the plan and not the survey, so the run is judged by what the slides were made to do.
  RunMonkey(MadeUp.Store, MadeUp.Expected, DefaultEvents);
}

// Fewer events: each step decodes a full-size slide.
TEST(Monkey, ShippedSlides) {
  const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
  // No plan exists for these slides, so what the loader did with each one serves as the model.
  const MonkeyCatalogue Catalogue = Survey(Store);
  ASSERT_EQ(Catalogue.size(), 2u);
  // Half of 3000 gives 1500 events, unless the environment sets another number.
  RunMonkey(Store, Catalogue, DefaultEvents / 2);
}

} // namespace
