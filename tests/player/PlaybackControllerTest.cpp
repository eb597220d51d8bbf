// The playback controller over a window that records the four outward operations.

#include <deque>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/PlaybackController.h"
#include "player/PlayerTestSupport.h"

using namespace Player;
using test::Gif;
using test::HeaderBytes;

namespace {

using Log = std::vector<std::string>;

// Lets a table row join literal lines with Counts. A braced list cannot stand beside +, so such
// rows write Log{...} explicitly. A is taken by value so that it can be extended and returned.
Log operator+(Log A, const Log& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// "count From" down to "count To".
Log Counts(int From, int To) {
  // Both ends are included: Counts(3, 0) gives four lines. A From below To gives none.
  Log Result;
  for (int N = From; N >= To; --N) Result.push_back("count " + std::to_string(N));
  return Result;
}

// Stands in for the real window and writes every outward call into one log, so a scenario checks
// the order of calls across all four operations as well as their arguments. Failures, chooser
// answers and nested ticks are set up by the test beforehand.
class RecordingWindow : public TPlaybackWindow {
public:
  void ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber) override {
    const std::string Slide = std::to_string(Kind) + " " + std::to_string(ResourceNumber);
    // Failure depends on the resource number alone, not the kind. The attempt is logged before the
    // throw, so skipped slides remain visible in the expected calls.
    if (Failing.contains(ResourceNumber)) {
      Calls.push_back("fail " + Slide);
      throw Platform::EResNotFound("Resource " + std::to_string(ResourceNumber) + " not found");
    }
    Calls.push_back("show " + Slide);
  }
  TChooserResult RunChooser() override {
    Calls.push_back("chooser");
    // The modal loop goes on dispatching timer messages.
    for (int I = 0; I < NestedTicks; ++I) Controller->TimerTimer(nullptr);
    // Tested after the nested ticks and before Choices, so a failing chooser needs no prepared
    // answer.
    if (ChooserFails) throw std::runtime_error("the chooser failed");
    // A scenario that opens the chooser more often than planned gets an exception here instead of
    // reading an empty queue.
    if (Choices.empty()) throw std::logic_error("the scenario has no choice for this chooser");
    const TChooserResult Choice = Choices.front();
    Choices.pop_front();
    return Choice;
  }
  void SetCounterText(const std::string& Text) override { Calls.push_back("count " + Text); }
  void ShowPauseState(bool Paused) override { Calls.push_back(std::string("pause ") + PauseCaption(Paused)); }

  Log Calls;
  std::deque<TChooserResult> Choices;
  std::set<std::int32_t> Failing;
  int NestedTicks = 0;
  bool ChooserFails = false;
  // Set after construction, because the controller itself needs the window first. It must be set
  // before a chooser runs with NestedTicks above 0.
  TPlaybackController* Controller = nullptr;
};

TChooserResult Chosen(std::int32_t Number) { return {mrOk, Number}; }
const TChooserResult Cancelled{mrCancel, 0};

// The catalogue of every scenario.
void FillStore(TMemoryResourceStore& Store) {
  // Gif takes seconds, then resource number: this presentation has slides of 20, 45 and 45 seconds
  // showing resources 1, 2 and 3. The expected logs below follow from these numbers, so changing
  // an entry means changing the scenarios that select it.
  Store.Add(rtDemoHeader, 1, HeaderBytes("Info", {Gif(20, 1), Gif(45, 2), Gif(45, 3)}));
  Store.Add(rtDemoHeader, 2, HeaderBytes("Short", {Gif(3, 4), Gif(0, 5)}));
  Store.Add(rtDemoHeader, 3, HeaderBytes("Empty", {}));
  Store.Add(rtDemoHeader, 4, HeaderBytes("Odd", {{skBitmap, 2, -5}, {200, 1, 7}}));
  Store.Add(rtDemoHeader, 5, HeaderBytes("One", {Gif(4, 1)}));
}

enum Op { opTick, opNext, opPrev, opPause, opMenuPause, opChoose, opSelect };
struct Step {
  Op op;
  // Steps other than opTick and opSelect ignore this value.
  int arg = 1; // how many ticks, or the header number of opSelect
};
Step Ticks(int N) { return {opTick, N}; }
const Step Tick{opTick, 1};
const Step Next{opNext};
const Step Prev{opPrev};
const Step Pause{opPause};     // the pause button
const Step MenuPause{opMenuPause};
const Step Choose{opChoose};   // "Presentations..." or Ctrl+P
Step Select(int Number) { return {opSelect, Number}; }

// What the controller reports once all steps have run. Rows fill it by position, so the order of
// the members matters.
struct State {
  std::int32_t slideCount, slideIndex, secondsLeft, holdCount;
  bool paused, firstTick;
  bool operator==(const State&) const = default;
};

// GoogleTest finds this operator by argument lookup and prints named values when a comparison
// fails.
std::ostream& operator<<(std::ostream& Out, const State& S) {
  return Out << "{count " << S.slideCount << ", index " << S.slideIndex << ", seconds " << S.secondsLeft << ", hold "
             << S.holdCount << ", paused " << S.paused << ", first tick " << S.firstTick << "}";
}

// Rows are brace-initialised in member order. nestedTicks comes last so that rows without a modal
// loop can leave it out.
struct Scenario {
  const char* name;
  std::vector<TChooserResult> choices;
  std::set<std::int32_t> failing;
  std::vector<Step> steps;
  Log calls;
  State after;
  int nestedTicks = 0;
};

// Runs one table row from a fresh store, window and controller, so no row depends on another.
// Steps are replayed in order; then the full call log, the final state and the unused chooser
// answers are checked.
void RunScenario(const Scenario& S) {
  SCOPED_TRACE(S.name);
  TMemoryResourceStore Store;
  FillStore(Store);
  RecordingWindow Window;
  TPlaybackController Controller(Window, Store);
  Window.Controller = &Controller;
  Window.Choices.assign(S.choices.begin(), S.choices.end());
  Window.Failing = S.failing;
  Window.NestedTicks = S.nestedTicks;
  for (const Step& Step : S.steps) {
    switch (Step.op) {
      case opTick:
        for (int I = 0; I < Step.arg; ++I) Controller.TimerTimer(nullptr);
        break;
      case opNext: Controller.NextSlide(); break;
      case opPrev: Controller.PrevSlide(); break;
      case opPause: Controller.btnPauseClick(nullptr); break;
      case opMenuPause: Controller.mnuPauseClick(nullptr); break;
      // A header number of 0 asks for the chooser instead of naming a presentation.
      case opChoose: Controller.SelectPresentation(0); break;
      case opSelect: Controller.SelectPresentation(Step.arg); break;
    }
  }
  // Comparing the whole log also catches calls that should not have happened.
  EXPECT_EQ(Window.Calls, S.calls);
  EXPECT_EQ((State{Controller.SlideCount(), Controller.SlideIndex(), Controller.SecondsLeft(), Controller.HoldCount(),
                   Controller.Paused(), Controller.FirstTick()}),
            S.after);
  // An answer left over means the chooser opened fewer times than the row expects.
  EXPECT_TRUE(Window.Choices.empty()) << "choices left over";
}

// A chooser opened by a timer tick clears FirstTick, and that same tick goes on to count, hence 20
// and then 19. A menu choice leaves FirstTick set and does not count. For the 20-second slide,
// Counts(19, 0) is one line per tick, and the 20th tick writes 0 and shows the next slide at once.
// Ticks arriving while the chooser is open log nothing. After a load that leaves no slides the
// index is -1, while a cancelled chooser keeps the initial 0.
TEST(PlaybackController, ChoosingAPresentation) {
  const Scenario Cases[] = {
      {"the first tick opens the chooser and counts the first slide down at once",
       {Chosen(1)}, {}, {Tick},
       {"chooser", "show 2 1", "count 20", "count 19"},
       {3, 0, 19, 0, false, false}},
      {"a menu choice counts 20 down; the 20th tick shows the second slide with 45",
       {Chosen(1)}, {}, {Choose, Ticks(20)},
       Log{"chooser", "show 2 1", "count 20"} + Counts(19, 0) + Log{"show 2 2", "count 45"},
       {3, 1, 45, 0, false, true}},
      {"cancelling the first chooser leaves the show empty for good",
       {Cancelled}, {}, {Tick, Ticks(3), Next, Prev},
       {"chooser"},
       {0, 0, 0, 0, false, false}},
      {"a menu choice cancelled before the first tick leaves that tick its chooser",
       {Cancelled, Chosen(1)}, {}, {Choose, Tick},
       {"chooser", "chooser", "show 2 1", "count 20", "count 19"},
       {3, 0, 19, 0, false, false}},
      {"the close box with a selection loads nothing",
       {{mrCancel, 2}}, {}, {Tick},
       {"chooser"},
       {0, 0, 0, 0, false, false}},
      {"Select with nothing selected loads nothing",
       {Chosen(0)}, {}, {Tick},
       {"chooser"},
       {0, 0, 0, 0, false, false}},
      {"ticks from the chooser's modal loop are held",
       {Chosen(2)}, {}, {Select(1), Choose, Tick},
       {"show 2 1", "count 20", "chooser", "show 2 4", "count 3", "count 2"},
       {2, 0, 2, 0, false, true}, 3},
      {"another presentation starts at its first slide",
       {Chosen(2)}, {}, {Select(1), Next, Choose},
       {"show 2 1", "count 20", "show 2 2", "count 45", "chooser", "show 2 4", "count 3"},
       {2, 0, 3, 0, false, true}},
      {"a header that is not found restarts the loaded presentation",
       {}, {}, {Select(1), Next, Select(9), Select(128)},
       {"show 2 1", "count 20", "show 2 2", "count 45", "show 2 1", "count 20", "show 2 1", "count 20"},
       {3, 0, 20, 0, false, true}},
      {"a header that is not found with nothing loaded does nothing",
       {}, {}, {Select(9), Next, Prev},
       {},
       {0, -1, 0, 0, false, true}},
      {"SlideCount 0 keeps picture and counter; one tick opens the chooser while it may",
       {Cancelled}, {}, {Select(1), Select(3), Next, Ticks(3)},
       {"show 2 1", "count 20", "chooser"},
       {0, -1, 0, 0, false, false}},
      {"SlideCount 0 chosen at the first tick",
       {Chosen(3)}, {}, {Ticks(3)},
       {"chooser"},
       {0, -1, 0, 0, false, false}},
  };
  for (const Scenario& S : Cases) RunScenario(S);
}

// A tick lowers the count, writes it, and moves on when it is 0 or less; a slide of 0 seconds
// therefore writes -1 before the next one appears. Failing slides are passed over in the direction
// of the step. When all three fail, a pass tries each once and stops: starting ends at index 2,
// the tick wraps to resources 1, 2, 3 and ends at 2 again, and Prev tries 2, 1, 3. SecondsLeft is
// then 0.
TEST(PlaybackController, Stepping) {
  const Scenario Cases[] = {
      {"both directions wrap round",
       {}, {}, {Select(1), Next, Next, Next, Prev, Prev},
       {"show 2 1", "count 20", "show 2 2", "count 45", "show 2 3", "count 45", "show 2 1", "count 20",
        "show 2 3", "count 45", "show 2 2", "count 45"},
       {3, 1, 45, 0, false, true}},
      {"with one slide both directions show it again with its full count",
       {}, {}, {Select(5), Tick, Next, Tick, Prev},
       {"show 2 1", "count 4", "count 3", "show 2 1", "count 4", "count 3", "show 2 1", "count 4"},
       {1, 0, 4, 0, false, true}},
      {"a slide of 0 seconds stays for one tick and shows 0",
       {}, {}, {Select(2), Next, Tick},
       {"show 2 4", "count 3", "show 2 5", "count 0", "count -1", "show 2 4", "count 3"},
       {2, 0, 3, 0, false, true}},
      {"the kind is passed zero-extended and the number sign-extended",
       {}, {}, {Select(4), Next},
       {"show 1 -5", "count 2", "show 200 7", "count 1"},
       {2, 1, 1, 0, false, true}},
      {"a failing slide is skipped forward and backward",
       {}, {2}, {Select(1), Next, Prev},
       {"show 2 1", "count 20", "fail 2 2", "show 2 3", "count 45", "fail 2 2", "show 2 1", "count 20"},
       {3, 0, 20, 0, false, true}},
      {"a failing first slide: the presentation starts at the second",
       {}, {1}, {Select(1)},
       {"fail 2 1", "show 2 2", "count 45"},
       {3, 1, 45, 0, false, true}},
      {"a failing slide reached by a tick",
       {}, {4, 5}, {Select(5), Ticks(4)},
       Log{"show 2 1", "count 4"} + Counts(3, 0) + Log{"show 2 1", "count 4"},
       {1, 0, 4, 0, false, true}},
      {"every slide failing: one pass, then the next tick writes -1 and tries again",
       {}, {1, 2, 3}, {Select(1), Tick, Prev},
       {"fail 2 1", "fail 2 2", "fail 2 3", "count -1", "fail 2 1", "fail 2 2", "fail 2 3",
        "fail 2 2", "fail 2 1", "fail 2 3"},
       {3, 2, 0, 0, false, true}},
  };
  for (const Scenario& S : Cases) RunScenario(S);
}

// Pausing holds the timer and keeps the remaining seconds; the hold count is 1 while paused and 0
// after resuming. Ticks under a hold do not use up FirstTick, so the chooser can still open later.
// In the last row the chooser's own hold is gone at the end and the pause's remains, which is why
// the count is 1 and the new slide stays at 3.
TEST(PlaybackController, Pausing) {
  const Scenario Cases[] = {
      {"pause freezes the count; stepping shows the full count and stays paused",
       {}, {}, {Select(1), Tick, Pause, Ticks(5), Next, Ticks(3), Pause, Tick},
       {"show 2 1", "count 20", "count 19", "pause Start!", "show 2 2", "count 45", "pause Stop!", "count 44"},
       {3, 1, 44, 0, false, true}},
      {"the menu item and the button toggle the same state",
       {}, {}, {MenuPause, MenuPause, Pause, MenuPause, MenuPause},
       {"pause Start!", "pause Stop!", "pause Start!", "pause Stop!", "pause Start!"},
       {0, 0, 0, 1, true, true}},
      {"paused at start-up, the first tick does not open the chooser",
       {}, {}, {Pause, Ticks(3)},
       {"pause Start!"},
       {0, 0, 0, 1, true, true}},
      {"a presentation chosen while paused shows its first slide frozen",
       {Chosen(2)}, {}, {Select(1), Pause, Choose, Ticks(2)},
       {"show 2 1", "count 20", "pause Start!", "chooser", "show 2 4", "count 3"},
       {2, 0, 3, 1, true, true}},
  };
  for (const Scenario& S : Cases) RunScenario(S);
}

TEST(PlaybackController, AFailingChooserReleasesItsHold) {
  TMemoryResourceStore Store;
  FillStore(Store);
  RecordingWindow Window;
  TPlaybackController Controller(Window, Store);
  Window.Controller = &Controller;
  Window.ChooserFails = true;
  // The exception passes through TimerTimer to the caller, so the hold taken around the chooser
  // has to be released on that path as well.
  EXPECT_THROW(Controller.TimerTimer(nullptr), std::runtime_error);
  EXPECT_EQ(Controller.HoldCount(), 0);
  // The failed attempt still counts as the first tick, so the next tick will not open the chooser
  // again.
  EXPECT_FALSE(Controller.FirstTick());
  Controller.SelectPresentation(1);
  Controller.TimerTimer(nullptr);
  // Header 1 starts at 20 and one tick makes it 19; with a hold left behind it would stay at 20.
  EXPECT_EQ(Controller.SecondsLeft(), 19) << "ticks still run";
}

TEST(PlaybackController, StartsEmpty) {
  TMemoryResourceStore Store;
  RecordingWindow Window;
  // Building the controller must not call the window, whose Controller pointer is still null at
  // this point.
  const TPlaybackController Controller(Window, Store);
  EXPECT_EQ(Controller.SlideCount(), 0);
  // The index begins at 0, unlike the -1 that follows a load without slides.
  EXPECT_EQ(Controller.SlideIndex(), 0);
  EXPECT_TRUE(Controller.FirstTick());
  EXPECT_EQ(Controller.Slides(), TSlideTable{});
  EXPECT_TRUE(Window.Calls.empty());
}

} // namespace
