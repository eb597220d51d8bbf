// The optimizer: the source composited frame by frame, and each screen written as the smallest
// frame that turns what a decoder shows before it into that screen.
//
// Pass 1 composites the source once to merge identical screens and to learn which colours each
// frame brings, which decides the global table. Pass 2 composites it again and, keeping what
// the output shows before each frame, chooses the frame's rectangle, colours, transparency and
// the disposal of the frame before. Only two screens of the source and a few of the output are
// held at a time, so a long animation costs no more memory than a short one.

#include "gif/GifOptimizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "gif/internal/GifBlocks.h"
#include "gif/GifCompositor.h"
#include "gif/internal/LzwChoiceEncoder.h"
#include "platform/Exceptions.h"

namespace GifCodec {

using namespace Platform;

namespace {

static_assert(std::endian::native == std::endian::little, "a canvas word holds R G B A in memory order");

// A screen, one word a pixel as the compositor lays it out; 0 is transparent, every other word
// is opaque.
using TScreen = std::vector<std::uint32_t>;

constexpr std::uint32_t MaxDelay = 0xFFFF;
// Browsers show a frame of a shorter delay for 1/10 s.
constexpr std::uint16_t ShortestDelay = 2;
constexpr std::uint16_t BrowserDelay = 10;
// Colours counted per frame in pass 1; a frame with more can share no table.
constexpr int CountedColors = 4096;

std::uint16_t ShownDelay(std::uint16_t Delay) { return Delay < ShortestDelay ? BrowserDelay : Delay; }

bool Mergeable(std::uint32_t Sum, std::uint16_t Delay) {
  return Sum >= ShortestDelay && Delay >= ShortestDelay && Sum + Delay <= MaxDelay;
}

std::uint16_t Word(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | (P[1] << 8)); }

void PutWord(std::uint8_t* P, std::uint32_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}

std::uint32_t Rgb(std::uint32_t Word) { return Word & 0xFFFFFFu; }

// ---- Rectangles ----

struct TRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  std::int64_t Area() const { return Empty() ? 0 : std::int64_t{right - left} * (bottom - top); }
  TRect United(const TRect& Other) const {
    if (Empty()) return Other;
    if (Other.Empty()) return *this;
    return {std::min(left, Other.left), std::min(top, Other.top), std::max(right, Other.right), std::max(bottom, Other.bottom)};
  }
};

// The bounding box of the pixels where Test(a, b) holds; rows that are equal are passed over
// whole, since most of a screen stays as it was from one frame to the next.
template <class TTest>
TRect BoundingBox(const TScreen& A, const TScreen& B, std::int32_t W, std::int32_t H, bool RowsEqualPass, TTest Test) {
  if (W == 0 || H == 0) return {};
  TRect Box{W, H, 0, 0};
  for (std::int32_t Y = 0; Y < H; ++Y) {
    const std::uint32_t* RowA = A.data() + static_cast<std::size_t>(Y) * W;
    const std::uint32_t* RowB = B.data() + static_cast<std::size_t>(Y) * W;
    if (RowsEqualPass && std::memcmp(RowA, RowB, static_cast<std::size_t>(W) * 4) == 0) continue;
    std::int32_t X0 = 0;
    while (X0 < W && !Test(RowA[X0], RowB[X0])) ++X0;
    if (X0 == W) continue;
    std::int32_t X1 = W - 1;
    while (!Test(RowA[X1], RowB[X1])) --X1;
    Box.left = std::min(Box.left, X0);
    Box.right = std::max(Box.right, X1 + 1);
    Box.top = std::min(Box.top, Y);
    Box.bottom = Y + 1;
  }
  return Box.Empty() ? TRect{} : Box;
}

// Where the screens differ.
TRect Changed(const TScreen& Before, const TScreen& After, std::int32_t W, std::int32_t H) {
  return BoundingBox(Before, After, W, H, true, [](std::uint32_t A, std::uint32_t B) { return A != B; });
}

// Pixels that After needs transparent where Before shows them opaque: no frame can draw that,
// only a disposal can.
TRect Uncovered(const TScreen& Before, const TScreen& After, std::int32_t W, std::int32_t H) {
  return BoundingBox(Before, After, W, H, true, [](std::uint32_t A, std::uint32_t B) { return A != 0 && B == 0; });
}

// ---- Colours ----

// Colour to table index, for at most 256 colours.
class TColorIndex {
public:
  TColorIndex() { FSlots.fill(Empty); }
  void Clear() { FSlots.fill(Empty); }
  void Add(std::uint32_t Color, int Index) {
    std::size_t Slot = Hash(Color);
    while (FSlots[Slot] != Empty) Slot = (Slot + 1) & Mask;
    FSlots[Slot] = static_cast<std::uint64_t>(Color) << 8 | static_cast<std::uint64_t>(Index);
  }
  int Find(std::uint32_t Color) const {
    for (std::size_t Slot = Hash(Color);; Slot = (Slot + 1) & Mask) {
      const std::uint64_t Entry = FSlots[Slot];
      if (Entry == Empty) return -1;
      if (Entry >> 8 == Color) return static_cast<int>(Entry & 0xFF);
    }
  }

private:
  static constexpr std::size_t Size = 1024;
  static constexpr std::size_t Mask = Size - 1;
  static constexpr std::uint64_t Empty = ~std::uint64_t{0};
  static std::size_t Hash(std::uint32_t Color) { return (Color * 0x9E3779B1u) >> 22; }
  std::array<std::uint64_t, Size> FSlots;
};

// Distinct colours with their pixel counts, up to CountedColors of them.
class TColorCounter {
public:
  TColorCounter() : FSlots(SlotCount, 0) {}
  void Clear() {
    for (const std::uint32_t Slot : FUsed) FSlots[Slot] = 0;
    FUsed.clear();
    FTooMany = false;
  }
  void Count(std::uint32_t Rgb) {
    if (FTooMany) return;
    const std::uint64_t Key = static_cast<std::uint64_t>(Rgb) + 1;
    std::uint32_t Slot = (Rgb * 0x9E3779B1u) >> (32 - SlotBits);
    for (;;) {
      std::uint64_t& Entry = FSlots[Slot];
      if (Entry == 0) {
        if (static_cast<int>(FUsed.size()) == CountedColors) {
          FTooMany = true;
          return;
        }
        Entry = Key << 32 | 1;
        FUsed.push_back(Slot);
        return;
      }
      if (Entry >> 32 == Key) {
        if ((Entry & 0xFFFFFFFFu) != 0xFFFFFFFFu) ++Entry;
        return;
      }
      Slot = (Slot + 1) & (SlotCount - 1);
    }
  }
  bool TooMany() const { return FTooMany; }
  // The colours, most pixels first (then by colour, so that the order is fixed).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Colors() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> List; // colour, pixels
    for (const std::uint32_t Slot : FUsed)
      List.emplace_back(static_cast<std::uint32_t>((FSlots[Slot] >> 32) - 1), static_cast<std::uint32_t>(FSlots[Slot]));
    std::sort(List.begin(), List.end(), [](const auto& A, const auto& B) { return A.second != B.second ? A.second > B.second : A.first < B.first; });
    return List;
  }

private:
  static constexpr int SlotBits = 14;
  static constexpr std::uint32_t SlotCount = 1u << SlotBits;
  std::vector<std::uint64_t> FSlots; // (colour + 1) << 32 | pixels
  std::vector<std::uint32_t> FUsed;
  bool FTooMany = false;
};

int BitsFor(int Entries) {
  int Bits = 1;
  while ((1 << Bits) < Entries) ++Bits;
  return Bits;
}

// ---- The source ----

// The source's screens, frame by frame, through a compositor that raises what fails.
class TSource {
public:
  explicit TSource(const TGIFImage& Image) : FCompositor(Image) { FCompositor.SetRaiseFailures(true); }

  std::int32_t Width() const { return FCompositor.GetWidth(); }
  std::int32_t Height() const { return FCompositor.GetHeight(); }

  // The screen after frame Index, into Screen.
  void Show(std::int32_t Index, TScreen& Screen) {
    try {
      FCompositor.SetFrameIndex(Index);
    } catch (const EAbort&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& Failure) {
      throw EInvalidGraphicOperation(Format("Frame %d cannot be optimized: %s", FCompositor.GetFrameIndex(), Failure.what()));
    }
    const std::span<const std::uint8_t> Canvas = FCompositor.GetCanvas();
    Screen.resize(Canvas.size() / 4);
    if (!Canvas.empty()) std::memcpy(Screen.data(), Canvas.data(), Canvas.size());
  }

private:
  TGIFCompositor FCompositor;
};

// A run of source frames with the same screen, written as one frame.
struct TGroup {
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::uint32_t delay = 0;
  // The colours the frame brings (those of the pixels that changed), most pixels first;
  // empty with tooMany.
  std::vector<std::uint32_t> colors;
  bool tooMany = false;
};

// ---- Frames as written ----

struct TPlan {
  TRect rect; // never empty
  bool local = false;
  std::vector<std::uint32_t> localColors; // the local table's colours; entries after them are black
  int tableBits = 1;                       // of the local table
  int transparent = -1;
  std::vector<std::uint8_t> data; // code size byte, sub-blocks, terminator
  std::int64_t Bytes() const {
    return static_cast<std::int64_t>(data.size()) + (local ? 3 << tableBits : 0) + (transparent >= 0 ? 8 : 0);
  }
};

struct TFrameOut {
  TPlan plan;
  TDisposalMethod disposal = dmUndefined;
  std::uint32_t delay = 0;
  std::vector<const TStringList*> comments;
};

// What one frame's pixels ask of it: drawn in their colour (they changed), free to be drawn
// or left (they stay, and are opaque), or left (they stay transparent).
enum TPixelNeed : std::uint8_t { pnDraw, pnFree, pnLeave };

class TFrameEncoder {
public:
  TFrameEncoder(std::int32_t Width, std::int32_t Height, const std::vector<std::uint32_t>& Global)
      : FWidth(Width), FHeight(Height), FGlobal(Global) {
    for (std::size_t I = 0; I < Global.size(); ++I) FGlobalIndex.Add(Global[I], static_cast<int>(I));
  }

  // The smallest frame over Rect (empty: a pixel that stays) that turns Before into After, or
  // false when no frame can. Thorough tries every way and both table rules; Quick only the
  // two plain ways.
  bool Encode(const TScreen& Before, const TScreen& After, TRect Rect, TOptimizeLevel Level, bool Quick, TPlan& Best) {
    if (FWidth == 0 || FHeight == 0) return EncodeOffScreen(Best);
    Rect = Drawn(Rect);
    Classify(Before, After, Rect);
    if (!ChooseTable(false)) return false;
    if (TryWays(Rect, Level, Quick, Best)) return true;
    // A global table with no entry the frame leaves unused for transparency.
    return !FLocal && ChooseTable(true) && TryWays(Rect, Level, Quick, Best);
  }

  // The rectangle a frame over Rect takes: a frame with nothing to draw still draws a pixel
  // (and one off a screen without pixels).
  TRect Drawn(const TRect& Rect) const {
    if (!Rect.Empty()) return Rect;
    const TRect Pixel{0, 0, std::min(FWidth, 1), std::min(FHeight, 1)};
    return Pixel.Empty() ? TRect{0, 0, 1, 1} : Pixel;
  }

private:
  // The pixels that stay may keep their index or be left (the transparent index, which no
  // drawn pixel uses). The ways tried: all kept; all left; left where they lie in a run of at
  // least some length in the order the pixels are encoded, runs of one colour that goes on in
  // the drawn pixels beside them kept or not; and, thorough, the runs' way and the all-left way
  // with each pixel that stays free to take the other value where the LZW strings then go
  // further, the all-left one also with each string judged by the one after it. Each way keeps
  // indices only below the code size that the drawn pixels need, and also below none. The way
  // that makes the fewest bytes is then encoded with the table kept full too.
  struct TWay {
    int run;        // 0: every pixel that stays kept; -1: every one left; else the run length
    bool merge;     // runs of one colour that goes on beside them kept
    bool choose;    // each pixel that stays free to take the other value
    bool lookAhead = false; // choosing, each string judged with the one after it
  };

  bool TryWays(const TRect& Rect, TOptimizeLevel Level, bool Quick, TPlan& Best) {
    std::array<bool, 256> Drawn{};
    int DrawnLargest = 1, FreeLargest = -1;
    bool AnyLeave = false;
    for (std::size_t I = 0; I < FNeeds.size(); ++I) {
      const int Index = FIndices[I];
      switch (FNeeds[I]) {
        case pnDraw:
          Drawn[static_cast<std::size_t>(Index)] = true;
          DrawnLargest = std::max(DrawnLargest, Index);
          break;
        case pnFree: FreeLargest = std::max(FreeLargest, Index); break;
        case pnLeave: AnyLeave = true; break;
      }
    }
    int Transparent = -1;
    for (int I = 0; I < (1 << FTableBits) && Transparent < 0; ++I)
      if (!Drawn[static_cast<std::size_t>(I)]) Transparent = I;
    const int Least = BitsFor(std::max(DrawnLargest, Transparent) + 1);
    const int Most = BitsFor(std::max({DrawnLargest, FreeLargest, Transparent}) + 1);

    std::vector<TWay> Ways = {{0, false, false}};
    if (FFreeCount > 0 && Level >= olNormal) {
      Ways.push_back({-1, false, false});
      if (!Quick) Ways.push_back({32, false, false});
      if (Level >= olThorough && !Quick)
        Ways.insert(Ways.end(), {{16, false, false}, {64, false, false}, {32, true, false}, {32, false, true}, {-1, false, true},
                                 {-1, false, true, true}});
    }
    const bool Runs = std::any_of(Ways.begin(), Ways.end(), [](const TWay& W) { return W.run > 0; });
    if (Runs) MeasureRuns();

    bool Found = false;
    int BestBits = 0;
    TWay BestWay{};
    for (const int Bits : {Least, Most}) {
      if (Bits == Most && Least == Most && Found) continue;
      if (Bits == Least && Least != Most && Level == olBasic) continue; // the plain way: every index kept
      if (Bits == Most && Found && Quick) continue;
      // Looking ahead costs as much as the other ways together: only where the same way without
      // it came about best.
      std::int64_t GreedyBytes = -1;
      for (const TWay& Way : Ways) {
        if (Way.run < 0 && Bits != Least) continue;
        if (Way.lookAhead && (GreedyBytes < 0 || GreedyBytes * 1000 > Best.Bytes() * 1001)) continue;
        TPlan Plan;
        if (!EncodeWay(Rect, Way, Bits, Transparent, AnyLeave, lcWhenFull, Plan)) continue;
        if (Way.choose && Way.run < 0 && !Way.lookAhead) GreedyBytes = Plan.Bytes();
        if (!Found || Plan.Bytes() < Best.Bytes()) {
          Best = std::move(Plan);
          BestBits = Bits;
          BestWay = Way;
          Found = true;
        }
      }
    }
    if (Found && Level >= olThorough && !Quick && Rect.Area() > 16384) {
      for (const TLzwClearRule Rule : {lcWhenWorse, lcWhenAnyWorse, lcNever}) {
        TPlan Plan;
        if (EncodeWay(Rect, BestWay, BestBits, Transparent, AnyLeave, Rule, Plan) && Plan.Bytes() < Best.Bytes()) Best = std::move(Plan);
      }
    }
    return Found;
  }

  // Per pixel that stays, the length of the run of such pixels it lies in, in the order the
  // pixels are encoded (rows run on into the next); and the same with runs of one colour that
  // goes on in a drawn pixel beside them counted 0.
  void MeasureRuns() {
    const std::size_t Count = FNeeds.size();
    FRuns.assign(Count, 0);
    FMergedRuns.assign(Count, 0);
    for (std::size_t X = 0; X < Count;) {
      if (FNeeds[X] == pnDraw) {
        ++X;
        continue;
      }
      std::size_t End = X;
      bool Uniform = true;
      while (End < Count && FNeeds[End] != pnDraw) {
        Uniform = Uniform && FNeeds[End] == pnFree && FIndices[End] == FIndices[X];
        ++End;
      }
      const auto Length = static_cast<std::uint32_t>(End - X);
      const int C = FIndices[X];
      const bool GoesOn = Uniform && C >= 0 && ((X > 0 && FIndices[X - 1] == C) || (End < Count && FIndices[End] == C));
      std::fill(FRuns.begin() + static_cast<std::ptrdiff_t>(X), FRuns.begin() + static_cast<std::ptrdiff_t>(End), Length);
      std::fill(FMergedRuns.begin() + static_cast<std::ptrdiff_t>(X), FMergedRuns.begin() + static_cast<std::ptrdiff_t>(End), GoesOn ? 0u : Length);
      X = End;
    }
  }

  bool EncodeWay(const TRect& Rect, const TWay& Way, int Bits, int Transparent, bool AnyLeave, TLzwClearRule Rule, TPlan& Plan) {
    const int Limit = 1 << Bits;
    const std::size_t Count = FNeeds.size();
    // Without a transparent index every pixel must be drawn in its own colour.
    if (Transparent < 0 && (AnyLeave || Way.run != 0)) return false;
    const auto Left = static_cast<std::uint8_t>(std::max(Transparent, 0));
    // Which pixels that stay are left: every one, none, or those in runs long enough.
    const std::uint32_t* Runs = Way.run > 0 ? (Way.merge ? FMergedRuns : FRuns).data() : nullptr;
    const auto RunLength = static_cast<std::uint32_t>(std::max(Way.run, 0));
    const bool LeaveAll = Way.run < 0;
    bool NeedsTransparent = AnyLeave;
    unsigned Largest = 0;
    FPixels.resize(Count);
    FAlternatives.resize(Way.choose ? Count : 0);
    std::uint8_t* const Pixels = FPixels.data();
    std::uint8_t* const Alternatives = Way.choose ? FAlternatives.data() : nullptr;
    for (std::size_t I = 0; I < Count; ++I) {
      const int Index = FIndices[I];
      std::uint8_t Pixel = Left, Other = Left;
      if (FNeeds[I] == pnDraw) {
        Pixel = Other = static_cast<std::uint8_t>(Index);
      } else if (FNeeds[I] == pnFree && Index >= 0 && Index < Limit && Index != Transparent) {
        const bool Leave = LeaveAll || (Runs && Runs[I] >= RunLength);
        if (Transparent < 0) {
          Pixel = Other = static_cast<std::uint8_t>(Index); // nothing to leave it with, and no way leaves
        } else {
          Pixel = Leave ? Left : static_cast<std::uint8_t>(Index);
          Other = Leave ? static_cast<std::uint8_t>(Index) : Left;
        }
      } else if (Transparent < 0) {
        return false; // a pixel to leave, and no index to leave it with
      }
      if (Alternatives) {
        Alternatives[I] = Other;
        NeedsTransparent = NeedsTransparent || Other == Left;
        Largest = std::max<unsigned>(Largest, Other);
      }
      Pixels[I] = Pixel;
      NeedsTransparent = NeedsTransparent || Pixel == Left;
      Largest = std::max<unsigned>(Largest, Pixel);
    }
    if (Transparent < 0) NeedsTransparent = false;
    const int Used = NeedsTransparent ? Transparent : -1;
    Plan = TPlan();
    Plan.rect = Rect;
    Plan.local = FLocal;
    if (FLocal) Plan.localColors = FLocalColors;
    Plan.tableBits = FTableBits;
    Plan.transparent = Used;
    Plan.data = FEncoder.Encode(FPixels, FAlternatives, std::max(2, BitsFor(std::max(static_cast<int>(Largest), Used) + 1)), Rule,
                                 TLzwTactics{Way.lookAhead});
    return true;
  }

  // A screen without pixels still takes a frame for each delay: one pixel beside it.
  bool EncodeOffScreen(TPlan& Best) {
    Best = TPlan();
    Best.rect = {0, 0, 1, 1};
    const std::uint8_t Pixel = 0;
    Best.data = FEncoder.Encode(std::span(&Pixel, 1), {}, 2, lcWhenFull);
    return true;
  }

  void Classify(const TScreen& Before, const TScreen& After, const TRect& Rect) {
    const std::size_t Count = static_cast<std::size_t>(Rect.Area());
    FNeeds.resize(Count);
    FColors.resize(Count);
    FFreeCount = 0;
    std::size_t I = 0;
    for (std::int32_t Y = Rect.top; Y < Rect.bottom; ++Y) {
      const std::size_t Row = static_cast<std::size_t>(Y) * FWidth;
      for (std::int32_t X = Rect.left; X < Rect.right; ++X, ++I) {
        const std::uint32_t From = Before[Row + X], To = After[Row + X];
        FColors[I] = To;
        if (From != To) {
          // A pixel that must turn transparent cannot be drawn; the disposals before see to it.
          if (To == 0) GifError(SGIFEncodeError);
          FNeeds[I] = pnDraw;
        } else if (To != 0) {
          FNeeds[I] = pnFree;
          ++FFreeCount;
        } else {
          FNeeds[I] = pnLeave;
        }
      }
    }
  }

  // The global table when it has every colour drawn, else a local one of those colours, and
  // the spare entries of its size for the colours of pixels that stay. Fills FIndices: a
  // pixel's index, or -1 for one that stays in a colour the table lacks.
  bool ChooseTable(bool ForceLocal) {
    bool Global = !FGlobal.empty() && !ForceLocal;
    FIndices.resize(FNeeds.size());
    // Neighbours mostly share a colour, whose index is then looked up once for the run. Gives
    // false at the first pixel to draw that the table lacks.
    const auto Index = [&](const TColorIndex& Table) {
      std::uint32_t RunColor = 0; // transparent, which only pixels left have
      int RunIndex = -1;
      for (std::size_t I = 0; I < FNeeds.size(); ++I) {
        if (FNeeds[I] == pnLeave) {
          FIndices[I] = -1;
          continue;
        }
        if (FColors[I] != RunColor) {
          RunColor = FColors[I];
          RunIndex = Table.Find(RunColor);
        }
        FIndices[I] = RunIndex;
        if (RunIndex < 0 && FNeeds[I] == pnDraw) return false;
      }
      return true;
    };
    Global = Global && Index(FGlobalIndex);
    FLocal = !Global;
    if (Global) {
      FTableBits = BitsFor(static_cast<int>(FGlobal.size()));
      return true;
    }
    FCounter.Clear();
    for (std::size_t I = 0; I < FNeeds.size(); ++I)
      if (FNeeds[I] == pnDraw) FCounter.Count(Rgb(FColors[I]));
    if (FCounter.TooMany()) return false;
    FLocalColors.clear();
    for (const auto& [Color, Pixels] : FCounter.Colors()) FLocalColors.push_back(Color | 0xFF000000u);
    if (FLocalColors.size() > 256) return false;
    // A spare entry for the transparent index where pixels may need it.
    const bool Spare = FFreeCount > 0 || std::find(FNeeds.begin(), FNeeds.end(), pnLeave) != FNeeds.end();
    // With 256 colours drawn there is no room for it, and only a frame that needs none works.
    const int Entries = std::min(static_cast<int>(FLocalColors.size()) + (Spare ? 1 : 0), 256);
    FTableBits = BitsFor(std::max(Entries, 2));
    if (Spare && FFreeCount > 0) {
      FCounter.Clear();
      for (std::size_t I = 0; I < FNeeds.size(); ++I)
        if (FNeeds[I] == pnFree) FCounter.Count(Rgb(FColors[I]));
      FLocalIndex.Clear();
      for (std::size_t I = 0; I < FLocalColors.size(); ++I) FLocalIndex.Add(FLocalColors[I], static_cast<int>(I));
      const int Room = (1 << FTableBits) - 1; // one stays free for transparency
      for (const auto& [Color, Pixels] : FCounter.Colors()) {
        if (static_cast<int>(FLocalColors.size()) >= Room) break;
        if (FLocalIndex.Find(Color | 0xFF000000u) < 0) FLocalColors.push_back(Color | 0xFF000000u);
      }
    }
    FLocalIndex.Clear();
    for (std::size_t I = 0; I < FLocalColors.size(); ++I) FLocalIndex.Add(FLocalColors[I], static_cast<int>(I));
    return Index(FLocalIndex);
  }

  std::int32_t FWidth, FHeight;
  const std::vector<std::uint32_t>& FGlobal;
  TColorIndex FGlobalIndex;
  TColorIndex FLocalIndex;
  TColorCounter FCounter;
  TLzwChoiceEncoder FEncoder;
  // The frame being encoded, pixel by pixel over its rectangle.
  std::vector<TPixelNeed> FNeeds;
  std::vector<std::uint32_t> FColors;
  std::vector<int> FIndices;
  std::int64_t FFreeCount = 0;
  bool FLocal = false;
  std::vector<std::uint32_t> FLocalColors;
  int FTableBits = 1;
  std::vector<std::uint8_t> FPixels;
  std::vector<std::uint8_t> FAlternatives;
  std::vector<std::uint32_t> FRuns, FMergedRuns;
};

// What a decoder shows after a frame over Rect and its disposal, from what it showed before
// (Before) and with the frame (After).
// The rectangle may lie off a screen without pixels, as the frame such a screen gets does.
void Disposed(const TScreen& Before, const TScreen& After, const TRect& Rect, TDisposalMethod Disposal, std::int32_t W,
              std::int32_t H, TScreen& Result) {
  if (Disposal == dmRestorePrevious) {
    Result = Before;
    return;
  }
  Result = After;
  if (Disposal != dmRestoreBackground) return;
  const std::int32_t Left = std::clamp(Rect.left, 0, W), Right = std::clamp(Rect.right, 0, W);
  for (std::int32_t Y = std::max(Rect.top, 0); Y < std::min(Rect.bottom, H); ++Y)
    std::fill(Result.data() + static_cast<std::size_t>(Y) * W + Left, Result.data() + static_cast<std::size_t>(Y) * W + Right, 0u);
}

// Whether the pixels that differ within Box hold more than 256 colours: no frame could draw them.
bool TooManyColors(const TScreen& Before, const TScreen& After, const TRect& Box, std::int32_t W) {
  std::array<std::uint32_t, 512> Seen{}; // colour + 1, open addressing
  int Count = 0;
  for (std::int32_t Y = Box.top; Y < Box.bottom; ++Y)
    for (std::int32_t X = Box.left; X < Box.right; ++X) {
      const std::size_t I = static_cast<std::size_t>(Y) * W + X;
      if (After[I] == Before[I]) continue;
      const std::uint32_t Key = Rgb(After[I]) + 1;
      std::size_t Slot = (Key * 0x9E3779B1u) >> 23;
      while (Seen[Slot] != 0 && Seen[Slot] != Key) Slot = (Slot + 1) & 511;
      if (Seen[Slot] == 0) {
        if (++Count > 256) return true;
        Seen[Slot] = Key;
      }
    }
  return false;
}

// ---- Writing ----

constexpr std::uint8_t CommentLabel = 0xFE;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t ApplicationLabel = 0xFF;

bool HasText(const TStringList& Lines) {
  return std::any_of(Lines.Items().begin(), Lines.Items().end(), [](const std::string& L) { return !L.empty(); });
}

// Each line its own sub-blocks, as the codec's writer lays them out; empty lines have none.
void WriteComment(TStream& Stream, const TStringList& Lines) {
  Stream.WriteByte(ExtensionIntroducer);
  Stream.WriteByte(CommentLabel);
  for (const std::string& Line : Lines.Items())
    for (std::size_t At = 0; At < Line.size(); At += 255) {
      const std::size_t N = std::min<std::size_t>(255, Line.size() - At);
      Stream.WriteByte(static_cast<std::uint8_t>(N));
      Stream.WriteBuffer(Line.data() + At, static_cast<std::int64_t>(N));
    }
  Stream.WriteByte(0);
}

void WriteTable(TStream& Stream, const std::vector<std::uint32_t>& Colors, int Bits) {
  std::vector<std::uint8_t> Triples(static_cast<std::size_t>(3) << Bits, 0);
  for (std::size_t I = 0; I < Colors.size(); ++I) {
    Triples[3 * I] = static_cast<std::uint8_t>(Colors[I]);
    Triples[3 * I + 1] = static_cast<std::uint8_t>(Colors[I] >> 8);
    Triples[3 * I + 2] = static_cast<std::uint8_t>(Colors[I] >> 16);
  }
  Stream.WriteBuffer(Triples.data(), static_cast<std::int64_t>(Triples.size()));
}

std::vector<const TStringList*> FrameComments(const TGIFFrame& Frame) {
  std::vector<const TStringList*> Comments;
  if (const TExtensionList* List = Frame.GetExtensionList())
    for (const auto& Extension : *List)
      if (Extension && Extension->extensionKind == ekComment && Extension->lines && HasText(*Extension->lines))
        Comments.push_back(Extension->lines.get());
  return Comments;
}

// The bytes of a table that holds Colors and a spare entry.
std::int64_t TableBytes(std::size_t Colors) { return std::int64_t{3} << BitsFor(static_cast<int>(std::min<std::size_t>(Colors + 1, 256))); }

// The global table: every colour when all fit. Else frames gathered around one of them, as many
// as fit in 256 colours together, whichever gathering spares the most bytes of local tables;
// none when no gathering spares more than the table costs. Colours most frames bring come
// first, so that frames of few colours take small codes.
std::vector<std::uint32_t> ChooseGlobal(const std::vector<TGroup>& Groups) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Tally; // colour, frames
  {
    std::vector<std::uint32_t> Each;
    for (const TGroup& G : Groups) Each.insert(Each.end(), G.colors.begin(), G.colors.end());
    std::sort(Each.begin(), Each.end());
    for (std::size_t I = 0; I < Each.size();) {
      std::size_t J = I;
      while (J < Each.size() && Each[J] == Each[I]) ++J;
      Tally.emplace_back(Each[I], static_cast<std::uint32_t>(J - I));
      I = J;
    }
  }
  std::sort(Tally.begin(), Tally.end(), [](const auto& A, const auto& B) { return A.second != B.second ? A.second > B.second : A.first < B.first; });
  const auto InOrder = [&](const std::vector<std::uint32_t>& Sorted) {
    std::vector<std::uint32_t> Ordered;
    for (const auto& [Color, Frames] : Tally)
      if (std::binary_search(Sorted.begin(), Sorted.end(), Color)) Ordered.push_back(Color);
    return Ordered;
  };
  const bool TooMany = std::any_of(Groups.begin(), Groups.end(), [](const TGroup& G) { return G.tooMany; });
  if (Tally.size() <= 256 && !TooMany) {
    std::vector<std::uint32_t> All;
    for (const auto& [Color, Frames] : Tally) All.push_back(Color);
    if (All.empty()) All.push_back(0xFF000000u); // black, for frames that only leave pixels
    return All;
  }

  std::vector<std::vector<std::uint32_t>> Sets;
  for (const TGroup& G : Groups) {
    Sets.push_back(G.colors);
    std::sort(Sets.back().begin(), Sets.back().end());
  }
  const auto Spared = [&](const std::vector<std::uint32_t>& Table) {
    std::int64_t Bytes = -TableBytes(Table.size());
    for (std::size_t F = 0; F < Groups.size(); ++F)
      if (!Groups[F].tooMany && std::includes(Table.begin(), Table.end(), Sets[F].begin(), Sets[F].end())) Bytes += TableBytes(Sets[F].size());
    return Bytes;
  };
  std::vector<std::uint32_t> Best;
  std::int64_t BestSpared = 0;
  // Seeds spread over the animation, so that a long one costs no more than 64 gatherings.
  const std::size_t Step = std::max<std::size_t>(1, Groups.size() / 64);
  for (std::size_t Seed = 0; Seed < Groups.size(); Seed += Step) {
    if (Groups[Seed].tooMany) continue;
    std::vector<std::uint32_t> Table = Sets[Seed], United;
    for (std::size_t K = 1; K < Groups.size(); ++K) {
      const std::size_t F = (Seed + K) % Groups.size();
      if (Groups[F].tooMany) continue;
      United.clear();
      std::set_union(Table.begin(), Table.end(), Sets[F].begin(), Sets[F].end(), std::back_inserter(United));
      if (United.size() <= 256) std::swap(Table, United);
    }
    const std::int64_t Bytes = Spared(Table);
    if (Bytes > BestSpared) {
      BestSpared = Bytes;
      Best = std::move(Table);
    }
  }
  return InOrder(Best);
}

} // namespace

// ---- Delays and the comparison ----

std::uint16_t FrameDelay(const TGIFFrame& Frame) {
  int Largest = -1;
  if (const TExtensionList* List = Frame.GetExtensionList())
    for (const auto& Extension : *List)
      if (Extension && Extension->extensionKind == ekGraphicControl) Largest = std::max<int>(Largest, Word(&Extension->fixedBlock[2]));
  if (Largest >= 0 && std::min(Largest * 10, 0xFFFF) == Frame.GetAnimateInterval()) return static_cast<std::uint16_t>(Largest);
  return static_cast<std::uint16_t>(Frame.GetAnimateInterval() / 10);
}

namespace {

std::string Seconds(std::uint32_t Hundredths) { return Format("%u.%02u s", Hundredths / 100, Hundredths % 100); }

std::string PixelText(const std::uint8_t* P) {
  if (P[3] == 0) return "transparent";
  return Format("#%02x%02x%02x", P[0], P[1], P[2]);
}

// One animation's frames in order, a run of equal screens at a time.
class TRuns {
public:
  TRuns(const TGIFImage& Image, const char* Name) : FImage(Image), FCompositor(Image), FName(Name) {}

  std::int32_t Next() const { return FNext; }
  bool Done() const { return FNext >= FImage.GetCount(); }
  std::span<const std::uint8_t> Screen() const { return FCompositor.GetCanvas(); }
  std::uint32_t Delay() const { return FDelay; }
  std::uint32_t Shown() const { return FShown; }

  // Shows the next frame as the first of a run; "" or why it cannot be shown.
  std::string Start() {
    FDelay = 0;
    FShown = 0;
    FCompositor.SetFrameIndex(FNext);
    if (FCompositor.GetFailed())
      return Format("frame %d of the %s fails to decode: %s", FNext, FName, FCompositor.GetFailureMessage().c_str());
    Take();
    return "";
  }
  // Takes the frames that follow while they show Screen.
  void Extend(std::span<const std::uint8_t> Screen) {
    while (!Done()) {
      FCompositor.SetFrameIndex(FNext);
      if (FCompositor.GetFailed() || !std::ranges::equal(FCompositor.GetCanvas(), Screen)) return;
      Take();
    }
  }

private:
  void Take() {
    const std::uint16_t Delay = FrameDelay(FImage.GetFrame(FNext));
    FDelay += Delay;
    FShown += ShownDelay(Delay);
    ++FNext;
  }

  const TGIFImage& FImage;
  TGIFCompositor FCompositor;
  const char* FName;
  std::int32_t FNext = 0;
  std::uint32_t FDelay = 0, FShown = 0;
};

} // namespace

std::string CompareAnimations(const TGIFImage& Image, const TGIFImage& Other) {
  const std::int32_t W = Image.GetLogicalScreenWidth(), H = Image.GetLogicalScreenHeight();
  if (Other.GetLogicalScreenWidth() != W || Other.GetLogicalScreenHeight() != H)
    return Format("the screen is %d x %d, the other's %d x %d", W, H, Other.GetLogicalScreenWidth(), Other.GetLogicalScreenHeight());
  if (Image.GetLooping() != Other.GetLooping())
    return Image.GetLooping() ? "the animation loops, the other does not" : "the other animation loops, this one does not";
  if (Image.GetLooping() && Image.GetRepeatCount() != Other.GetRepeatCount())
    return Format("the animation loops %u times, the other %u times (0: for ever)", unsigned{Image.GetRepeatCount()},
                  unsigned{Other.GetRepeatCount()});

  TRuns Mine(Image, "animation"), Theirs(Other, "other");
  std::vector<std::uint8_t> Screen;
  while (!Mine.Done() || !Theirs.Done()) {
    if (Mine.Done()) return Format("the other shows more: its frame %d comes after the last frame", Theirs.Next());
    if (Theirs.Done()) return Format("frame %d does not show in the other, which has ended", Mine.Next());
    const std::int32_t First = Mine.Next(), OtherFirst = Theirs.Next();
    if (std::string Failure = Mine.Start(); !Failure.empty()) return Failure;
    Screen.assign(Mine.Screen().begin(), Mine.Screen().end());
    if (std::string Failure = Theirs.Start(); !Failure.empty()) return Failure;
    const std::span<const std::uint8_t> There = Theirs.Screen();
    if (!std::ranges::equal(Screen, There)) {
      std::size_t P = 0;
      while (std::memcmp(Screen.data() + P, There.data() + P, 4) == 0) P += 4;
      const auto Pixel = static_cast<long long>(P / 4);
      return Format("frame %d differs from the other's frame %d at pixel %lld,%lld: %s there, %s in the other", First,
                    OtherFirst, Pixel % W, Pixel / W, PixelText(Screen.data() + P).c_str(), PixelText(There.data() + P).c_str());
    }
    Mine.Extend(Screen);
    Theirs.Extend(Screen);
    if (Mine.Delay() != Theirs.Delay() || Mine.Shown() != Theirs.Shown())
      return Format("frame %d shows for %s (%s in a browser), the other's frame %d for %s (%s in a browser)", First,
                    Seconds(Mine.Delay()).c_str(), Seconds(Mine.Shown()).c_str(), OtherFirst, Seconds(Theirs.Delay()).c_str(),
                    Seconds(Theirs.Shown()).c_str());
  }
  return "";
}

// ---- The optimizer ----

TGIFOptimizer::TGIFOptimizer(const TGIFImage& AImage) : FImage(AImage) {}

void TGIFOptimizer::SetLevel(TOptimizeLevel Value) {
  if (Value < olBasic || Value > olThorough) throw EInvalidGraphicOperation(Format("Optimization level %d does not exist", int{Value}));
  FLevel = Value;
}

void TGIFOptimizer::SaveToStream(TStream& Stream) {
  try {
    Optimize(Stream);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
}

void TGIFOptimizer::Optimize(TStream& Stream) {
  const std::int32_t Count = FImage.GetCount();
  if (Count == 0) GifError(SNoGIFData);
  TSource Source(FImage);
  const std::int32_t W = Source.Width(), H = Source.Height();
  // The screens held at once: two of the source, what the output shows, and a few candidates.
  constexpr std::int64_t ScreensHeld = 7;
  const std::int64_t Held = std::int64_t{4} * W * H * ScreensHeld;
  if (Held > RasterLimit()) throw EImageTooLarge(RasterTooLarge(Held));

  // Pass 1: runs of equal screens, and the colours each run's frame brings.
  std::vector<TGroup> Groups;
  {
    TScreen Previous(static_cast<std::size_t>(W) * H, 0u), Screen;
    TColorCounter Counter;
    for (std::int32_t K = 0; K < Count; ++K) {
      Source.Show(K, Screen);
      const std::uint16_t Delay = FrameDelay(FImage.GetFrame(K));
      if (K > 0 && Screen == Previous && Mergeable(Groups.back().delay, Delay)) {
        Groups.back().delay += Delay;
        ++Groups.back().count;
        continue;
      }
      TGroup Group;
      Group.first = K;
      Group.count = 1;
      Group.delay = Delay;
      const TRect Box = Changed(Previous, Screen, W, H);
      Counter.Clear();
      for (std::int32_t Y = Box.top; Y < Box.bottom; ++Y)
        for (std::int32_t X = Box.left; X < Box.right; ++X) {
          const std::size_t I = static_cast<std::size_t>(Y) * W + X;
          if (Screen[I] != 0 && Screen[I] != Previous[I]) Counter.Count(Rgb(Screen[I]));
        }
      Group.tooMany = Counter.TooMany();
      if (!Group.tooMany)
        for (const auto& [Color, Pixels] : Counter.Colors()) Group.colors.push_back(Color | 0xFF000000u);
      if (Group.colors.size() > 256) {
        Group.colors.clear();
        Group.tooMany = true;
      }
      Groups.push_back(std::move(Group));
      std::swap(Previous, Screen);
    }
  }
  std::vector<std::uint32_t> Global = ChooseGlobal(Groups);
  // The background colour has no effect on the frames, but belongs to the file: it keeps an
  // entry where the table has room.
  if (FImage.GetBackgroundColor() != clNone && !Global.empty() && Global.size() < 256) {
    const std::uint32_t Background = static_cast<std::uint32_t>(ColorToRGB(FImage.GetBackgroundColor())) | 0xFF000000u;
    if (std::find(Global.begin(), Global.end(), Background) == Global.end()) Global.push_back(Background);
  }

  // Pass 2: each run's frame over what the output shows before it.
  TFrameEncoder Encoder(W, H, Global);
  std::vector<TFrameOut> Frames;
  TScreen Shown(static_cast<std::size_t>(W) * H, 0u); // what a decoder of the output shows before the frame
  TScreen Target, NextTarget, Candidate;
  Source.Show(Groups[0].first, NextTarget);
  for (std::size_t G = 0; G < Groups.size(); ++G) {
    std::swap(Target, NextTarget);
    const bool Last = G + 1 == Groups.size();
    if (!Last) Source.Show(Groups[G + 1].first, NextTarget);
    const TRect Draw = Changed(Shown, Target, W, H);

    TFrameOut Out;
    Out.delay = Groups[G].delay;
    for (std::int32_t K = Groups[G].first; K < Groups[G].first + Groups[G].count; ++K)
      for (const TStringList* Comment : FrameComments(FImage.GetFrame(K))) Out.comments.push_back(Comment);

    if (Last) {
      if (!Encoder.Encode(Shown, Target, Draw, FLevel, false, Out.plan))
        throw EInvalidGraphicOperation(Format("Frame %d cannot be optimized: it changes more than 256 colours", Groups[G].first));
      Out.disposal = dmUndefined;
      Frames.push_back(std::move(Out));
      break;
    }

    // The disposals that leave the next screen drawable: leaving the frame needs the next
    // screen opaque wherever this one is; putting back what was before, wherever that was;
    // clearing to transparent takes a rectangle that holds the pixels to clear.
    const TRect Clear = Uncovered(Target, NextTarget, W, H);
    struct TOption {
      TDisposalMethod disposal;
      TRect rect;
      TPlan plan;
      std::int64_t cost = 0;
      bool encoded = false;
    };
    std::vector<TOption> Options;
    if (Clear.Empty()) Options.push_back({dmLeave, Draw, {}});
    if (G > 0 && Uncovered(Shown, NextTarget, W, H).Empty()) Options.push_back({dmRestorePrevious, Draw, {}});
    if (!Clear.Empty() || FLevel >= olNormal) Options.push_back({dmRestoreBackground, Draw.United(Clear), {}});
    if (FLevel == olBasic && Options.size() > 1) Options.resize(1);

    // Each disposal judged, thorough, by quick encodings of this frame and of the next over what
    // the disposal leaves; else by the areas the two frames then draw, which needs no encoding.
    // The one chosen is then encoded with every way the level tries.
    std::size_t Chosen = Options.size();
    if (Options.size() == 1) {
      if (Encoder.Encode(Shown, Target, Options[0].rect, FLevel, false, Options[0].plan)) Chosen = 0;
    } else if (FLevel >= olThorough) {
      for (std::size_t I = 0; I < Options.size(); ++I) {
        TOption& O = Options[I];
        // Leaving the frame and putting back what was before draw the same rectangle.
        const auto Same = std::find_if(Options.begin(), Options.begin() + static_cast<std::ptrdiff_t>(I), [&](const TOption& P) {
          return P.encoded && P.rect.left == O.rect.left && P.rect.top == O.rect.top && P.rect.right == O.rect.right && P.rect.bottom == O.rect.bottom;
        });
        if (Same != Options.begin() + static_cast<std::ptrdiff_t>(I)) {
          O.plan = Same->plan;
        } else if (!Encoder.Encode(Shown, Target, O.rect, FLevel, true, O.plan)) {
          continue;
        }
        O.encoded = true;
        Disposed(Shown, Target, O.plan.rect, O.disposal, W, H, Candidate);
        const TRect Next = Changed(Candidate, NextTarget, W, H);
        if (TooManyColors(Candidate, NextTarget, Next, W)) continue;
        TPlan Estimate;
        if (!Encoder.Encode(Candidate, NextTarget, Next, FLevel, true, Estimate)) continue;
        O.cost = O.plan.Bytes() + Estimate.Bytes();
        if (Chosen == Options.size() || O.cost < Options[Chosen].cost) Chosen = I;
      }
      if (Chosen < Options.size()) Encoder.Encode(Shown, Target, Options[Chosen].rect, FLevel, false, Options[Chosen].plan);
    } else {
      std::vector<std::size_t> Order;
      for (std::size_t I = 0; I < Options.size(); ++I) {
        TOption& O = Options[I];
        Disposed(Shown, Target, Encoder.Drawn(O.rect), O.disposal, W, H, Candidate);
        const TRect Next = Changed(Candidate, NextTarget, W, H);
        if (TooManyColors(Candidate, NextTarget, Next, W)) continue;
        O.cost = Encoder.Drawn(O.rect).Area() + Next.Area();
        Order.push_back(I);
      }
      std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) { return Options[A].cost < Options[B].cost; });
      for (const std::size_t I : Order)
        if (Encoder.Encode(Shown, Target, Options[I].rect, FLevel, false, Options[I].plan)) {
          Chosen = I;
          break;
        }
    }
    if (Chosen == Options.size())
      throw EInvalidGraphicOperation(Format("Frame %d cannot be optimized: it changes more than 256 colours", Groups[G].first));
    TOption& O = Options[Chosen];
    Out.plan = std::move(O.plan);
    Out.disposal = O.disposal;
    Disposed(Shown, Target, Out.plan.rect, Out.disposal, W, H, Candidate);
    std::swap(Shown, Candidate);
    Frames.push_back(std::move(Out));
  }

  // The stream, whole in memory.
  TMemoryStream Gif;
  const TStringList& Comment = *FImage.GetGlobalData().comment;
  const bool Looping = FImage.GetLooping();
  bool Extended = Looping || HasText(Comment);
  for (const TFrameOut& F : Frames)
    Extended = Extended || !F.comments.empty() || F.delay > 0 || F.plan.transparent >= 0 || F.disposal != dmUndefined;
  Gif.WriteBuffer(Extended ? "GIF89a" : "GIF87a", 6);
  const bool UsesGlobal = std::any_of(Frames.begin(), Frames.end(), [](const TFrameOut& F) { return !F.plan.local; });
  const int GlobalBits = BitsFor(std::max<int>(static_cast<int>(Global.size()), 2));
  std::uint8_t Screen[7] = {};
  PutWord(Screen, static_cast<std::uint32_t>(W));
  PutWord(Screen + 2, static_cast<std::uint32_t>(H));
  if (UsesGlobal) {
    Screen[4] = static_cast<std::uint8_t>(0x80 | ((GlobalBits - 1) << 4) | (GlobalBits - 1));
    if (FImage.GetBackgroundColor() != clNone) {
      const TColor Background = ColorToRGB(FImage.GetBackgroundColor());
      const auto It = std::find(Global.begin(), Global.end(), static_cast<std::uint32_t>(Background) | 0xFF000000u);
      if (It != Global.end()) Screen[5] = static_cast<std::uint8_t>(It - Global.begin());
    }
  }
  Screen[6] = FImage.GetGlobalData().aspectRatio;
  Gif.WriteBuffer(Screen, sizeof Screen);
  if (UsesGlobal) WriteTable(Gif, Global, GlobalBits);
  if (Looping) {
    std::uint8_t Block[19] = {ExtensionIntroducer, ApplicationLabel, 11};
    std::copy_n(LoopingIdentifier, 11, Block + 3);
    Block[14] = 3;
    Block[15] = 1;
    PutWord(Block + 16, FImage.GetRepeatCount());
    Gif.WriteBuffer(Block, sizeof Block);
  }
  for (const TFrameOut& F : Frames) {
    for (const TStringList* Lines : F.comments) WriteComment(Gif, *Lines);
    const TPlan& P = F.plan;
    if (F.delay > 0 || P.transparent >= 0 || F.disposal != dmUndefined) {
      std::uint8_t Control[8] = {ExtensionIntroducer, GraphicControlLabel, 4};
      const TDisposalMethod Disposal = F.disposal == dmUndefined ? dmLeave : F.disposal;
      Control[3] = static_cast<std::uint8_t>((Disposal << 2) | (P.transparent >= 0 ? 1 : 0));
      PutWord(Control + 4, F.delay);
      Control[6] = static_cast<std::uint8_t>(std::max(P.transparent, 0));
      Gif.WriteBuffer(Control, sizeof Control);
    }
    std::uint8_t Descriptor[10] = {ImageSeparator};
    PutWord(Descriptor + 1, static_cast<std::uint32_t>(P.rect.left));
    PutWord(Descriptor + 3, static_cast<std::uint32_t>(P.rect.top));
    PutWord(Descriptor + 5, static_cast<std::uint32_t>(P.rect.right - P.rect.left));
    PutWord(Descriptor + 7, static_cast<std::uint32_t>(P.rect.bottom - P.rect.top));
    Descriptor[9] = P.local ? static_cast<std::uint8_t>(0x80 | (P.tableBits - 1)) : 0;
    Gif.WriteBuffer(Descriptor, sizeof Descriptor);
    if (P.local) WriteTable(Gif, P.localColors, P.tableBits);
    Gif.WriteBuffer(P.data.data(), static_cast<std::int64_t>(P.data.size()));
  }
  if (HasText(Comment)) WriteComment(Gif, Comment);
  Gif.WriteByte(Trailer);

  Stream.WriteBuffer(Gif.Memory(), Gif.GetSize());
  FFrameCount = static_cast<std::int32_t>(Frames.size());
  FSize = Gif.GetSize();
}

} // namespace GifCodec
