#include "gif/internal/LzwChoiceEncoder.h"

#include <algorithm>

#include "gif/GifError.h"

// Greedy LZW, with one freedom: a pixel that may take either of two values takes the one whose
// string reaches further. Where both go on, the other branch is followed too, within a budget,
// so that a string is not cut short by the first choice; looking ahead, the end of each branch is
// judged by how far the string after it then goes too.

namespace GifCodec {

namespace {

constexpr unsigned TableCodes = 4096;
constexpr unsigned MaxCode = TableCodes - 1;
// As the frame encoder does: no code reaches 12 bits' last value, so a decoder's table never fills.
constexpr unsigned LastCodeWhenFull = 4094;
constexpr int MaxWidth = 12;
constexpr std::uint32_t Generations = 1u << 20;
// Branches followed beyond the first, per string.
constexpr int BranchBudget = 32;
// Looking ahead, the branch ends that fall short of the longest by no more are judged too.
constexpr std::int64_t LookAheadSlack = 6;
// A full table is judged by its bits per pixel over stretches of so many pixels, against the
// best stretch so far: cleared when one is worse by the margin.
struct TJudge {
  std::int64_t pixels;
  double margin;
};
constexpr TJudge Judges[] = {{0, 0}, {8192, 1.08}, {1024, 1.0}, {0, 0}};

class TBitString {
public:
  void Put(unsigned Code, int Width) {
    FAccumulator |= std::uint64_t{Code} << FCount;
    FCount += Width;
    while (FCount >= 8) {
      FBytes.push_back(static_cast<std::uint8_t>(FAccumulator));
      FAccumulator >>= 8;
      FCount -= 8;
    }
  }
  std::int64_t Bits() const { return static_cast<std::int64_t>(FBytes.size()) * 8 + FCount; }
  // The code size byte, the bits cut into sub-blocks, the terminator.
  std::vector<std::uint8_t> Framed(int CodeSize) {
    if (FCount > 0) FBytes.push_back(static_cast<std::uint8_t>(FAccumulator));
    FCount = 0;
    FAccumulator = 0;
    std::vector<std::uint8_t> Out;
    Out.reserve(FBytes.size() + FBytes.size() / 255 + 3);
    Out.push_back(static_cast<std::uint8_t>(CodeSize));
    for (std::size_t At = 0; At < FBytes.size(); At += 255) {
      const std::size_t N = std::min<std::size_t>(255, FBytes.size() - At);
      Out.push_back(static_cast<std::uint8_t>(N));
      Out.insert(Out.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(At), FBytes.begin() + static_cast<std::ptrdiff_t>(At + N));
    }
    Out.push_back(0);
    return Out;
  }

private:
  std::vector<std::uint8_t> FBytes;
  std::uint64_t FAccumulator = 0;
  int FCount = 0;
};

} // namespace

TLzwChoiceEncoder::TLzwChoiceEncoder() : FChild(new std::uint32_t[TableCodes * 256]()) {}

TLzwChoiceEncoder::~TLzwChoiceEncoder() = default;

void TLzwChoiceEncoder::ResetTable() {
  if (++FGeneration >= Generations) {
    std::fill_n(FChild.get(), TableCodes * 256, 0u);
    FGeneration = 1;
  }
}

// The longest string in the table that the pixels from Position on can spell, the first of
// them taken as First.
TLzwChoiceEncoder::TMatch TLzwChoiceEncoder::Longest(std::int64_t Position, unsigned First, std::vector<TMatch>* Leaves) const {
  const auto Count = static_cast<std::int64_t>(FPixels.size());
  const bool AnyFree = !FAlternatives.empty();
  TMatch Best{First, 1};
  TMatch Branches[BranchBudget];
  int Pending = 0;
  int Budget = BranchBudget;
  TMatch At{First, 1};
  for (;;) {
    for (std::int64_t P = Position + At.length; P < Count; ++P) {
      const unsigned Own = FPixels[static_cast<std::size_t>(P)];
      unsigned Next = Find(At.code, Own);
      if (AnyFree && FAlternatives[static_cast<std::size_t>(P)] != Own) {
        const unsigned Other = Find(At.code, FAlternatives[static_cast<std::size_t>(P)]);
        if (Next == 0) {
          Next = Other;
        } else if (Other != 0 && Other != Next && Budget > 0) {
          Branches[Pending++] = {Other, At.length + 1};
          --Budget;
        }
      }
      if (Next == 0) break;
      At = {Next, At.length + 1};
    }
    if (At.length > Best.length) Best = At;
    if (Leaves) Leaves->push_back(At);
    if (Pending == 0) break;
    At = Branches[--Pending];
  }
  return Best;
}

// Of the strings from Position, its first pixel taken as A or as B, the one that with the string
// after it reaches furthest; the longer of two that reach as far.
TLzwChoiceEncoder::TPick TLzwChoiceEncoder::LookAhead(std::int64_t Position, unsigned A, unsigned B) {
  const auto Count = static_cast<std::int64_t>(FPixels.size());
  FLeaves.clear();
  Longest(Position, A, &FLeaves);
  const std::size_t FromA = FLeaves.size();
  if (B != A) Longest(Position, B, &FLeaves);
  std::int64_t Longer = 0;
  for (const TMatch& L : FLeaves) Longer = std::max(Longer, L.length);
  TPick Best{FLeaves.front(), false};
  std::int64_t BestReach = -1;
  // How far the next string goes depends only on where it starts: once per length.
  std::int64_t After[LookAheadSlack + 1];
  std::fill_n(After, LookAheadSlack + 1, -1);
  for (std::size_t I = 0; I < FLeaves.size(); ++I) {
    const TMatch L = FLeaves[I];
    if (L.length + LookAheadSlack < Longer) continue;
    std::int64_t& Next = After[Longer - L.length];
    if (const std::int64_t End = Position + L.length; Next < 0 && End < Count) {
      const auto E = static_cast<std::size_t>(End);
      Next = Longest(End, FPixels[E]).length;
      if (FAlternatives[E] != FPixels[E]) Next = std::max(Next, Longest(End, FAlternatives[E]).length);
    }
    const std::int64_t Reach = L.length + std::max<std::int64_t>(Next, 0);
    if (Reach > BestReach || (Reach == BestReach && L.length > Best.match.length)) {
      BestReach = Reach;
      Best = {L, I >= FromA};
    }
  }
  return Best;
}

std::vector<std::uint8_t> TLzwChoiceEncoder::Encode(std::span<const std::uint8_t> Pixels, std::span<const std::uint8_t> Alternatives,
                                                    int CodeSize, TLzwClearRule Rule, TLzwTactics Tactics) {
  if (CodeSize < 2 || CodeSize > 8 || (!Alternatives.empty() && Alternatives.size() != Pixels.size())) GifError(SGIFEncodeError);
  const auto Largest = [](std::span<const std::uint8_t> Values) { return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end()); };
  if (Largest(Pixels) >> CodeSize != 0 || Largest(Alternatives) >> CodeSize != 0) GifError(SGIFEncodeError);
  FPixels = Pixels;
  FAlternatives = Alternatives;
  FShift = CodeSize;

  const unsigned ClearCode = 1u << CodeSize;
  const unsigned EndCode = ClearCode + 1;
  const int InitialWidth = CodeSize + 1;
  TBitString Bits;
  int Width = InitialWidth;
  unsigned Limit = 1u << InitialWidth;
  unsigned Last = EndCode;
  bool HavePrefix = false; // a code was written since the table started
  unsigned Prefix = 0;
  // While the table is full: the best bits per pixel over a stretch so far, and this stretch.
  double BestRate = 0;
  std::int64_t StretchStart = 0, StretchBits = 0;
  bool Full = false;

  const auto Restart = [&] {
    Bits.Put(ClearCode, Width);
    ResetTable();
    Width = InitialWidth;
    Limit = 1u << InitialWidth;
    Last = EndCode;
    HavePrefix = false;
    Full = false;
  };
  Restart();

  const auto Count = static_cast<std::int64_t>(Pixels.size());
  std::int64_t Position = 0;
  while (Position < Count) {
    unsigned First = Pixels[static_cast<std::size_t>(Position)];
    if (!Alternatives.empty()) {
      const unsigned Other = Alternatives[static_cast<std::size_t>(Position)];
      // The first pixel is settled before the decoder's entry for it is made.
      if (Other != First && (Tactics.lookAhead ? LookAhead(Position, First, Other).second
                                               : Longest(Position, Other).length > Longest(Position, First).length))
        First = Other;
    }
    if (HavePrefix) {
      if (Last < MaxCode) {
        // The previous string and this one's first pixel, as the decoder will enter it.
        Add(Prefix, First, ++Last);
        if (Last >= Limit) {
          Limit <<= 1;
          ++Width;
        } else if (Rule == lcWhenFull && Last >= LastCodeWhenFull) {
          Restart();
        } else if (Last == MaxCode) {
          Full = true;
          BestRate = 0;
          StretchStart = Position;
          StretchBits = Bits.Bits();
        }
      } else if ((Rule == lcWhenWorse || Rule == lcWhenAnyWorse) && Full && Position - StretchStart >= Judges[Rule].pixels) {
        const double Rate = static_cast<double>(Bits.Bits() - StretchBits) / static_cast<double>(Position - StretchStart);
        if (BestRate > 0 && Rate > BestRate * Judges[Rule].margin) {
          Restart();
        } else {
          BestRate = BestRate > 0 ? std::min(BestRate, Rate) : Rate;
          StretchStart = Position;
          StretchBits = Bits.Bits();
        }
      }
    }
    // Found again after the entry: a run of one value often goes on through it.
    const TMatch Match = Tactics.lookAhead && !Alternatives.empty() ? LookAhead(Position, First, First).match : Longest(Position, First);
    Bits.Put(Match.code, Width);
    Prefix = Match.code;
    HavePrefix = true;
    Position += Match.length;
  }
  // The decoder enters a string for the last code too; when that entry reaches the width limit
  // it reads the end code one bit wider.
  if (HavePrefix && Last < MaxCode && Last + 1 >= Limit && Width < MaxWidth) ++Width;
  Bits.Put(EndCode, Width);
  FPixels = {};
  FAlternatives = {};
  return Bits.Framed(CodeSize);
}

} // namespace GifCodec
