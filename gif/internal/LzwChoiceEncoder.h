#pragma once
// LZW encoding for the optimizer (internal to the codec): pixels of which some may take either
// of two values, any code size from 2 to 8, and a choice of when the string table starts again.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace GifCodec {

enum TLzwClearRule : std::uint8_t {
  // The table starts again as soon as its last code but one is assigned, as frames are encoded.
  lcWhenFull,
  // A full table is kept, its codes 12 bits wide, while its strings stay about as long as at
  // their best since it filled, judged over long stretches, and starts again once they get
  // shorter.
  lcWhenWorse,
  // The same, judged over short stretches and at the first sign.
  lcWhenAnyWorse,
  // A full table is kept to the end.
  lcNever,
};

// Effort beyond the greedy strings.
struct TLzwTactics {
  // Where pixels may take either value: of the strings that end within a few pixels of the
  // longest, the one after which the next string reaches furthest.
  bool lookAhead = false;
};

// One encoder holds its string table (4 MB) from one frame to the next.
class TLzwChoiceEncoder {
public:
  TLzwChoiceEncoder();
  ~TLzwChoiceEncoder();
  TLzwChoiceEncoder(const TLzwChoiceEncoder&) = delete;
  TLzwChoiceEncoder& operator=(const TLzwChoiceEncoder&) = delete;

  // The image data of a frame: the code size byte, the data sub-blocks, the terminator.
  // Pixels: one index a byte, rows top first, each below 2^CodeSize. Alternatives, when not
  // empty, holds a byte a pixel: where it differs from the pixel, the pixel may take it
  // instead, and the string that goes further decides; where both go as far, the pixel's own
  // value. CodeSize: 2 to 8.
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> Pixels, std::span<const std::uint8_t> Alternatives,
                                   int CodeSize, TLzwClearRule Rule, TLzwTactics Tactics = {});

private:
  struct TMatch {
    unsigned code;
    std::int64_t length;
  };

  void ResetTable();
  // Rows as wide as the code size's pixels, so that small code sizes keep the table small in
  // the cache; a table of another width is of an older generation.
  unsigned Find(unsigned Prefix, unsigned Pixel) const {
    const std::uint32_t Entry = FChild[Prefix << FShift | Pixel];
    return Entry >> 12 == FGeneration ? Entry & 0xFFF : 0;
  }
  void Add(unsigned Prefix, unsigned Pixel, unsigned Code) { FChild[Prefix << FShift | Pixel] = FGeneration << 12 | Code; }
  // Leaves, when given, gets the end of every branch followed.
  TMatch Longest(std::int64_t Position, unsigned First, std::vector<TMatch>* Leaves = nullptr) const;
  struct TPick {
    TMatch match;
    bool second; // it starts with B
  };
  TPick LookAhead(std::int64_t Position, unsigned A, unsigned B);

  // Per (prefix code, pixel): the generation of the table that assigned it, then its code.
  // Starting again takes a new generation instead of clearing 4 MB.
  std::unique_ptr<std::uint32_t[]> FChild;
  std::uint32_t FGeneration = 0;
  int FShift = 8;
  std::span<const std::uint8_t> FPixels;
  std::span<const std::uint8_t> FAlternatives;
  std::vector<TMatch> FLeaves;
};

} // namespace GifCodec
