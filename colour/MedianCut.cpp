// Median cut over a colour cube of 4 bits per component. The box to split is chosen by its nominal
// extent, the cut halves the box's pixels, and a palette colour is the plain mean of its cells.

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "colour/internal/Reductions.h"
#include "platform/Exceptions.h"

namespace ColorReduction {

namespace {

constexpr int CellCount = 4096;
constexpr int MaxBoxes = 256;
constexpr std::int16_t NoCell = -1;

struct TColorCell {
  std::uint8_t Component[3] = {}; // red, green, blue, 4 bits each
  std::int32_t Count = 0;
  std::uint8_t Box = 0;
  std::int16_t Next = NoCell; // next cell of the same box
};

struct TColorBox {
  std::uint8_t Lower[3] = {0, 0, 0};       // on the 8-bit scale
  std::uint8_t Extent[3] = {255, 255, 255}; // the box spans Lower .. Lower + Extent
  std::int32_t Cells = 0;
  std::int64_t Total = 0; // pixels
  std::int16_t Head = NoCell;
};

struct TWorkSpace {
  TColorCell Cells[CellCount];
  TColorBox Boxes[MaxBoxes];
  std::int16_t Sorted[CellCount];
};

// The order of equal keys decides which cells fall on which side of a cut, so this sort is part of
// the result: an insertion sort that puts an element before its equals below 8 elements, a
// partition around the middle element's key above.
void SortCells(const TColorCell* Cells, std::int16_t* Refs, int Count, int Axis) {
  auto Key = [&](int I) { return Cells[Refs[I]].Component[Axis]; };
  while (Count >= 8) {
    const std::uint8_t Pivot = Key(Count / 2);
    int I = -1;
    int J = Count;
    for (;;) {
      do
        ++I;
      while (Key(I) < Pivot);
      do
        --J;
      while (Key(J) > Pivot);
      if (J <= I)
        break;
      std::swap(Refs[I], Refs[J]);
    }
    // Both parts are sorted alike; recursing on the smaller keeps the stack shallow.
    if (I < Count - I) {
      SortCells(Cells, Refs, I, Axis);
      Refs += I;
      Count -= I;
    } else {
      SortCells(Cells, Refs + I, Count - I, Axis);
      Count = I;
    }
  }
  for (int K = 1; K < Count; ++K) {
    const std::int16_t Moving = Refs[K];
    const std::uint8_t MovingKey = Cells[Moving].Component[Axis];
    int J = K;
    for (; J > 0 && Cells[Refs[J - 1]].Component[Axis] >= MovingKey; --J)
      Refs[J] = Refs[J - 1];
    Refs[J] = Moving;
  }
}

// The box with more than one cell and the largest extent (lowest box, then lowest axis, on a
// tie); false when every box holds a single cell.
bool ChooseSplit(const TColorBox* Boxes, int BoxCount, int& BoxIndex, int& Axis) {
  int Best = -1;
  for (int B = 0; B < BoxCount; ++B) {
    if (Boxes[B].Cells <= 1)
      continue;
    for (int A = 0; A < 3; ++A) {
      if (Boxes[B].Extent[A] > Best) {
        Best = Boxes[B].Extent[A];
        BoxIndex = B;
        Axis = A;
      }
    }
  }
  return Best >= 0;
}

void Split(TWorkSpace& Work, int BoxIndex, int Axis, int NewIndex) {
  TColorCell* Cells = Work.Cells;
  TColorBox& Box = Work.Boxes[BoxIndex];
  std::int16_t* Refs = Work.Sorted;
  int M = 0;
  for (std::int16_t C = Box.Head; C != NoCell; C = Cells[C].Next)
    Refs[M++] = C;
  SortCells(Cells, Refs, M, Axis);

  // The lower part takes the first cell, then more while it stays within half the pixels and
  // leaves at least one cell for the upper part.
  const std::int64_t Half = Box.Total / 2;
  std::int64_t Lower = Cells[Refs[0]].Count;
  int N = 1;
  while (N < M - 1 && Lower + Cells[Refs[N]].Count <= Half)
    Lower += Cells[Refs[N++]].Count;

  for (int K = 0; K < M - 1; ++K)
    Cells[Refs[K]].Next = Refs[K + 1];
  Cells[Refs[N - 1]].Next = NoCell;
  Cells[Refs[M - 1]].Next = NoCell;

  const auto L = static_cast<std::uint8_t>(Cells[Refs[N - 1]].Component[Axis] * 16);
  const auto U = static_cast<std::uint8_t>(Cells[Refs[N]].Component[Axis] * 16);
  TColorBox& Upper = Work.Boxes[NewIndex];
  Upper = Box;
  Upper.Head = Refs[N];
  Upper.Cells = M - N;
  Upper.Total = Box.Total - Lower;
  Upper.Lower[Axis] = U;
  Upper.Extent[Axis] = static_cast<std::uint8_t>(Box.Lower[Axis] + Box.Extent[Axis] - U);
  Box.Head = Refs[0];
  Box.Cells = N;
  Box.Total = Lower;
  Box.Extent[Axis] = static_cast<std::uint8_t>(L - Box.Lower[Axis]);
}

// The mean of the box's cells, each counted once; near black becomes black.
TRGBQuad BoxColor(TColorCell* Cells, const TColorBox& Box, int BoxIndex) {
  int N = 0;
  int Sum[3] = {0, 0, 0};
  for (std::int16_t C = Box.Head; C != NoCell; C = Cells[C].Next) {
    Cells[C].Box = static_cast<std::uint8_t>(BoxIndex);
    ++N;
    for (int A = 0; A < 3; ++A)
      Sum[A] += Cells[C].Component[A];
  }
  if (N == 0) // a picture without pixels
    return {};
  int Mean[3];
  for (int A = 0; A < 3; ++A)
    Mean[A] = (16 * Sum[A] + 15) / N;
  if (Mean[0] <= 16 && Mean[1] <= 16 && Mean[2] <= 16)
    return {};
  return {static_cast<std::uint8_t>(Mean[2]), static_cast<std::uint8_t>(Mean[1]), static_cast<std::uint8_t>(Mean[0]), 0};
}

} // namespace

void ReduceMedianCut(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                     std::span<std::uint8_t> Dest, int& ColorLimit, TColorTable& ColorTable) {
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Dest);
  if (ColorLimit < 1 || ColorLimit > MaxBoxes)
    throw Platform::EInvalidGraphicOperation(
        Platform::Format("Colour limit %d is outside 1 to %d", ColorLimit, MaxBoxes));
  const std::int64_t Pixels = Rows.Width * Rows.Height;
  const std::int64_t WorkBytes = static_cast<std::int64_t>(sizeof(TWorkSpace)) + 2 * Pixels;
  CheckImageBytes(WorkBytes);

  // One cell number per pixel, so that the picture is read only once.
  std::unique_ptr<TWorkSpace> Work;
  std::unique_ptr<std::uint16_t[]> PixelCells;
  try {
    Work = std::make_unique<TWorkSpace>();
    PixelCells = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(Pixels));
  } catch (const std::bad_alloc&) {
    throw Platform::EOutOfMemory(Platform::Format(Platform::SNoMemoryForImage, static_cast<long long>(WorkBytes)));
  }
  TColorCell* Cells = Work->Cells;
  TColorBox* Boxes = Work->Boxes;

  for (int I = 0; I < CellCount; ++I) {
    Cells[I].Component[0] = static_cast<std::uint8_t>(I >> 8);
    Cells[I].Component[1] = static_cast<std::uint8_t>((I >> 4) & 15);
    Cells[I].Component[2] = static_cast<std::uint8_t>(I & 15);
  }
  std::uint16_t* Cell = PixelCells.get();
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
    for (std::int64_t X = 0; X < Rows.Width; ++X, In += 3) {
      const auto C = static_cast<std::uint16_t>(((In[2] & 0xF0) << 4) | (In[1] & 0xF0) | (In[0] >> 4));
      ++Cells[C].Count;
      *Cell++ = C;
    }
  }

  TColorBox& First = Boxes[0];
  First.Total = Pixels;
  std::int16_t* Link = &First.Head;
  for (int I = 0; I < CellCount; ++I) {
    if (Cells[I].Count > 0) {
      *Link = static_cast<std::int16_t>(I);
      Link = &Cells[I].Next;
      ++First.Cells;
    }
  }

  int BoxCount = 1;
  int BoxIndex = 0;
  int Axis = 0;
  while (BoxCount < ColorLimit && ChooseSplit(Boxes, BoxCount, BoxIndex, Axis)) {
    Split(*Work, BoxIndex, Axis, BoxCount);
    ++BoxCount;
  }

  for (int B = 0; B < BoxCount; ++B)
    ColorTable[B] = BoxColor(Cells, Boxes[B], B);
  std::fill(ColorTable.begin() + BoxCount, ColorTable.begin() + ColorLimit, TRGBQuad{});

  // The input was read in full above, so the rows may now be overwritten from the start.
  Cell = PixelCells.get();
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
    for (std::int64_t X = 0; X < Rows.Width; ++X)
      Out[X] = Cells[*Cell++].Box;
    std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
  }
  ColorLimit = BoxCount;
}

} // namespace ColorReduction
