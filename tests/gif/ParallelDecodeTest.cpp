// Frames decoded on several threads give what one thread gives: DecodeAllFrames, the
// compositor's look-ahead and the frame decoder, on random animations with damaged frames,
// frames without colours, and frame pixel limits and memory budgets that refuse some of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "gif/AnimationSupport.h"
#include "gif/GifCompositor.h"
#include "gif/GifFrameDecoder.h"
#include "gif/GifTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace {

using namespace GifCodec;
using test::Animation;
using test::Damage;
using test::Frame;
using test::Rgb;
using Bytes = std::vector<std::uint8_t>;

// The process-wide count for one test, put back after it.
class ThreadCount {
public:
  // SetDecodeThreads holds one value for the whole process, so a load or decode meant to run with
  // Count must happen while this object lives.
  explicit ThreadCount(std::int32_t Count) { SetDecodeThreads(Count); }
  // Writes 0 whatever the count was before; the earlier value is not remembered.
  ~ThreadCount() { SetDecodeThreads(0); }
  // A copy's destructor would set the count to 0 while the first object was still in use.
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

// An encoded file with the bounds to decode it under. Both bounds default to NoLimit, so a case
// built from a file alone is decoded unbounded.
struct RandomCase {
  Bytes file;
  std::int64_t pixelLimit = TGIFImage::NoLimit;
  std::int64_t budget = TGIFImage::NoLimit;
};

// Frames large enough that several decode at once, some damaged, some without any colour
// table (which the bitmap refuses), with limits that cut in somewhere among them.
RandomCase MakeCase(std::mt19937& Random) {
  // Both ends are included. Each call draws from Random, so adding, dropping or reordering a draw
  // changes the rest of this case and the ones after it.
  auto Uniform = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
  const bool Global = Uniform(0, 3) != 0;
  const int W = Uniform(1, 90), H = Uniform(1, 70);
  std::vector<Frame> Frames(static_cast<std::size_t>(Uniform(2, 14)));
  // Both are counted in pixels, one per pixel whatever the bit depth, and serve below to scale the
  // random limits to the case.
  std::int64_t Largest = 0, Total = 0;
  for (Frame& F : Frames) {
    // An offset of up to half the screen with a size of up to all of it lets a frame reach past
    // the right or bottom edge.
    F.left = Uniform(0, W / 2);
    F.top = Uniform(0, H / 2);
    // Zero is drawn too, for width and height alike, so some frames have no pixels.
    F.width = Uniform(0, W);
    F.height = Uniform(0, H);
    F.disposal = Uniform(0, 3);
    int Colors = 8;
    if (!Global || Uniform(0, 3) == 0) {
      // Without a global table, a frame without a local one has no colours at all.
      if (Global || Uniform(0, 4) != 0) {
        // Either a 2-colour or a 16-colour table. With 16, the largest red is 15 * 15 = 225, which
        // still fits a byte.
        Colors = Uniform(2, 3) == 2 ? 2 : 16;
        for (int I = 0; I < Colors; ++I) F.local.push_back(Rgb{static_cast<std::uint8_t>(I * 15), 7, static_cast<std::uint8_t>(255 - I)});
      } else {
        // The pixels use indices 0 to 2, with neither a local nor a global table behind them.
        Colors = 3;
      }
    }
    // Seven pixels in ten follow runs of 11 equal indices, the rest are noise: with 8 colours,
    // pixel 25 of a run is 25 / 11 % 8 = 2, written '2'. The cap at 10 keeps a 16-colour frame
    // within the digits '0' to '9'.
    for (int P = 0; P < F.width * F.height; ++P) F.pixels += static_cast<char>('0' + (Uniform(0, 9) < 7 ? P / 11 % std::min(Colors, 10) : Uniform(0, std::min(Colors, 10) - 1)));
    F.interlaced = Uniform(0, 4) == 0;
    const int Damaged = Uniform(0, 9);
    // Each kind of damage has one chance in ten. A frame without pixels that draws earlyEnd stays
    // undamaged.
    F.damage = Damaged == 0 ? Damage::badCodeSize : Damaged == 1 ? Damage::cutShort : Damaged == 2 && !F.pixels.empty() ? Damage::earlyEnd : Damage::none;
    const std::int64_t Pixels = std::int64_t{F.width} * F.height;
    Largest = std::max(Largest, Pixels);
    Total += Pixels;
  }
  RandomCase C;
  C.file = Animation(W, H, Frames, Global);
  // One case in six has no limit, one a pixel limit, and four a budget; no case has both.
  const int Limits = Uniform(0, 5);
  // The limit is at most the largest frame's pixel count, so it ranges from refusing every frame
  // that has pixels to refusing none.
  if (Limits == 1) C.pixelLimit = Uniform(0, static_cast<int>(Largest));
  // The budget is in bytes while Total is in pixels, so the two match only roughly: padded rows
  // take more, low bit depths less.
  if (Limits >= 2) C.budget = Uniform(0, static_cast<int>(Total + 64));
  return C;
}

// Each call builds a new image, so no bitmap or corrupted mark carries over from one run to the
// next. The bounds are set after the file is read and so act on decoding.
std::unique_ptr<TGIFImage> Load(const RandomCase& C) {
  auto Image = test::LoadGif(C.file, false);
  Image->SetFramePixelLimit(C.pixelLimit);
  Image->SetMemoryBudget(C.budget);
  return Image;
}

// typeid on the reference gives the type thrown, so two exceptions with the same text but
// different types compare unequal.
std::string Describe(const std::exception& E) { return std::string(typeid(E).name()) + ": " + E.what(); }

// What DecodeAllFrames left: the failure, and each frame's pixels, palette and marks.
struct Outcome {
  std::string failure;
  std::vector<Bytes> pixels;
  std::vector<std::vector<Platform::TRGBQuad>> palettes;
  std::vector<int> marks; // 1 has a bitmap object, 2 it holds an image, 4 corrupted
  std::int64_t bitmapBytes = 0;
  // Compares every field, so a field added here is checked between thread counts without further
  // code.
  bool operator==(const Outcome&) const = default;
};

// Decodes a fresh image and records its state even after a failure, so what a failed run leaves
// behind is compared too.
Outcome DecodeAll(const RandomCase& C, std::int32_t Threads) {
  // It must be a named object: a temporary would put the count back before the decoding starts.
  const ThreadCount Count(Threads);
  const auto Image = Load(C);
  Outcome O;
  try {
    Image->DecodeAllFrames();
  } catch (const std::exception& E) {
    O.failure = Describe(E);
  }
  for (std::int32_t I = 0; I < Image->GetCount(); ++I) {
    const TGIFFrame& F = Image->GetFrame(I);
    const Platform::TBitmap* B = F.GetCachedBitmap();
    Bytes Rows;
    // A frame may have no bitmap, or a bitmap object without an image; neither has rows to read.
    if (B && B->HasImage())
      for (std::int32_t Y = 0; Y < B->ImageHeight(); ++Y) Rows.insert(Rows.end(), B->ScanLine(Y), B->ScanLine(Y) + B->Stride());
    O.pixels.push_back(std::move(Rows));
    O.palettes.push_back(B && B->HasImage() ? B->Colors() : std::vector<Platform::TRGBQuad>{});
    // A frame decoded without trouble gives 1 + 2 = 3, one marked corrupted as well gives 7, and
    // an empty bitmap object alone gives 1.
    O.marks.push_back((B ? 1 : 0) | (B && B->HasImage() ? 2 : 0) | (F.GetCorrupted() ? 4 : 0));
  }
  O.bitmapBytes = Image->BitmapBytes();
  return O;
}

TEST(ParallelDecode, DecodeAllFramesGivesWhatOneThreadGives) {
  // The fixed seed repeats the same cases on every run with one standard library; another
  // library's distributions may draw other values.
  std::mt19937 Random(1818);
  int Failures = 0, Refusals = 0;
  for (int Round = 0; Round < 150; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    const RandomCase C = MakeCase(Random);
    const Outcome One = DecodeAll(C, 1);
    Failures += !One.failure.empty();
    // Looks for the type name that Describe puts before the message, so renaming the exception
    // class would leave this at zero.
    Refusals += One.failure.find("EImageTooLarge") != std::string::npos;
    for (const std::int32_t Threads : {2, 3, 8}) {
      const Outcome Many = DecodeAll(C, Threads);
      // The failure and the marks are compared first because their values print readably; the
      // whole outcome then covers pixels, palettes and byte count.
      ASSERT_EQ(Many.failure, One.failure) << Threads << " threads";
      ASSERT_EQ(Many.marks, One.marks) << Threads << " threads";
      ASSERT_TRUE(Many == One) << Threads << " threads";
    }
  }
  // The cases must reach the paths that matter.
  EXPECT_GT(Failures, 30);
  // A refusal is counted among the failures as well. Without these floors the comparisons could
  // pass on cases in which nothing was refused.
  EXPECT_GT(Refusals, 10);
}

// The first failure from the last frame down is raised; the frames after it are decoded, the
// failing one is left empty and the ones before it as they were.
TEST(ParallelDecode, TheFirstFailureFromTheEndStopsIt) {
  const std::string Row(8 * 4, '1');
  std::vector<Frame> Frames;
  for (int I = 0; I < 8; ++I) Frames.push_back(Frame{.width = 8, .height = 4, .pixels = Row});
  Frames[5].damage = Damage::cutShort;
  // Decoding goes from frame 7 down and stops at 5, so this second failure must not be the one
  // reported, even if another thread meets it first.
  Frames[2].damage = Damage::badCodeSize;
  const RandomCase C{Animation(8, 4, Frames)};
  const Outcome One = DecodeAll(C, 1);
  EXPECT_NE(One.failure, "");
  // Frames 7 and 6 are decoded (3), frame 5 has a bitmap object without an image (1), and 4 to 0
  // were left untouched (0).
  EXPECT_EQ(One.marks, (std::vector<int>{0, 0, 0, 0, 0, 1, 3, 3}));
  EXPECT_TRUE(DecodeAll(C, 8) == One);
}

// A handler hears of every code and may cancel: with one, the frames decode on the caller's
// thread, and it hears what it hears with one thread.
TEST(ParallelDecode, AProgressHandlerHearsWhatItHearsWithOneThread) {
  std::vector<Frame> Frames;
  for (int I = 0; I < 6; ++I) {
    Frame F;
    F.width = 20 + I;
    F.height = 9;
    for (int P = 0; P < F.width * F.height; ++P) F.pixels += static_cast<char>('0' + (P + I) % 8);
    Frames.push_back(std::move(F));
  }
  Frames[1].damage = Damage::cutShort;
  const RandomCase C{Animation(30, 9, Frames)};
  struct Heard {
    std::vector<int> events;
    bool otherThread = false;
    Outcome outcome;
  };
  // CancelAt is the number of the psStarting event to cancel at, counted from 1, so 0 never
  // cancels.
  auto Run = [&](std::int32_t Threads, int CancelAt) {
    const ThreadCount Count(Threads);
    const auto Image = Load(C);
    Heard H;
    const std::thread::id Caller = std::this_thread::get_id();
    int Starts = 0;
    Image->OnProgress = [&](Platform::TObject*, Platform::TProgressStage Stage, std::uint8_t Percent, bool,
                            const Platform::TRect&, const std::string&) {
      H.otherThread |= std::this_thread::get_id() != Caller;
      // Percent is at most 255, so stage and percent cannot run together: stage 2 at 50 percent is
      // 2050.
      H.events.push_back(Stage * 1000 + Percent);
      if (Stage == Platform::psStarting && ++Starts == CancelAt) throw Platform::EAbort("cancelled");
    };
    try {
      Image->DecodeAllFrames();
    } catch (const std::exception& E) {
      H.outcome.failure = Describe(E);
    }
    for (std::int32_t I = 0; I < Image->GetCount(); ++I) {
      const Platform::TBitmap* B = Image->GetFrame(I).GetCachedBitmap();
      // Here a mark is just 1 for a decoded image and 0 otherwise, not the bits that DecodeAll
      // stores.
      H.outcome.marks.push_back(B && B->HasImage());
    }
    // The handler refers to locals that are destroyed before Image, so it is taken off first.
    Image->OnProgress = nullptr;
    return H;
  };
  for (const int CancelAt : {0, 2}) {
    const Heard One = Run(1, CancelAt), Many = Run(8, CancelAt);
    EXPECT_FALSE(Many.otherThread);
    // Two empty lists would be equal, so this makes sure the handler was called at all.
    EXPECT_GT(Many.events.size(), 10u);
    EXPECT_EQ(Many.events, One.events);
    EXPECT_EQ(Many.outcome.failure, One.outcome.failure);
    EXPECT_EQ(Many.outcome.marks, One.outcome.marks);
  }
}

// ---- The compositor ----

struct Shown {
  Bytes canvas;
  bool failed = false;
  std::string message;
  // What SetFrameIndex threw, kept apart from the failure the compositor itself reports in failed
  // and message.
  std::string raised;
  bool operator==(const Shown&) const = default;
};

// One compositor walks the whole order, so each step starts from the state the steps before it
// left. A step that throws is still recorded, with the canvas it leaves.
std::vector<Shown> Composite(const RandomCase& C, std::int32_t Threads, const std::vector<int>& Order, bool Raise) {
  const ThreadCount Count(Threads);
  const auto Image = Load(C);
  std::vector<Shown> Result;
  TGIFCompositor Compositor(*Image);
  Compositor.SetRaiseFailures(Raise);
  for (const int K : Order) {
    Shown S;
    try {
      Compositor.SetFrameIndex(K);
    } catch (const std::exception& E) {
      S.raised = Describe(E);
    }
    S.canvas.assign(Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
    S.failed = Compositor.GetFailed();
    S.message = Compositor.GetFailureMessage();
    Result.push_back(std::move(S));
  }
  return Result;
}

TEST(ParallelDecode, TheCompositorShowsWhatOneThreadShows) {
  std::mt19937 Random(2424);
  int Failed = 0;
  for (int Round = 0; Round < 120; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    const RandomCase C = MakeCase(Random);
    const int N = test::LoadGif(C.file, false)->GetCount();
    std::vector<int> Order;
    for (int K = 0; K < N; ++K) Order.push_back(K);
    // Then jumps, back and ahead, which leave frames decoded ahead unused.
    for (int Step = 0; Step < N; ++Step) Order.push_back(std::uniform_int_distribution<int>(0, N - 1)(Random));
    // Odd rounds have failures raised, even ones leave them to GetFailed, so both ways of
    // reporting are compared.
    const bool Raise = Round % 2 == 1;
    const std::vector<Shown> One = Composite(C, 1, Order, Raise);
    // Adds one per round in which some step failed, not one per step.
    Failed += std::any_of(One.begin(), One.end(), [](const Shown& S) { return S.failed; });
    for (const std::int32_t Threads : {2, 8}) {
      const std::vector<Shown> Many = Composite(C, Threads, Order, Raise);
      ASSERT_EQ(Many.size(), One.size());
      for (std::size_t I = 0; I < One.size(); ++I) ASSERT_TRUE(Many[I] == One[I]) << Threads << " threads, step " << I;
    }
  }
  EXPECT_GT(Failed, 20);
}

// Frames that cover the screen are made into canvas words ahead; an opaque one becomes the
// canvas, one with transparent pixels is laid over it. Disposals, damage, frames without colours
// and budgets that leave some frames' words out all show what one thread shows.
TEST(ParallelDecode, WholeScreenFramesShowWhatOneThreadShows) {
  std::mt19937 Random(1818);
  auto Uniform = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
  for (int Round = 0; Round < 60; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    const bool Global = Uniform(0, 3) != 0;
    const int W = Uniform(1, 160), H = Uniform(1, 120);
    std::vector<Frame> Frames(static_cast<std::size_t>(Uniform(2, 24)));
    for (Frame& F : Frames) {
      F.width = W;
      F.height = H;
      F.disposal = Uniform(0, 4) == 0 ? Uniform(2, 3) : 1;
      // Three colours mark a frame without any table; that happens only when there is no global
      // one, and then once in five.
      const int Colors = Global || Uniform(0, 4) != 0 ? 8 : 3;
      if (!Global && Colors == 8)
        for (int I = 0; I < Colors; ++I) F.local.push_back(Rgb{static_cast<std::uint8_t>(I * 30), 9, static_cast<std::uint8_t>(I)});
      const int Seed = Uniform(0, 1000);
      // Slanted bands shifted by Seed: with W = 20, Seed = 3 and 8 colours, pixel 47 is 47 / 7 + 3
      // + 7 / 5 = 10, and 10 % 8 gives '2'.
      for (int P = 0; P < W * H; ++P) F.pixels += static_cast<char>('0' + (P / 7 + Seed + P % W / 5) % Colors);
      if (Uniform(0, 2) == 0) F.transparent = static_cast<char>('0' + Uniform(0, Colors - 1));
      F.interlaced = Uniform(0, 4) == 0;
      const int Damaged = Uniform(0, 11);
      F.damage = Damaged == 0 ? Damage::badCodeSize : Damaged == 1 ? Damage::cutShort : Damaged == 2 ? Damage::earlyEnd : Damage::none;
    }
    RandomCase C;
    C.file = Animation(W, H, Frames, Global);
    // Every third round has a budget of 1 to 12 times the screen's pixel count, against 2 to 24
    // frames of that size.
    if (Round % 3 == 2) C.budget = std::int64_t{W} * H * Uniform(1, 12);
    const int N = static_cast<int>(Frames.size());
    std::vector<int> Order;
    for (int K = 0; K < N; ++K) Order.push_back(K);
    for (int Step = 0; Step < N / 2; ++Step) Order.push_back(Uniform(0, N - 1));
    const bool Raise = Round % 2 == 1;
    const std::vector<Shown> One = Composite(C, 1, Order, Raise);
    const std::vector<Shown> Many = Composite(C, 8, Order, Raise);
    ASSERT_EQ(Many.size(), One.size());
    for (std::size_t I = 0; I < One.size(); ++I) ASSERT_TRUE(Many[I] == One[I]) << "step " << I;
  }
}

// Frames decoding ahead read copies: the image may go while they run, and the compositor after it.
TEST(ParallelDecode, TheImageMayGoWhileTheCompositorDecodesAhead) {
  const ThreadCount Count(8);
  const int W = 300, H = 200;
  std::vector<Frame> Frames;
  for (int I = 0; I < 12; ++I) {
    Frame F;
    F.width = W;
    F.height = H;
    for (int P = 0; P < W * H; ++P) F.pixels += static_cast<char>('0' + (P * 7 + I + P / 13) % 8);
    Frames.push_back(std::move(F));
  }
  const Bytes File = Animation(W, H, Frames);
  for (int Round = 0; Round < 3; ++Round) {
    auto Image = test::LoadGif(File, false);
    auto Compositor = std::make_unique<TGIFCompositor>(*Image);
    // Showing frame 0 gives the compositor its chance to start on later frames before the image
    // changes or goes.
    Compositor->SetFrameIndex(0);
    if (Round == 0) {
      Image->Clear(); // changed: the count differs, so the compositor starts over
      EXPECT_THROW(Compositor->SetFrameIndex(1), Platform::EListError);
    } else if (Round == 1) {
      Image->DeleteFrame(1); // the frame decoded ahead for 1 was another: Reset forgets it
      Compositor->Reset();
      Compositor->SetFrameIndex(1);
      // The expected canvas comes from a second image with the same frame deleted, which never had
      // anything decoded ahead.
      const auto Fresh = test::LoadGif(File, false);
      Fresh->DeleteFrame(1);
      const ThreadCount One(1);
      TGIFCompositor Alone(*Fresh);
      Alone.SetFrameIndex(1);
      EXPECT_TRUE(std::ranges::equal(Compositor->GetCanvas(), Alone.GetCanvas()));
    }
    // The order is the point: the image goes first while decoding may still run. Nothing is
    // asserted; the round passes if both can be destroyed, and round 2 does only this.
    Image.reset();
    Compositor.reset();
  }
}

// ---- The frame decoder ----

struct Handed {
  // Stays -1 when handing out fails, since the assignment from Next is never reached.
  std::int32_t index = -1;
  Bytes stream;
  std::string failure;
  bool operator==(const Handed&) const = default;
};

std::vector<Handed> HandOut(const RandomCase& C, std::int32_t Threads, const std::vector<std::int32_t>& List,
                            std::vector<bool>& Corrupted) {
  const auto Image = Load(C);
  // The thread count goes straight to the decoder here, not through SetDecodeThreads.
  TGIFFrameDecoder Decoder(*Image, List, Threads);
  std::vector<Handed> Result;
  // The loop relies on a failing Next still moving past its item; otherwise GetDone would never
  // become true.
  while (!Decoder.GetDone()) {
    Handed H;
    Platform::TMemoryStream Stream;
    Stream.WriteByte(0xAB); // a failure leaves the stream empty, as SaveToBitmapStream does
    try {
      H.index = Decoder.Next(Stream);
    } catch (const std::exception& E) {
      H.failure = Describe(E);
    }
    H.stream.assign(Stream.Bytes().begin(), Stream.Bytes().end());
    Result.push_back(std::move(H));
  }
  // Once the list is used up, another call must throw. Next needs a stream it can modify, and the
  // dereferenced pointer supplies one that lasts for the call.
  EXPECT_THROW(Decoder.Next(*std::make_unique<Platform::TMemoryStream>()), Platform::EListError);
  Corrupted.clear();
  for (std::int32_t I = 0; I < Image->GetCount(); ++I) Corrupted.push_back(Image->GetFrame(I).GetCorrupted());
  return Result;
}

TEST(ParallelDecode, TheFrameDecoderHandsOutWhatSaveToBitmapStreamWrites) {
  std::mt19937 Random(3131);
  for (int Round = 0; Round < 120; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    const RandomCase C = MakeCase(Random);
    const auto Image = Load(C);
    // Every frame, some twice, in any order, and one the image lacks.
    std::vector<std::int32_t> List;
    for (std::int32_t K = 0; K < Image->GetCount(); ++K) List.push_back(K);
    for (int K = 0; K < 4; ++K) List.push_back(std::uniform_int_distribution<std::int32_t>(0, Image->GetCount() - 1)(Random));
    std::shuffle(List.begin(), List.end(), Random);
    // GetCount() is the first index out of range. It goes in the middle, so items after the
    // failure must still come out: with 6 frames the list has 10 entries and it lands at position
    // 5.
    List.insert(List.begin() + static_cast<std::ptrdiff_t>(List.size() / 2), Image->GetCount());
    // What SaveToBitmapStream writes, frame after frame.
    std::vector<Handed> Expected;
    for (const std::int32_t K : List) {
      Handed H;
      Platform::TMemoryStream Stream;
      Stream.WriteByte(0xAB);
      try {
        // For the index the image lacks, GetFrame is what throws, so it has to be inside the try.
        Image->GetFrame(K).SaveToBitmapStream(Stream);
        H.index = K;
      } catch (const std::exception& E) {
        H.failure = Describe(E);
      }
      H.stream.assign(Stream.Bytes().begin(), Stream.Bytes().end());
      Expected.push_back(std::move(H));
    }
    std::vector<bool> ExpectedCorrupted;
    // Read after the whole list is written, as HandOut does, so both sides compare the marks left
    // at the end.
    for (std::int32_t I = 0; I < Image->GetCount(); ++I) ExpectedCorrupted.push_back(Image->GetFrame(I).GetCorrupted());
    for (const std::int32_t Threads : {1, 2, 8}) {
      std::vector<bool> Corrupted;
      const std::vector<Handed> Got = HandOut(C, Threads, List, Corrupted);
      ASSERT_EQ(Got.size(), Expected.size());
      for (std::size_t I = 0; I < Got.size(); ++I) {
        ASSERT_EQ(Got[I].failure, Expected[I].failure) << Threads << " threads, item " << I;
        ASSERT_TRUE(Got[I] == Expected[I]) << Threads << " threads, item " << I;
      }
      EXPECT_EQ(Corrupted, ExpectedCorrupted);
    }
  }
}

TEST(ParallelDecode, TheImageMayGoBeforeTheFrameDecoder) {
  const int W = 300, H = 200;
  std::vector<Frame> Frames;
  for (int I = 0; I < 10; ++I) {
    Frame F;
    F.width = W;
    F.height = H;
    for (int P = 0; P < W * H; ++P) F.pixels += static_cast<char>('0' + (P * 5 + I + P / 17) % 8);
    Frames.push_back(std::move(F));
  }
  auto Image = test::LoadGif(Animation(W, H, Frames), false);
  auto Decoder = std::make_unique<TGIFFrameDecoder>(*Image, std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8);
  Platform::TMemoryStream Stream;
  // Taking one item leaves nine in the list, so the decoder still has work outstanding when the
  // image goes.
  EXPECT_EQ(Decoder->Next(Stream), 0);
  Image.reset();
  Decoder.reset();
}

} // namespace
