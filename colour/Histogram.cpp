// Histogram reduction: the most frequent colours form the palette, every other colour takes the
// nearest of them. When the picture has more colours than the table holds, low bits of the
// components are dropped one at a time and the picture is counted again.

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>

#include "colour/internal/Reductions.h"
#include "platform/Exceptions.h"

namespace ColorReduction {

namespace {

constexpr int MaxEntries = 2049;
constexpr int SlotBits = 13; // 8192 slots: at most a quarter in use
constexpr int SlotCount = 1 << SlotBits;
constexpr std::uint16_t EmptySlot = 0xFFFF;

// Colours are keys 0xRRGGBB after masking.
inline std::uint32_t ColorKey(const std::uint8_t* Pixel) { return Pixel[2] << 16 | Pixel[1] << 8 | Pixel[0]; }

struct THistogram {
  int Count = 0;
  std::uint32_t Mask = 0xFFFFFF;
  std::uint32_t Colors[MaxEntries];
  std::int32_t Pixels[MaxEntries];
  std::uint8_t Index[MaxEntries];
  std::uint16_t Slots[SlotCount];
  // Room to carry the entries of a failed count over to coarser masks.
  std::uint32_t OldColors[MaxEntries];
  std::int32_t OldPixels[MaxEntries];

  void Clear(std::uint32_t NewMask) {
    Count = 0;
    Mask = NewMask;
    std::fill(std::begin(Slots), std::end(Slots), EmptySlot);
  }

  // A multiplicative hash of the whole colour. Hashes built from sums of the components send
  // every permutation of a colour, and whole families of others, to one slot, and long probe
  // chains then cost more than all the rest of the reduction.
  static int Hash(std::uint32_t Key) { return static_cast<int>((Key * 0x9E3779B1u) >> (32 - SlotBits)); }

  // The entry of a masked colour, made with no pixels when it is new; -1 when it is new and the
  // table is full.
  int Find(std::uint32_t Key) {
    int Slot = Hash(Key);
    for (;;) {
      const std::uint16_t Entry = Slots[Slot];
      if (Entry == EmptySlot)
        break;
      if (Colors[Entry] == Key)
        return Entry;
      Slot = (Slot + 1) & (SlotCount - 1);
    }
    if (Count == MaxEntries)
      return -1;
    Slots[Slot] = static_cast<std::uint16_t>(Count);
    Colors[Count] = Key;
    Pixels[Count] = 0;
    return Count++;
  }
};

struct TPosition {
  std::int64_t Y = 0;
  std::int64_t X = 0;
};

// Counts the pixels from At onwards; false, with At at the pixel that did not fit, when the table
// overflows.
bool CountPixels(THistogram& Histogram, const TReductionRows& Rows, const std::uint8_t* Source, TPosition& At) {
  const std::uint32_t Mask = Histogram.Mask;
  std::uint32_t LastKey = 0;
  int LastEntry = -1;
  for (; At.Y < Rows.Height; ++At.Y, At.X = 0) {
    const std::uint8_t* In = Source + At.Y * Rows.SourceRowSize + 3 * At.X;
    for (; At.X < Rows.Width; ++At.X, In += 3) {
      const std::uint32_t Key = ColorKey(In) & Mask;
      if (Key != LastKey || LastEntry < 0) {
        LastEntry = Histogram.Find(Key);
        if (LastEntry < 0)
          return false;
        LastKey = Key;
      }
      ++Histogram.Pixels[LastEntry];
    }
  }
  return true;
}

// Drops one low bit of one mask: green when red is below it, else red when it is above blue, else
// blue. From 255, 255, 255 the order is blue, red, green, blue, red, green ...
std::uint32_t CoarserMask(std::uint32_t Mask) {
  auto Red = static_cast<std::uint8_t>(Mask >> 16), Green = static_cast<std::uint8_t>(Mask >> 8),
       Blue = static_cast<std::uint8_t>(Mask);
  if (Red < Green)
    Green = static_cast<std::uint8_t>(Green << 1);
  else if (Red > Blue)
    Red = static_cast<std::uint8_t>(Red << 1);
  else
    Blue = static_cast<std::uint8_t>(Blue << 1);
  return static_cast<std::uint32_t>(Red) << 16 | Green << 8 | Blue;
}

// Counting again from the first pixel with coarser masks meets the masked colours of the counted
// part in the order of the entries that hold them, so when the new masks keep only bits of the
// old, the entries are merged and counting goes on at the pixel that overflowed.
void Coarsen(THistogram& Histogram, TPosition& At) {
  const std::uint32_t OldMask = Histogram.Mask;
  const std::uint32_t NewMask = CoarserMask(OldMask);
  const int OldCount = Histogram.Count;
  std::copy_n(Histogram.Colors, OldCount, Histogram.OldColors);
  std::copy_n(Histogram.Pixels, OldCount, Histogram.OldPixels);
  Histogram.Clear(NewMask);
  if ((NewMask & ~OldMask) != 0) {
    At = {};
    return;
  }
  for (int E = 0; E < OldCount; ++E)
    Histogram.Pixels[Histogram.Find(Histogram.OldColors[E] & NewMask)] += Histogram.OldPixels[E];
}

TRGBQuad EntryQuad(std::uint32_t Key) {
  return {static_cast<std::uint8_t>(Key), static_cast<std::uint8_t>(Key >> 8), static_cast<std::uint8_t>(Key >> 16), 0};
}

// The palette: the most frequent entries, of equal counts the one met first.
void ChoosePalette(THistogram& Histogram, TColorTable& ColorTable, int ColorsWanted) {
  const int Chosen = std::min(ColorsWanted, Histogram.Count);
  std::int16_t Order[MaxEntries];
  std::iota(Order, Order + Histogram.Count, std::int16_t{0});
  std::partial_sort(Order, Order + Chosen, Order + Histogram.Count, [&](std::int16_t A, std::int16_t B) {
    return Histogram.Pixels[A] != Histogram.Pixels[B] ? Histogram.Pixels[A] > Histogram.Pixels[B] : A < B;
  });
  for (int I = 0; I < Chosen; ++I) {
    const std::int16_t E = Order[I];
    Histogram.Index[E] = static_cast<std::uint8_t>(I);
    Histogram.Pixels[E] = 0; // taken
    ColorTable[I] = EntryQuad(Histogram.Colors[E]);
  }
  std::fill(ColorTable.begin() + Chosen, ColorTable.end(), TRGBQuad{128, 128, 128, 0});
}

// Every entry not in the palette takes the nearest palette colour, the lowest index of equals.
void MapRest(THistogram& Histogram, const TColorTable& ColorTable, int ColorsWanted) {
  for (int E = 0; E < Histogram.Count; ++E) {
    if (Histogram.Pixels[E] == 0)
      continue;
    const int R = static_cast<int>(Histogram.Colors[E] >> 16), G = static_cast<int>((Histogram.Colors[E] >> 8) & 0xFF),
              B = static_cast<int>(Histogram.Colors[E] & 0xFF);
    int Best = 0;
    int BestDistance = 196608;
    for (int I = 0; I < ColorsWanted; ++I) {
      const int DR = R - ColorTable[I].rgbRed, DG = G - ColorTable[I].rgbGreen, DB = B - ColorTable[I].rgbBlue;
      const int Distance = DR * DR + DG * DG + DB * DB;
      if (Distance < BestDistance) {
        BestDistance = Distance;
        Best = I;
      }
    }
    Histogram.Index[E] = static_cast<std::uint8_t>(Best);
  }
}

} // namespace

void ReduceHistogram(const TBitmapInfoHeader& Header, TColorTable& ColorTable, std::span<const std::uint8_t> Source,
                     std::span<std::uint8_t> Dest, int ColorsWanted, std::uint8_t RedMask, std::uint8_t GreenMask,
                     std::uint8_t BlueMask) {
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Dest);
  if (ColorsWanted < 1 || ColorsWanted > 256)
    throw Platform::EInvalidGraphicOperation(Platform::Format("Colour count %d is outside 1 to 256", ColorsWanted));

  std::unique_ptr<THistogram> Histogram;
  try {
    Histogram = std::make_unique<THistogram>();
  } catch (const std::bad_alloc&) {
    throw Platform::EOutOfMemory(
        Platform::Format(Platform::SNoMemoryForImage, static_cast<long long>(sizeof(THistogram))));
  }
  Histogram->Clear(static_cast<std::uint32_t>(RedMask) << 16 | GreenMask << 8 | BlueMask);
  // Ends: every coarsening drops a bit, and with all masks 0 there is one colour.
  for (TPosition At; !CountPixels(*Histogram, Rows, Source.data(), At);)
    Coarsen(*Histogram, At);

  ChoosePalette(*Histogram, ColorTable, ColorsWanted);
  MapRest(*Histogram, ColorTable, ColorsWanted);

  const std::uint32_t Mask = Histogram->Mask;
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
    std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
    std::uint32_t LastKey = 0;
    std::uint8_t LastIndex = 0;
    bool HaveLast = false;
    for (std::int64_t X = 0; X < Rows.Width; ++X, In += 3) {
      const std::uint32_t Key = ColorKey(In) & Mask;
      if (Key != LastKey || !HaveLast) {
        LastIndex = Histogram->Index[Histogram->Find(Key)];
        LastKey = Key;
        HaveLast = true;
      }
      Out[X] = LastIndex;
    }
    std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
  }
}

} // namespace ColorReduction
