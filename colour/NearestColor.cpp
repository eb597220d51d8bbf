// The nearest palette colour by cells of the colour cube, and the plain mapping of a picture onto
// a palette through it.

#include "colour/internal/NearestColor.h"

#include <algorithm>
#include <numeric>

#include "colour/internal/Reductions.h"
#include "platform/Exceptions.h"

namespace ColorReduction {

TNearestColor::TNearestColor(std::span<const Platform::TRGBQuad> Palette)
    : FCount(static_cast<int>(Palette.size())), FCellStart(CellCount, -1), FCellSize(CellCount, 0) {
  if (Palette.empty() || Palette.size() > 256)
    throw Platform::EInvalidGraphicOperation(
        Platform::Format("A palette of %d colours is outside 1 to 256", static_cast<int>(Palette.size())));
  for (std::size_t I = 0; I < Palette.size(); ++I) {
    FRed[I] = Palette[I].rgbRed;
    FGreen[I] = Palette[I].rgbGreen;
    FBlue[I] = Palette[I].rgbBlue;
  }
}

namespace {

// Each entry's least and greatest squared distance to the box of Side values a component from
// Lower, for Count entries of the component arrays (all of them 256 long). Written so that the
// compiler does several entries at once: this is most of the cost of a cell.
void BoxDistances(const std::int32_t* __restrict Red, const std::int32_t* __restrict Green,
                  const std::int32_t* __restrict Blue, const int Lower[3], int Side, int Count,
                  std::int32_t* __restrict Least, std::int32_t* __restrict Most) {
  const int L0 = Lower[0], L1 = Lower[1], L2 = Lower[2];
  const int H0 = L0 + Side - 1, H1 = L1 + Side - 1, H2 = L2 + Side - 1;
  // Whole groups of eight: the arrays have room, and the extra results are never read.
  const int Rounded = std::min(256, (Count + 7) & ~7);
  for (int I = 0; I < Rounded; ++I) {
    const int R = Red[I], G = Green[I], B = Blue[I];
    const int NR = std::max(std::max(L0 - R, R - H0), 0), NG = std::max(std::max(L1 - G, G - H1), 0),
              NB = std::max(std::max(L2 - B, B - H2), 0);
    const int FR = std::max(R - L0, H0 - R), FG = std::max(G - L1, H1 - G), FB = std::max(B - L2, H2 - B);
    Least[I] = NR * NR + NG * NG + NB * NB;
    Most[I] = FR * FR + FG * FG + FB * FB;
  }
}

// Of Count entries with their least and greatest distances, those that can be nearest to some
// colour of the box, in order of the least distance and then of index; how many they are.
int KeepWinners(const std::uint8_t* Entries, int Count, const std::int32_t* Least, const std::int32_t* Most,
                std::uint8_t* Kept, std::int32_t* KeptLeast) {
  const std::int32_t Limit = *std::min_element(Most, Most + Count);
  std::array<int, 256> Order;
  int N = 0;
  for (int I = 0; I < Count; ++I)
    if (Least[I] <= Limit)
      Order[static_cast<std::size_t>(N++)] = I;
  std::sort(Order.begin(), Order.begin() + N, [&](int A, int B) {
    return Least[A] != Least[B] ? Least[A] < Least[B] : Entries[A] < Entries[B];
  });
  for (int I = 0; I < N; ++I) {
    Kept[I] = Entries[Order[static_cast<std::size_t>(I)]];
    KeptLeast[I] = Least[Order[static_cast<std::size_t>(I)]];
  }
  return N;
}

} // namespace

void TNearestColor::BuildCell(std::size_t Cell) {
  const int Lower[3] = {static_cast<int>(Cell >> (2 * CellBits)) << CellShift,
                        static_cast<int>((Cell >> CellBits) & ((1 << CellBits) - 1)) << CellShift,
                        static_cast<int>(Cell & ((1 << CellBits) - 1)) << CellShift};
  std::array<std::int32_t, 256> Least, Most;
  std::array<std::int32_t, 256> KeptLeast;
  std::array<std::uint8_t, 256> All, Kept;
  std::iota(All.begin(), All.end(), std::uint8_t{0});
  BoxDistances(FRed.data(), FGreen.data(), FBlue.data(), Lower, 1 << CellShift, FCount, Least.data(), Most.data());
  const int N = KeepWinners(All.data(), FCount, Least.data(), Most.data(), Kept.data(), KeptLeast.data());
  FCellStart[Cell] = static_cast<std::int32_t>(FCandidates.size());
  FCellSize[Cell] = static_cast<std::uint16_t>(N);
  FCandidates.insert(FCandidates.end(), Kept.begin(), Kept.begin() + N);
  FBound.insert(FBound.end(), KeptLeast.begin(), KeptLeast.begin() + N);
}

std::uint32_t TNearestColor::BuildFineCell(std::size_t Cell) {
  const int Lower[3] = {static_cast<int>(Cell >> (2 * FineBits)) << FineShift,
                        static_cast<int>((Cell >> FineBits) & ((1 << FineBits) - 1)) << FineShift,
                        static_cast<int>(Cell & ((1 << FineBits) - 1)) << FineShift};
  constexpr int Side = 1 << FineShift;
  // A fine cell lies inside one coarse cell, so the winners are among the coarse candidates,
  // which are few: plain loops beat the coarse cell's machinery here.
  const std::size_t Coarse = CoarseCell(Lower[0], Lower[1], Lower[2]);
  if (FCellStart[Coarse] < 0)
    BuildCell(Coarse);
  const std::uint8_t* Entries = FCandidates.data() + FCellStart[Coarse];
  const int Count = FCellSize[Coarse];
  std::array<std::int32_t, 256> Least;
  std::int32_t Limit = 1 << 30;
  for (int I = 0; I < Count; ++I) {
    const int E = Entries[I];
    const int V[3] = {FRed[static_cast<std::size_t>(E)], FGreen[static_cast<std::size_t>(E)],
                      FBlue[static_cast<std::size_t>(E)]};
    std::int32_t Near = 0, Far = 0;
    for (int A = 0; A < 3; ++A) {
      const int N = std::max(std::max(Lower[A] - V[A], V[A] - (Lower[A] + Side - 1)), 0);
      const int F = std::max(V[A] - Lower[A], Lower[A] + Side - 1 - V[A]);
      Near += N * N;
      Far += F * F;
    }
    Least[static_cast<std::size_t>(I)] = Near;
    Limit = std::min(Limit, Far);
  }
  std::array<std::uint8_t, FineLimit> Kept;
  std::array<std::int32_t, FineLimit> KeptLeast;
  std::size_t N = 0;
  for (int I = 0; I < Count; ++I) {
    const std::int32_t L = Least[static_cast<std::size_t>(I)];
    if (L > Limit)
      continue;
    if (N == FineLimit) {
      FFine[Cell] = UseCoarse;
      return UseCoarse;
    }
    // In order of the bound, then of index, as the search wants them.
    std::size_t J = N++;
    for (; J > 0 && (KeptLeast[J - 1] > L || (KeptLeast[J - 1] == L && Kept[J - 1] > Entries[I])); --J) {
      Kept[J] = Kept[J - 1];
      KeptLeast[J] = KeptLeast[J - 1];
    }
    Kept[J] = Entries[I];
    KeptLeast[J] = L;
  }
  std::uint32_t Entry;
  if (N == 1) {
    Entry = OnlyOne | Kept[0];
  } else {
    Entry = static_cast<std::uint32_t>(FFineCandidates.size()) << 9 | static_cast<std::uint32_t>(N);
    FFineCandidates.insert(FFineCandidates.end(), Kept.begin(), Kept.begin() + static_cast<std::ptrdiff_t>(N));
    FFineBound.insert(FFineBound.end(), KeptLeast.begin(), KeptLeast.begin() + static_cast<std::ptrdiff_t>(N));
  }
  FFine[Cell] = Entry;
  return Entry;
}

void MapNearest(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                std::span<const TRGBQuad> Palette) {
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Dest);
  TNearestColor Nearest(Palette);
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
    std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
    // Flat areas repeat one colour many times over.
    std::uint32_t LastKey = 1u << 24; // no colour
    std::uint8_t LastIndex = 0;
    for (std::int64_t X = 0; X < Rows.Width; ++X, In += 3) {
      const std::uint32_t Key = static_cast<std::uint32_t>(In[2] << 16 | In[1] << 8 | In[0]);
      if (Key != LastKey) {
        LastKey = Key;
        LastIndex = Nearest.Find(In[2], In[1], In[0]);
      }
      Out[X] = LastIndex;
    }
    std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
  }
}

} // namespace ColorReduction
