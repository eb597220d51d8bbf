#pragma once
// Inside the unit: the nearest palette colour of any colour, for the mapping of the best
// quantizer and for error diffusion, where the same few palette entries are asked about again and
// again and a search of the whole palette per pixel would cost more than everything else.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Graphics.h"

namespace ColorReduction {

// The colour cube is cut into cells of 16 x 16 x 16. The first question about a cell keeps the
// entries that can be nearest to some colour of it (those whose least distance to the cell is no
// more than the smallest greatest distance of any entry), in order of that least distance, so
// that a search stops as soon as the rest cannot win. The answer is exact: of equally near
// entries, the lowest index.
class TNearestColor {
public:
  // 1 to 256 entries.
  explicit TNearestColor(std::span<const Platform::TRGBQuad> Palette);

  // For colours met once or twice: a search of the coarse cell's candidates.
  std::uint8_t FindOnce(int Red, int Green, int Blue) {
    const std::size_t Cell = CoarseCell(Red, Green, Blue);
    if (FCellStart[Cell] < 0)
      BuildCell(Cell);
    return Search(FCellStart[Cell], FCellSize[Cell], FCandidates, FBound, Red, Green, Blue);
  }

  // For colours met many times, as in a picture: a fine cell of 4 x 4 x 4 keeps the few entries
  // that can win in it, often a single one, from its coarse cell's candidates.
  std::uint8_t Find(int Red, int Green, int Blue) {
    if (FFine.empty())
      FFine.assign(std::size_t{1} << (3 * FineBits), 0);
    const std::size_t Cell = static_cast<std::size_t>((Red >> FineShift) << (2 * FineBits) |
                                                      (Green >> FineShift) << FineBits | (Blue >> FineShift));
    std::uint32_t Entry = FFine[Cell];
    if (Entry == 0)
      Entry = BuildFineCell(Cell);
    if (Entry & OnlyOne)
      return static_cast<std::uint8_t>(Entry);
    if (Entry == UseCoarse)
      return FindOnce(Red, Green, Blue);
    return Search(static_cast<std::int32_t>(Entry >> 9), Entry & 511, FFineCandidates, FFineBound, Red, Green, Blue);
  }

  int Count() const { return FCount; }
  int Red(int Index) const { return FRed[static_cast<std::size_t>(Index)]; }
  int Green(int Index) const { return FGreen[static_cast<std::size_t>(Index)]; }
  int Blue(int Index) const { return FBlue[static_cast<std::size_t>(Index)]; }

private:
  static constexpr int CellBits = 4;
  static constexpr int CellShift = 8 - CellBits;
  static constexpr int CellCount = 1 << (3 * CellBits);
  static constexpr int FineBits = 6;
  static constexpr int FineShift = 8 - FineBits;
  // A fine cell's word: 0 until built; this bit and the entry's index when one entry wins the
  // whole cell; otherwise where its candidates start, times 512, plus how many there are.
  // A cell where many entries can win (a palette with many equal colours) is left to its coarse
  // cell, which bounds the fine lists at FineLimit entries a cell.
  static constexpr std::uint32_t OnlyOne = 1u << 31;
  static constexpr std::uint32_t UseCoarse = 1u << 30;
  static constexpr std::size_t FineLimit = 8;

  static std::size_t CoarseCell(int Red, int Green, int Blue) {
    return static_cast<std::size_t>((Red >> CellShift) << (2 * CellBits) | (Green >> CellShift) << CellBits |
                                    (Blue >> CellShift));
  }
  // The nearest of Size candidates from Start on, in order of their bounds.
  std::uint8_t Search(std::int32_t Start, std::uint32_t Size, const std::vector<std::uint8_t>& Candidates,
                      const std::vector<std::int32_t>& Bounds, int Red, int Green, int Blue) const {
    int Best = 0;
    int BestDistance = 1 << 30;
    const auto End = static_cast<std::size_t>(Start) + Size;
    for (auto I = static_cast<std::size_t>(Start); I < End; ++I) {
      if (Bounds[I] > BestDistance)
        break;
      const int E = Candidates[I];
      const int DR = Red - FRed[static_cast<std::size_t>(E)], DG = Green - FGreen[static_cast<std::size_t>(E)],
                DB = Blue - FBlue[static_cast<std::size_t>(E)];
      const int Distance = DR * DR + DG * DG + DB * DB;
      if (Distance < BestDistance || (Distance == BestDistance && E < Best)) {
        BestDistance = Distance;
        Best = E;
      }
    }
    return static_cast<std::uint8_t>(Best);
  }
  void BuildCell(std::size_t Cell);
  std::uint32_t BuildFineCell(std::size_t Cell);

  int FCount = 0;
  std::array<std::int32_t, 256> FRed{}, FGreen{}, FBlue{};
  std::vector<std::int32_t> FCellStart; // -1 until the cell is first asked about
  std::vector<std::uint16_t> FCellSize;
  std::vector<std::uint8_t> FCandidates; // every built cell's entries, one run per cell
  std::vector<std::int32_t> FBound;      // each candidate's least distance to its cell
  std::vector<std::uint32_t> FFine;      // made on the first Find
  std::vector<std::uint8_t> FFineCandidates;
  std::vector<std::int32_t> FFineBound;
};

} // namespace ColorReduction
