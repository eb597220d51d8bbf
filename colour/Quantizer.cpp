// The best quantizer: a palette of any size that keeps the squared error of the picture small.
// A picture of a few thousand colours, as slides are, is split on its own colours: the box of
// the largest squared error is cut at the component value that leaves the least, between any
// two values. A picture of more colours goes to a histogram of 6 bits per component that keeps
// the exact mean of each cell, and Wu's split over cells of 5 bits cuts that. A few rounds of
// k-means then move the boxes' means to where the colours are, on the points alone, so no round
// looks at the pixels again. A picture with no more colours than asked for keeps exactly its own.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colour/internal/Reductions.h"
#include "platform/Exceptions.h"

namespace ColorReduction {

namespace {

// ---- Pictures of few colours ----

// One colour of the picture, or the mean of one cell of the histogram, and its pixels.
struct TPoint {
  double Mean[3]; // red, green, blue
  double Weight;
  int Cell6; // the cell of 6 bits per component that holds it
};

int Cell6Of(int Red, int Green, int Blue) { return (Red >> 2) << 12 | (Green >> 2) << 6 | (Blue >> 2); }

// Pictures such as slides have a few thousand colours, most of their pixels in flat areas of a
// few of them; those colours must come out exact, which the cells of a histogram would blur.
constexpr int ExactLimit = 8192;

// The picture's colours in a table of open addressing, each with its place in the order first
// met; the same table later finds each pixel's entry of the palette.
struct TExactColours {
  static constexpr int SlotBits = 14; // at most half full
  std::vector<std::uint32_t> Keys;
  std::vector<std::int32_t> Entries;

  // Bit 24 tells a used slot from an empty one.
  static std::uint32_t KeyOf(const std::uint8_t* In) { return 1u << 24 | In[2] << 16 | In[1] << 8 | In[0]; }
  static std::size_t FirstSlot(std::uint32_t Key) { return (Key * 0x9E3779B1u) >> (32 - SlotBits); }
  std::int32_t Find(std::uint32_t Key) const {
    std::size_t Slot = FirstSlot(Key);
    while (Keys[Slot] != Key)
      Slot = (Slot + 1) & ((1 << SlotBits) - 1);
    return Entries[Slot];
  }
};

// How many pixels from In on, of at most Count, share the colour of the first.
std::int64_t RunLength(const std::uint8_t* In, std::int64_t Count) {
  std::int64_t N = 1;
  // Sixteen bytes equal to those three further on repeat one pixel over nineteen: five more
  // pixels of the run in two comparisons, while the row has the bytes.
  while (N + 7 <= Count) {
    std::uint64_t A[2], B[2];
    std::memcpy(A, In + 3 * (N - 1), 16);
    std::memcpy(B, In + 3 * N, 16);
    if (A[0] != B[0] || A[1] != B[1])
      break;
    N += 5;
  }
  while (N < Count && In[3 * N] == In[0] && In[3 * N + 1] == In[1] && In[3 * N + 2] == In[2])
    ++N;
  return N;
}

// A run of one colour within a row: its length and the colour's place in the order first met.
struct TRun {
  std::uint32_t Length;
  std::int32_t Entry;
};

// The picture's colours with their counts, in the order first met; false when there are more
// than Limit (at most ExactLimit). The runs, row by row, while they are few enough to be worth
// keeping, so that the mapping needs no second look at the pixels; none when they are not.
bool CountExactColours(const TReductionRows& Rows, const std::uint8_t* Source, int Limit, TExactColours& Set,
                       std::vector<TPoint>& Points, std::vector<TRun>& Runs) {
  constexpr int SlotBits = TExactColours::SlotBits;
  Set.Keys.assign(1 << SlotBits, 0);
  Set.Entries.assign(1 << SlotBits, -1);
  std::vector<std::uint32_t> Colours;
  std::vector<std::int64_t> Counts;
  Points.clear();
  Runs.clear();
  // Past one run in eight pixels the mapping reads the pixels again instead.
  const std::int64_t RunLimit = Rows.Width * Rows.Height / 8;
  Runs.reserve(static_cast<std::size_t>(RunLimit));
  bool KeepRuns = true;
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source + Y * Rows.SourceRowSize;
    for (std::int64_t X = 0; X < Rows.Width;) {
      const std::uint32_t Key = TExactColours::KeyOf(In + 3 * X);
      const std::int64_t Length = RunLength(In + 3 * X, Rows.Width - X);
      std::size_t Slot = TExactColours::FirstSlot(Key);
      while (Set.Keys[Slot] != 0 && Set.Keys[Slot] != Key)
        Slot = (Slot + 1) & ((1 << SlotBits) - 1);
      if (Set.Keys[Slot] == 0) {
        if (static_cast<int>(Colours.size()) == Limit) {
          Runs.clear();
          return false;
        }
        Set.Keys[Slot] = Key;
        Set.Entries[Slot] = static_cast<std::int32_t>(Colours.size());
        Colours.push_back(Key);
        Counts.push_back(0);
      }
      const std::int32_t Entry = Set.Entries[Slot];
      Counts[static_cast<std::size_t>(Entry)] += Length;
      if (KeepRuns) {
        if (static_cast<std::int64_t>(Runs.size()) < RunLimit) {
          Runs.push_back({static_cast<std::uint32_t>(Length), Entry});
        } else {
          KeepRuns = false;
          Runs.clear();
        }
      }
      X += Length;
    }
  }
  if (!KeepRuns)
    Runs.clear();
  for (std::size_t I = 0; I < Colours.size(); ++I) {
    const int R = (Colours[I] >> 16) & 255, G = (Colours[I] >> 8) & 255, B = Colours[I] & 255;
    Points.push_back({{static_cast<double>(R), static_cast<double>(G), static_cast<double>(B)},
                      static_cast<double>(Counts[I]), Cell6Of(R, G, B)});
  }
  return true;
}

// ---- The histogram ----

constexpr int HistogramBits = 6;
constexpr int HistogramSide = 1 << HistogramBits;
constexpr int LowBits = 8 - HistogramBits;

// The low bits of the components are summed apart from the cell's corner, so that 32 bits hold
// the sums of the largest picture the unit accepts.
struct THistogramCell {
  std::uint32_t Count;
  std::uint32_t Low[3]; // red, green, blue
};

std::vector<TPoint> CountColours(const TReductionRows& Rows, const std::uint8_t* Source) {
  // Plain cells, so that the 4 MB are cleared as one block of memory rather than cell by cell.
  std::vector<THistogramCell> Cells(static_cast<std::size_t>(1) << (3 * HistogramBits));
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source + Y * Rows.SourceRowSize;
    for (std::int64_t X = 0; X < Rows.Width; ++X, In += 3) {
      const int R = In[2], G = In[1], B = In[0];
      THistogramCell& Cell = Cells[static_cast<std::size_t>((R >> LowBits) << (2 * HistogramBits) |
                                                            (G >> LowBits) << HistogramBits | (B >> LowBits))];
      ++Cell.Count;
      Cell.Low[0] += static_cast<std::uint32_t>(R & ((1 << LowBits) - 1));
      Cell.Low[1] += static_cast<std::uint32_t>(G & ((1 << LowBits) - 1));
      Cell.Low[2] += static_cast<std::uint32_t>(B & ((1 << LowBits) - 1));
    }
  }
  std::vector<TPoint> Points;
  for (std::size_t I = 0; I < Cells.size(); ++I) {
    const THistogramCell& Cell = Cells[I];
    if (Cell.Count == 0)
      continue;
    const int Corner[3] = {static_cast<int>(I >> (2 * HistogramBits)) << LowBits,
                           static_cast<int>((I >> HistogramBits) & (HistogramSide - 1)) << LowBits,
                           static_cast<int>(I & (HistogramSide - 1)) << LowBits};
    TPoint P;
    P.Weight = Cell.Count;
    for (int A = 0; A < 3; ++A)
      P.Mean[A] = Corner[A] + static_cast<double>(Cell.Low[A]) / Cell.Count;
    P.Cell6 = static_cast<int>(I);
    Points.push_back(P);
  }
  return Points;
}

// ---- Wu's split, for the cells of a histogram ----

constexpr int WuSide = 33; // 32 cells a component and the zero plane before them

// Moments of the colours, summed over every box from the origin to each cell, so that the
// moments of any box take eight lookups. A cell's five moments lie together, so that a corner
// costs one line of the cache rather than five.
struct TMoment {
  double Weight, Red, Green, Blue, Square; // zeroed as a block where they are made
  void Add(const TMoment& O, double Sign) {
    Weight += Sign * O.Weight;
    Red += Sign * O.Red;
    Green += Sign * O.Green;
    Blue += Sign * O.Blue;
    Square += Sign * O.Square;
  }
};

struct TMoments {
  std::vector<TMoment> Cells;
  TMoments() : Cells(Size) {}
  static constexpr std::size_t Size = WuSide * WuSide * WuSide;
  static std::size_t At(int R, int G, int B) { return static_cast<std::size_t>((R * WuSide + G) * WuSide + B); }
};

// A box spans the cells above R0, G0, B0 up to R1, G1, B1.
struct TBox {
  int R0 = 0, R1 = 0, G0 = 0, G1 = 0, B0 = 0, B1 = 0;
  double Variance = 0;
  int Volume() const { return (R1 - R0) * (G1 - G0) * (B1 - B0); }
};

TMoment Sum(const TBox& Box, const TMoments& M) {
  using T = TMoments;
  const std::vector<TMoment>& C = M.Cells;
  TMoment S = C[T::At(Box.R1, Box.G1, Box.B1)];
  S.Add(C[T::At(Box.R1, Box.G1, Box.B0)], -1);
  S.Add(C[T::At(Box.R1, Box.G0, Box.B1)], -1);
  S.Add(C[T::At(Box.R1, Box.G0, Box.B0)], 1);
  S.Add(C[T::At(Box.R0, Box.G1, Box.B1)], -1);
  S.Add(C[T::At(Box.R0, Box.G1, Box.B0)], 1);
  S.Add(C[T::At(Box.R0, Box.G0, Box.B1)], 1);
  S.Add(C[T::At(Box.R0, Box.G0, Box.B0)], -1);
  return S;
}

void BuildMoments(const std::vector<TPoint>& Points, TMoments& M) {
  for (const TPoint& P : Points) {
    TMoment& C = M.Cells[TMoments::At((P.Cell6 >> 13) + 1, ((P.Cell6 >> 7) & 31) + 1, ((P.Cell6 >> 1) & 31) + 1)];
    C.Weight += P.Weight;
    C.Red += P.Weight * P.Mean[0];
    C.Green += P.Weight * P.Mean[1];
    C.Blue += P.Weight * P.Mean[2];
    C.Square += P.Weight * (P.Mean[0] * P.Mean[0] + P.Mean[1] * P.Mean[1] + P.Mean[2] * P.Mean[2]);
  }
  std::vector<TMoment>& A = M.Cells;
  for (int R = 1; R < WuSide; ++R)
    for (int G = 1; G < WuSide; ++G)
      for (int B = 1; B < WuSide; ++B) {
        TMoment Sum = A[TMoments::At(R - 1, G, B)];
        Sum.Add(A[TMoments::At(R, G - 1, B)], 1);
        Sum.Add(A[TMoments::At(R, G, B - 1)], 1);
        Sum.Add(A[TMoments::At(R - 1, G - 1, B)], -1);
        Sum.Add(A[TMoments::At(R - 1, G, B - 1)], -1);
        Sum.Add(A[TMoments::At(R, G - 1, B - 1)], -1);
        Sum.Add(A[TMoments::At(R - 1, G - 1, B - 1)], 1);
        A[TMoments::At(R, G, B)].Add(Sum, 1);
      }
}

// The squared error of the box's colours about their mean.
double Variance(const TBox& Box, const TMoments& M) {
  const TMoment S = Sum(Box, M);
  if (S.Weight <= 0)
    return 0;
  return S.Square - (S.Red * S.Red + S.Green * S.Green + S.Blue * S.Blue) / S.Weight;
}

// Cuts the box where the two parts' squared errors add up least; false when it cannot be cut.
bool Cut(TBox& Box, TBox& Other, const TMoments& M) {
  const TMoment Whole = Sum(Box, M);
  double Best = -1;
  int BestAxis = -1, BestAt = 0;
  for (int Axis = 0; Axis < 3; ++Axis) {
    const int First = Axis == 0 ? Box.R0 : Axis == 1 ? Box.G0 : Box.B0;
    const int Last = Axis == 0 ? Box.R1 : Axis == 1 ? Box.G1 : Box.B1;
    for (int At = First + 1; At < Last; ++At) {
      TBox Lower = Box;
      (Axis == 0 ? Lower.R1 : Axis == 1 ? Lower.G1 : Lower.B1) = At;
      const TMoment L = Sum(Lower, M);
      const double W = L.Weight;
      const double RestW = Whole.Weight - W;
      if (W <= 0 || RestW <= 0)
        continue;
      const double R = L.Red, G = L.Green, B = L.Blue;
      const double RR = Whole.Red - R, RG = Whole.Green - G, RB = Whole.Blue - B;
      // The squares' sum over the box is the same for every cut, so the cut that leaves the
      // largest sum of squared means per weight leaves the least error.
      const double Score = (R * R + G * G + B * B) / W + (RR * RR + RG * RG + RB * RB) / RestW;
      if (Score > Best) {
        Best = Score;
        BestAxis = Axis;
        BestAt = At;
      }
    }
  }
  if (BestAxis < 0)
    return false;
  Other = Box;
  switch (BestAxis) {
  case 0: Box.R1 = Other.R0 = BestAt; break;
  case 1: Box.G1 = Other.G0 = BestAt; break;
  default: Box.B1 = Other.B0 = BestAt; break;
  }
  return true;
}

// Up to Wanted boxes; their means are the first centres.
std::vector<TBox> SplitCube(const TMoments& M, int Wanted) {
  std::vector<TBox> Boxes(1);
  Boxes[0] = {0, 32, 0, 32, 0, 32, 0};
  Boxes[0].Variance = Variance(Boxes[0], M);
  while (static_cast<int>(Boxes.size()) < Wanted) {
    // The box of the largest error that can still be cut; a box that cannot is marked with -1.
    int Chosen = -1;
    for (std::size_t I = 0; I < Boxes.size(); ++I)
      if (Boxes[I].Variance > 0 && (Chosen < 0 || Boxes[I].Variance > Boxes[static_cast<std::size_t>(Chosen)].Variance))
        Chosen = static_cast<int>(I);
    if (Chosen < 0)
      break;
    TBox& Box = Boxes[static_cast<std::size_t>(Chosen)];
    TBox Other;
    if (!Cut(Box, Other, M)) {
      Box.Variance = -1;
      continue;
    }
    Box.Variance = Box.Volume() > 1 ? Variance(Box, M) : 0;
    Other.Variance = Other.Volume() > 1 ? Variance(Other, M) : 0;
    Boxes.push_back(Other);
  }
  return Boxes;
}

// ---- The first palette: boxes of points split where the error falls most ----

// The points are cut into boxes one at a time, always the box of the largest squared error about
// its mean, at the value of one component where the two halves' errors add up least. Unlike a
// split over cells of a coarse cube this cuts between any two component values, which slides
// need: their colours sit close together along gradients and anti-aliased edges. The points are
// a picture's own colours, so every sum is an exact integer, and a cut's bins give both halves'
// sums: no box is summed again from its points.
struct TSplitPoint {
  std::uint8_t C[3];
  std::uint32_t Weight;
};

struct TSums {
  std::int64_t W = 0, S[3] = {0, 0, 0}, Square = 0;
  double Error() const {
    if (W <= 0)
      return 0;
    const double R = static_cast<double>(S[0]), G = static_cast<double>(S[1]), B = static_cast<double>(S[2]);
    return std::max(0.0, static_cast<double>(Square) - (R * R + G * G + B * B) / static_cast<double>(W));
  }
  void Add(const TSums& O) {
    W += O.W;
    for (int A = 0; A < 3; ++A)
      S[A] += O.S[A];
    Square += O.Square;
  }
};

struct TSplitBox {
  std::size_t Begin = 0, End = 0; // a range of the points
  TSums Sums;
  double Error = 0;
};

// Bins of one pass over a box, a component at a time; each cut leaves them zero again.
struct TSplitBins {
  std::array<std::array<TSums, 256>, 3> Bins{};
};

// Cuts the box in two at the best value of the best component; false when all its points share
// one colour.
bool CutBox(std::vector<TSplitPoint>& Points, TSplitBins& Bins, TSplitBox& Box, TSplitBox& Other) {
  int Low[3] = {255, 255, 255}, High[3] = {0, 0, 0};
  for (std::size_t I = Box.Begin; I < Box.End; ++I) {
    const TSplitPoint& P = Points[I];
    const std::int64_t W = P.Weight;
    // The squares do not choose the cut; the lower half's are summed once it is known.
    for (int Axis = 0; Axis < 3; ++Axis) {
      const int V = P.C[Axis];
      Low[Axis] = std::min(Low[Axis], V);
      High[Axis] = std::max(High[Axis], V);
      TSums& B = Bins.Bins[static_cast<std::size_t>(Axis)][static_cast<std::size_t>(V)];
      B.W += W;
      B.S[0] += W * P.C[0];
      B.S[1] += W * P.C[1];
      B.S[2] += W * P.C[2];
    }
  }
  const TSums& Whole = Box.Sums;
  double Best = -1;
  int BestAxis = -1, BestAt = 0;
  TSums BestLower;
  for (int Axis = 0; Axis < 3; ++Axis) {
    std::array<TSums, 256>& Bin = Bins.Bins[static_cast<std::size_t>(Axis)];
    TSums Lower;
    for (int V = Low[Axis]; V < High[Axis]; ++V) {
      // An empty bin leaves the cut where it was one value below, and the score with it.
      if (Bin[static_cast<std::size_t>(V)].W == 0)
        continue;
      Lower.Add(Bin[static_cast<std::size_t>(V)]);
      const std::int64_t RestW = Whole.W - Lower.W;
      if (Lower.W <= 0 || RestW <= 0)
        continue;
      const double S0 = static_cast<double>(Lower.S[0]), S1 = static_cast<double>(Lower.S[1]),
                   S2 = static_cast<double>(Lower.S[2]);
      const double R0 = static_cast<double>(Whole.S[0] - Lower.S[0]), R1 = static_cast<double>(Whole.S[1] - Lower.S[1]),
                   R2 = static_cast<double>(Whole.S[2] - Lower.S[2]);
      // The squares' sum over the box is the same for every cut, so the cut that leaves the
      // largest sum of squared means per weight leaves the least error.
      const double Score = (S0 * S0 + S1 * S1 + S2 * S2) / static_cast<double>(Lower.W) +
                           (R0 * R0 + R1 * R1 + R2 * R2) / static_cast<double>(RestW);
      if (Score > Best) {
        Best = Score;
        BestAxis = Axis;
        BestAt = V;
        BestLower = Lower;
      }
    }
    std::fill(Bin.begin() + Low[Axis], Bin.begin() + High[Axis] + 1, TSums{});
  }
  if (BestAxis < 0)
    return false;
  const auto Middle = std::partition(Points.begin() + static_cast<std::ptrdiff_t>(Box.Begin),
                                     Points.begin() + static_cast<std::ptrdiff_t>(Box.End),
                                     [&](const TSplitPoint& P) { return P.C[BestAxis] <= BestAt; });
  Other.Begin = static_cast<std::size_t>(Middle - Points.begin());
  BestLower.Square = 0;
  for (std::size_t I = Box.Begin; I < Other.Begin; ++I) {
    const TSplitPoint& P = Points[I];
    BestLower.Square += std::int64_t{P.Weight} * (P.C[0] * P.C[0] + P.C[1] * P.C[1] + P.C[2] * P.C[2]);
  }
  Other.End = Box.End;
  Other.Sums = Whole;
  Other.Sums.W -= BestLower.W;
  for (int A = 0; A < 3; ++A)
    Other.Sums.S[A] -= BestLower.S[A];
  Other.Sums.Square -= BestLower.Square;
  Box.End = Other.Begin;
  Box.Sums = BestLower;
  return true;
}

struct TCentre {
  double Mean[3];
};

TCentre MeanOf(const TSums& Sums) {
  TCentre C{{0, 0, 0}};
  if (Sums.W > 0)
    for (int A = 0; A < 3; ++A)
      C.Mean[A] = static_cast<double>(Sums.S[A]) / static_cast<double>(Sums.W);
  return C;
}

// Up to Wanted centres, the means of the boxes.
std::vector<TCentre> SplitPoints(const std::vector<TPoint>& Colours, int Wanted) {
  std::vector<TSplitPoint> Points(Colours.size());
  TSplitBox First{0, Points.size(), {}, 0};
  for (std::size_t I = 0; I < Colours.size(); ++I) {
    TSplitPoint& P = Points[I];
    for (int A = 0; A < 3; ++A)
      P.C[A] = static_cast<std::uint8_t>(Colours[I].Mean[A]);
    P.Weight = static_cast<std::uint32_t>(Colours[I].Weight);
    First.Sums.Add({P.Weight,
                    {std::int64_t{P.Weight} * P.C[0], std::int64_t{P.Weight} * P.C[1], std::int64_t{P.Weight} * P.C[2]},
                    std::int64_t{P.Weight} * (P.C[0] * P.C[0] + P.C[1] * P.C[1] + P.C[2] * P.C[2])});
  }
  auto Bins = std::make_unique<TSplitBins>();
  std::vector<TSplitBox> Boxes;
  First.Error = First.Sums.Error();
  Boxes.push_back(First);
  while (static_cast<int>(Boxes.size()) < Wanted) {
    std::size_t Chosen = 0;
    for (std::size_t I = 1; I < Boxes.size(); ++I)
      if (Boxes[I].Error > Boxes[Chosen].Error)
        Chosen = I;
    if (Boxes[Chosen].Error <= 0)
      break;
    TSplitBox Other;
    if (!CutBox(Points, *Bins, Boxes[Chosen], Other)) {
      Boxes[Chosen].Error = 0;
      continue;
    }
    Boxes[Chosen].Error = Boxes[Chosen].Sums.Error();
    Other.Error = Other.Sums.Error();
    Boxes.push_back(Other);
  }
  std::vector<TCentre> Centres;
  for (const TSplitBox& Box : Boxes)
    Centres.push_back(MeanOf(Box.Sums));
  return Centres;
}

// ---- The nearest centre ----

int RoundedComponent(double V) { return static_cast<int>(std::clamp(V + 0.5, 0.0, 255.0)); }

// The points grouped once by cells of the colour cube. Each pass then keeps, for each group, the
// entries that can be nearest to some colour of the box its points span (those whose least
// distance to the box is no more than the smallest greatest distance of any entry), in order of
// that least distance, and searches only those for each point, stopping once the rest cannot win.
// Points come in group order, so a pass reads them in one sweep; a group's box is its points'
// own, tighter than the cell's, so its candidates are few. Rebuilding this for a moved palette
// costs a fraction of what lists kept per cell of the whole cube cost.
class TPointGroups {
public:
  TPointGroups(const std::vector<TPoint>& Points, int CellShift) {
    const int Bits = 8 - CellShift;
    std::vector<std::uint32_t> Key(Points.size());
    std::vector<std::uint32_t> Start((std::size_t{1} << (3 * Bits)) + 1, 0);
    for (std::size_t I = 0; I < Points.size(); ++I) {
      const TPoint& P = Points[I];
      const int R = RoundedComponent(P.Mean[0]), G = RoundedComponent(P.Mean[1]), B = RoundedComponent(P.Mean[2]);
      Key[I] = static_cast<std::uint32_t>((R >> CellShift) << (2 * Bits) | (G >> CellShift) << Bits | (B >> CellShift));
      ++Start[Key[I] + 1];
    }
    for (std::size_t C = 1; C < Start.size(); ++C)
      Start[C] += Start[C - 1];
    FPoint.resize(Points.size());
    FColour.resize(Points.size());
    std::vector<std::uint32_t> Next(Start.begin(), Start.end() - 1);
    for (std::size_t I = 0; I < Points.size(); ++I)
      FPoint[Next[Key[I]]++] = static_cast<std::uint32_t>(I);
    // The groups in order of the cells twice their size that hold them, eight to such a parent.
    const int ParentBits = Bits - 1, Mask = (1 << ParentBits) - 1;
    for (int Parent = 0; Parent < 1 << (3 * ParentBits); ++Parent) {
      const std::size_t First = FGroups.size();
      for (int Child = 0; Child < 8; ++Child) {
        const std::size_t C = static_cast<std::size_t>(
            ((Parent >> (2 * ParentBits)) << 1 | (Child >> 2)) << (2 * Bits) |
            (((Parent >> ParentBits) & Mask) << 1 | ((Child >> 1) & 1)) << Bits | ((Parent & Mask) << 1 | (Child & 1)));
        if (Start[C] == Start[C + 1])
          continue;
        TGroup G{Start[C], Start[C + 1], {255, 255, 255}, {0, 0, 0}, Parent, {}, {}};
        for (std::uint32_t J = G.Begin; J < G.End; ++J) {
          const TPoint& P = Points[FPoint[J]];
          for (int A = 0; A < 3; ++A) {
            const int V = RoundedComponent(P.Mean[A]);
            FColour[J][static_cast<std::size_t>(A)] = static_cast<std::int16_t>(V);
            G.Low[A] = std::min(G.Low[A], V);
            G.High[A] = std::max(G.High[A], V);
          }
        }
        FGroups.push_back(G);
      }
      int Low[3] = {255, 255, 255}, High[3] = {0, 0, 0};
      for (std::size_t I = First; I < FGroups.size(); ++I)
        for (int A = 0; A < 3; ++A) {
          Low[A] = std::min(Low[A], FGroups[I].Low[A]);
          High[A] = std::max(High[A], FGroups[I].High[A]);
        }
      for (std::size_t I = First; I < FGroups.size(); ++I)
        for (int A = 0; A < 3; ++A) {
          FGroups[I].ParentLow[A] = Low[A];
          FGroups[I].ParentHigh[A] = High[A];
        }
    }
  }

  // Each point's nearest entry of the palette, by the point's rounded colour; of equally near
  // entries the lowest index, as a search of the whole palette finds it.
  void Nearest(std::span<const TRGBQuad> Palette, std::vector<std::uint8_t>& Index) const {
    const int K = static_cast<int>(Palette.size());
    alignas(32) std::array<std::int32_t, 256> Red{}, Green{}, Blue{}, Least, Most;
    for (int E = 0; E < K; ++E) {
      Red[static_cast<std::size_t>(E)] = Palette[static_cast<std::size_t>(E)].rgbRed;
      Green[static_cast<std::size_t>(E)] = Palette[static_cast<std::size_t>(E)].rgbGreen;
      Blue[static_cast<std::size_t>(E)] = Palette[static_cast<std::size_t>(E)].rgbBlue;
    }
    Index.resize(FPoint.size());
    std::array<std::uint32_t, 256> Candidates; // the least distance times 256, plus the entry
#if defined(__SSE2__)
    // The candidates' colours in 16 bits and their keys' low bytes, padded to whole blocks of
    // eight with a colour so far off that it never wins.
    alignas(16) std::array<std::int16_t, 256 + 8> CandidateRed, CandidateGreen, CandidateBlue;
    alignas(16) std::array<std::int32_t, 256 + 8> CandidateEntry;
#else
    std::array<std::int32_t, 256> CandidateRed, CandidateGreen, CandidateBlue;
#endif
    // The entries that can be nearest somewhere in the parent's box. None outside them can be
    // nearer to a box within it than the entry whose greatest distance to the parent is least,
    // so a group's candidates, and their limit, are found among these alone.
    alignas(32) std::array<std::int32_t, 256> ParentRed{}, ParentGreen{}, ParentBlue{}, ParentEntry{};
    int Parent = -1;
    int ParentCount = 0;
    // The least and greatest squared distances of the entries from Red, Green and Blue to a box,
    // for whole groups of eight so that the compiler does several at once.
    const auto Bounds = [&Least, &Most](const std::int32_t* R, const std::int32_t* Gr, const std::int32_t* B, int Count,
                                        const int* Low, const int* High) {
      const int Rounded = std::min(256, (Count + 7) & ~7);
#if defined(__SSE2__)
      // Eight entries in 16 bits: a component's distance below the box and above it, the lesser
      // of the two beyond it (its square the farther corner's), their squares summed in pairs.
      const __m128i Zero = _mm_setzero_si128();
      const auto Pack = [](const std::int32_t* V) {
        return _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(V)),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(V + 4)));
      };
      const auto Axis = [Zero](__m128i V, int Lo, int Hi, __m128i& Near, __m128i& Far) {
        const __m128i Below = _mm_sub_epi16(_mm_set1_epi16(static_cast<std::int16_t>(Lo)), V);
        const __m128i Above = _mm_sub_epi16(V, _mm_set1_epi16(static_cast<std::int16_t>(Hi)));
        Near = _mm_max_epi16(_mm_max_epi16(Below, Above), Zero);
        Far = _mm_min_epi16(Below, Above);
      };
      const auto Squares = [Zero](__m128i DR, __m128i DG, __m128i DB, std::int32_t* Out) {
        const __m128i RGLow = _mm_unpacklo_epi16(DR, DG), RGHigh = _mm_unpackhi_epi16(DR, DG);
        const __m128i BLow = _mm_unpacklo_epi16(DB, Zero), BHigh = _mm_unpackhi_epi16(DB, Zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(Out), _mm_add_epi32(_mm_madd_epi16(RGLow, RGLow), _mm_madd_epi16(BLow, BLow)));
        _mm_store_si128(reinterpret_cast<__m128i*>(Out + 4),
                        _mm_add_epi32(_mm_madd_epi16(RGHigh, RGHigh), _mm_madd_epi16(BHigh, BHigh)));
      };
      for (int E = 0; E < Rounded; E += 8) {
        __m128i NR, FR, NG, FG, NB, FB;
        Axis(Pack(R + E), Low[0], High[0], NR, FR);
        Axis(Pack(Gr + E), Low[1], High[1], NG, FG);
        Axis(Pack(B + E), Low[2], High[2], NB, FB);
        Squares(NR, NG, NB, Least.data() + E);
        Squares(FR, FG, FB, Most.data() + E);
      }
#else
      const int L0 = Low[0], L1 = Low[1], L2 = Low[2], H0 = High[0], H1 = High[1], H2 = High[2];
      for (int E = 0; E < Rounded; ++E) {
        const int NR = std::max(std::max(L0 - R[E], R[E] - H0), 0), NG = std::max(std::max(L1 - Gr[E], Gr[E] - H1), 0),
                  NB = std::max(std::max(L2 - B[E], B[E] - H2), 0);
        const int FR = std::max(R[E] - L0, H0 - R[E]), FG = std::max(Gr[E] - L1, H1 - Gr[E]),
                  FB = std::max(B[E] - L2, H2 - B[E]);
        Least[static_cast<std::size_t>(E)] = NR * NR + NG * NG + NB * NB;
        Most[static_cast<std::size_t>(E)] = FR * FR + FG * FG + FB * FB;
      }
#endif
      return *std::min_element(Most.begin(), Most.begin() + Count);
    };
    for (const TGroup& G : FGroups) {
      if (G.Parent != Parent) {
        Parent = G.Parent;
        const std::int32_t Limit = Bounds(Red.data(), Green.data(), Blue.data(), K, G.ParentLow, G.ParentHigh);
        ParentCount = 0;
        for (int E = 0; E < K; ++E) {
          ParentRed[static_cast<std::size_t>(ParentCount)] = Red[static_cast<std::size_t>(E)];
          ParentGreen[static_cast<std::size_t>(ParentCount)] = Green[static_cast<std::size_t>(E)];
          ParentBlue[static_cast<std::size_t>(ParentCount)] = Blue[static_cast<std::size_t>(E)];
          ParentEntry[static_cast<std::size_t>(ParentCount)] = E;
          ParentCount += Least[static_cast<std::size_t>(E)] <= Limit;
        }
      }
      const std::int32_t Limit = Bounds(ParentRed.data(), ParentGreen.data(), ParentBlue.data(), ParentCount, G.Low, G.High);
      std::size_t N = 0;
      for (int E = 0; E < ParentCount; ++E) {
        Candidates[N] = static_cast<std::uint32_t>(Least[static_cast<std::size_t>(E)]) << 8 |
                        static_cast<std::uint32_t>(ParentEntry[static_cast<std::size_t>(E)]);
        N += Least[static_cast<std::size_t>(E)] <= Limit;
      }
      std::sort(Candidates.begin(), Candidates.begin() + static_cast<std::ptrdiff_t>(N));
      // The candidates' colours in their order, so that the search reads them in one sweep.
      for (std::size_t C = 0; C < N; ++C) {
        const std::uint32_t E = Candidates[C] & 255;
        CandidateRed[C] = static_cast<std::int16_t>(Red[E]);
        CandidateGreen[C] = static_cast<std::int16_t>(Green[E]);
        CandidateBlue[C] = static_cast<std::int16_t>(Blue[E]);
#if defined(__SSE2__)
        CandidateEntry[C] = static_cast<std::int32_t>(E);
#endif
      }
#if defined(__SSE2__)
      for (std::size_t C = N; C < ((N + 7) & ~std::size_t{7}); ++C) {
        CandidateRed[C] = CandidateGreen[C] = CandidateBlue[C] = -1000;
        CandidateEntry[C] = 0;
      }
#endif
      for (std::uint32_t J = G.Begin; J < G.End; ++J) {
        const int R = FColour[J][0], Gr = FColour[J][1], B = FColour[J][2];
        // The distance times 256 plus the entry: the least of these is the nearest entry, and
        // of equally near ones the lowest index, with no branch on which is nearer.
#if defined(__SSE2__)
        const std::uint32_t Chosen = NearestOfBlocks(R, Gr, B, N, Candidates.data(), CandidateRed.data(),
                                                     CandidateGreen.data(), CandidateBlue.data(), CandidateEntry.data());
#else
        std::uint32_t Best = ~0u;
        for (std::size_t C = 0; C < N && Candidates[C] >> 8 <= Best >> 8; ++C) {
          const int DR = R - CandidateRed[C], DG = Gr - CandidateGreen[C], DB = B - CandidateBlue[C];
          const auto Distance = static_cast<std::uint32_t>(DR * DR + DG * DG + DB * DB);
          Best = std::min(Best, Distance << 8 | (Candidates[C] & 255));
        }
        const std::uint32_t Chosen = Best & 255;
#endif
        Index[FPoint[J]] = static_cast<std::uint8_t>(Chosen);
      }
    }
  }

private:
#if defined(__SSE2__)
  static __m128i Least32(__m128i A, __m128i B) {
    const __m128i AGreater = _mm_cmpgt_epi32(A, B);
    return _mm_or_si128(_mm_and_si128(AGreater, B), _mm_andnot_si128(AGreater, A));
  }
  static std::uint32_t Least32Of(__m128i A) {
    A = Least32(A, _mm_shuffle_epi32(A, 0x4E));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(Least32(A, _mm_shuffle_epi32(A, 0xB1))));
  }

  // The least key of the candidates, eight at a time: the squared distance in two pairs of 16-bit
  // products summed to 32 bits, times 256 plus the entry. A block starts only while its first
  // candidate's distance to the box can still beat the nearest so far, as in a search of one at
  // a time; padding and the rest of a block cannot beat it either, so the result is the same.
  static std::uint32_t NearestOfBlocks(int R, int G, int B, std::size_t N, const std::uint32_t* Candidates,
                                       const std::int16_t* CR, const std::int16_t* CG, const std::int16_t* CB,
                                       const std::int32_t* Entries) {
    const __m128i PR = _mm_set1_epi16(static_cast<std::int16_t>(R)), PG = _mm_set1_epi16(static_cast<std::int16_t>(G)),
                  PB = _mm_set1_epi16(static_cast<std::int16_t>(B)), Zero = _mm_setzero_si128();
    __m128i Best = _mm_set1_epi32(0x7FFFFFFF);
    std::uint32_t Least = 0x7FFFFFFF;
    for (std::size_t C = 0; C < N; C += 8) {
      if (C > 0) {
        Least = Least32Of(Best);
        if (Candidates[C] >> 8 > Least >> 8)
          return Least & 255;
      }
      const __m128i DR = _mm_sub_epi16(PR, _mm_load_si128(reinterpret_cast<const __m128i*>(CR + C)));
      const __m128i DG = _mm_sub_epi16(PG, _mm_load_si128(reinterpret_cast<const __m128i*>(CG + C)));
      const __m128i DB = _mm_sub_epi16(PB, _mm_load_si128(reinterpret_cast<const __m128i*>(CB + C)));
      const __m128i RGLow = _mm_unpacklo_epi16(DR, DG), RGHigh = _mm_unpackhi_epi16(DR, DG);
      const __m128i BLow = _mm_unpacklo_epi16(DB, Zero), BHigh = _mm_unpackhi_epi16(DB, Zero);
      const __m128i Low = _mm_add_epi32(_mm_madd_epi16(RGLow, RGLow), _mm_madd_epi16(BLow, BLow));
      const __m128i High = _mm_add_epi32(_mm_madd_epi16(RGHigh, RGHigh), _mm_madd_epi16(BHigh, BHigh));
      const __m128i KeyLow = _mm_or_si128(_mm_slli_epi32(Low, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(Entries + C)));
      const __m128i KeyHigh =
          _mm_or_si128(_mm_slli_epi32(High, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(Entries + C + 4)));
      Best = Least32(Best, Least32(KeyLow, KeyHigh));
    }
    return Least32Of(Best) & 255;
  }
#endif

  struct TGroup {
    std::uint32_t Begin, End; // a range of FPoint
    int Low[3], High[3];      // the box of its points' colours
    int Parent;               // the cell twice the size that holds it
    int ParentLow[3], ParentHigh[3]; // the box of the points of all the groups in that cell
  };
  std::vector<TGroup> FGroups;
  std::vector<std::uint32_t> FPoint;                // the points in group order
  std::vector<std::array<std::int16_t, 3>> FColour; // their rounded colours, in the same order
};

// ---- k-means ----

TRGBQuad Rounded(const TCentre& C) {
  auto Component = [](double V) { return static_cast<std::uint8_t>(std::clamp(std::lround(V), 0L, 255L)); };
  return {Component(C.Mean[2]), Component(C.Mean[1]), Component(C.Mean[0]), 0};
}

// Every round but the last moves a centre past the mean of its points, as far again as the mean
// is from it: the centres move the same way for several rounds, so two rounds that overshoot
// reach what three plain ones did on photographs (within 0.01 dB) and gain up to 0.03 dB on a
// picture's own colours, for two thirds of the time.
constexpr int PhotoRounds = 2, OwnColourRounds = 2;
constexpr double Overshoot = 1.0;

// Moves every centre to the mean of the points nearest to it, or past it (see Overshoot). A
// centre left without points takes the point that is served worst, which is where an extra
// colour helps most.
void Refine(const std::vector<TPoint>& Points, const TPointGroups& Groups, int Rounds, std::vector<TCentre>& Centres) {
  const std::size_t K = Centres.size();
  std::vector<std::uint8_t> Index;
  std::vector<double> Sums(4 * K);
  std::vector<double> Errors(Points.size());
  std::vector<TRGBQuad> Palette(K);
  for (int Round = 0; Round < Rounds; ++Round) {
    for (std::size_t C = 0; C < K; ++C)
      Palette[C] = Rounded(Centres[C]);
    Groups.Nearest(Palette, Index);
    std::fill(Sums.begin(), Sums.end(), 0.0);
    for (std::size_t I = 0; I < Points.size(); ++I) {
      const TPoint& P = Points[I];
      const int C = Index[I];
      double E = 0;
      for (int A = 0; A < 3; ++A)
        E += (P.Mean[A] - Centres[static_cast<std::size_t>(C)].Mean[A]) * (P.Mean[A] - Centres[static_cast<std::size_t>(C)].Mean[A]);
      double* S = &Sums[4 * static_cast<std::size_t>(C)];
      S[0] += P.Weight;
      S[1] += P.Weight * P.Mean[0];
      S[2] += P.Weight * P.Mean[1];
      S[3] += P.Weight * P.Mean[2];
      Errors[I] = P.Weight * E;
    }
    std::vector<std::size_t> Empty;
    for (std::size_t C = 0; C < K; ++C) {
      const double* S = &Sums[4 * C];
      if (S[0] > 0) {
      for (int A = 0; A < 3; ++A) {
        const double Mean = S[A + 1] / S[0];
        Centres[C].Mean[A] =
            Round + 1 < Rounds ? std::clamp(Mean + Overshoot * (Mean - Centres[C].Mean[A]), 0.0, 255.0) : Mean;
      }
      } else {
        Empty.push_back(C);
      }
    }
    if (!Empty.empty()) {
      std::vector<std::size_t> Order(Points.size());
      std::iota(Order.begin(), Order.end(), std::size_t{0});
      const std::size_t Taken = std::min(Empty.size(), Order.size());
      std::partial_sort(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(Taken), Order.end(),
                        [&](std::size_t A, std::size_t B) { return Errors[A] != Errors[B] ? Errors[A] > Errors[B] : A < B; });
      for (std::size_t E = 0; E < Taken; ++E) {
        for (int A = 0; A < 3; ++A)
          Centres[Empty[E]].Mean[A] = Points[Order[E]].Mean[A];
      }
    }
  }
}

// What the palette is made from and how the pixels find their entries afterwards.
struct TSource {
  TExactColours Exact;      // the picture's own colours, when they are few
  std::vector<TPoint> Points; // those colours, or the occupied cells of the histogram
  std::vector<TRun> Runs;     // the picture's runs of its own colours, when they are kept
  bool Cells = false;
  std::optional<TPointGroups> Groups; // the points grouped for the nearest-entry searches
};

int MakePalette(const TReductionRows& Rows, const std::uint8_t* Source, int Colors, TColorTable& Table, TSource& From) {
  if (Colors < 1 || Colors > 256)
    throw Platform::EInvalidGraphicOperation(Platform::Format("Colour count %d is outside 1 to 256", Colors));
  Table.fill(TRGBQuad{});
  std::vector<TPoint>& Points = From.Points;
  From.Cells = false;
  if (CountExactColours(Rows, Source, ExactLimit, From.Exact, Points, From.Runs) && static_cast<int>(Points.size()) <= Colors) {
    for (std::size_t I = 0; I < Points.size(); ++I) {
      Table[I] = {static_cast<std::uint8_t>(Points[I].Mean[2]), static_cast<std::uint8_t>(Points[I].Mean[1]),
                  static_cast<std::uint8_t>(Points[I].Mean[0]), 0};
    }
    return std::max(static_cast<int>(Points.size()), 1); // a picture without pixels gets black
  }
  if (Points.empty()) {
    Points = CountColours(Rows, Source);
    From.Cells = true;
  }
  std::vector<TCentre> Centres;
  if (From.Cells) {
    // Too many points to split one by one: Wu's split over cells of 5 bits, on their moments.
    std::unique_ptr<TMoments> Moments;
    try {
      Moments = std::make_unique<TMoments>();
    } catch (const std::bad_alloc&) {
      throw Platform::EInvalidGraphicOperation(
          Platform::Format(Platform::SImageTooLarge, static_cast<long long>(TMoments::Size * sizeof(TMoment))));
    }
    BuildMoments(Points, *Moments);
    for (const TBox& Box : SplitCube(*Moments, Colors)) {
      const TMoment S = Sum(Box, *Moments);
      if (S.Weight > 0)
        Centres.push_back({{S.Red / S.Weight, S.Green / S.Weight, S.Blue / S.Weight}});
    }
  } else {
    Centres = SplitPoints(Points, Colors);
  }
  // Groups by cells of 32 a component for a picture's own colours, where smaller ones cost more
  // to set up than they save in searches; of 16 for the histogram's cells, which fill their
  // groups' boxes so that a box of 32 leaves some forty candidates to every point (a third less
  // time on a photograph's searches, same entries).
  From.Groups.emplace(Points, From.Cells ? 4 : 5);
  Refine(Points, *From.Groups, From.Cells ? PhotoRounds : OwnColourRounds, Centres);

  // Two centres may round to one colour; the table keeps it once.
  int Count = 0;
  for (const TCentre& C : Centres) {
    const TRGBQuad Q = Rounded(C);
    if (std::find(Table.begin(), Table.begin() + Count, Q) == Table.begin() + Count)
      Table[static_cast<std::size_t>(Count++)] = Q;
  }
  return Count;
}

} // namespace

int BestPalette(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, int Colors, TColorTable& Table) {
  // The source stands in for a destination that this step does not write.
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Source);
  TSource From;
  return MakePalette(Rows, Source.data(), Colors, Table, From);
}

void ReduceBest(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                int& Colors, TColorTable& Table) {
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Dest);
  TSource From;
  const int Count = MakePalette(Rows, Source.data(), Colors, Table, From);
  Colors = Count;
  // Each point's entry: the nearest of the palette as it was rounded, once per colour or cell
  // rather than once per pixel.
  const std::span<const TRGBQuad> Palette = std::span(Table).first(static_cast<std::size_t>(Count));
  std::vector<std::uint8_t> PointIndex(From.Points.size());
  if (From.Groups) {
    From.Groups->Nearest(Palette, PointIndex);
  } else {
    // The picture's own colours are the palette.
    std::iota(PointIndex.begin(), PointIndex.end(), std::uint8_t{0});
  }
  if (!From.Cells && !From.Runs.empty()) {
    // Each run of a colour, as counted, becomes a run of its entry. A short run is written as
    // sixteen bytes: what lies past it is written again by the runs, the padding and the rows
    // that come after it.
    auto Run = From.Runs.begin();
    const std::uint8_t* End = Dest.data() + Rows.Height * Rows.DestRowSize;
    for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
      std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
      for (std::int64_t X = 0; X < Rows.Width; X += Run->Length, ++Run) {
        const std::uint8_t Entry = PointIndex[static_cast<std::size_t>(Run->Entry)];
        if (Run->Length <= 16 && End - (Out + X) >= 16) {
          const std::uint64_t Bytes = 0x0101010101010101u * Entry;
          std::memcpy(Out + X, &Bytes, 8);
          std::memcpy(Out + X + 8, &Bytes, 8);
        } else {
          std::memset(Out + X, Entry, Run->Length);
        }
      }
      std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
    }
    return;
  }
  if (!From.Cells) {
    // A picture's own colour to its nearest entry, found through the table that counted it.
    for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
      const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
      std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
      std::uint32_t LastKey = 0; // no colour
      std::uint8_t LastIndex = 0;
      for (std::int64_t X = 0; X < Rows.Width; ++X, In += 3) {
        const std::uint32_t Key = TExactColours::KeyOf(In);
        if (Key != LastKey) {
          LastKey = Key;
          LastIndex = PointIndex[static_cast<std::size_t>(From.Exact.Find(Key))];
        }
        Out[X] = LastIndex;
      }
      std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
    }
    return;
  }
  // A picture of many colours maps each cell of the histogram, as a whole, to the entry nearest
  // to its mean: the error k-means made least, in one table lookup a pixel. Against the nearest
  // entry of each pixel's own colour this costs about 0.14 dB on photographs and saves about
  // 40 % of the time.
  std::vector<std::uint8_t> CellIndex(std::size_t{1} << (3 * HistogramBits), 0);
  for (std::size_t I = 0; I < From.Points.size(); ++I)
    CellIndex[static_cast<std::size_t>(From.Points[I].Cell6)] = PointIndex[I];
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
    std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
    // The cell's number from the components masked in place: fewer steps than shifting each down
    // and up again.
    constexpr unsigned High = 0xFFu << LowBits & 0xFFu;
    for (std::int64_t X = 0; X < Rows.Width; ++X, In += 3) {
      const unsigned R = In[2], G = In[1], B = In[0];
      Out[X] = CellIndex[(R & High) << (2 * HistogramBits - LowBits) | (G & High) << (HistogramBits - LowBits) | B >> LowBits];
    }
    std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
  }
}

} // namespace ColorReduction
