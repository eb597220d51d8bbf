// The LZW decoder against the plain one written from its steps, against giflib, and on the
// hand-made streams where this decoder's rules are its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gif/GifError.h"
#include "gif/internal/LzwDecoder.h"
#include "support/LzwDecoderReference.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Platform::psEnding;
using Platform::psRunning;
using Platform::psStarting;

const char* const CodeSizeMessage = "Размер кода GIF не принадлежит диапазону от 2 до 9";

// ---- running a decoder and recording everything it does ----

struct Request {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bits = 8;
  bool interlaced = false;
  std::uint8_t colorBits = 8;
  bool progress = false;
  int abortAfter = -1; // the progress handler aborts at this stage-1 report (from 0)
};

struct Report {
  int stage = 0;
  int percent = 0;
  std::string message;
  bool operator==(const Report&) const = default;
};

struct Outcome {
  Bytes raster;
  bool corrupted = false;
  std::string failure; // "" or "<class>: <message>"
  std::int64_t position = 0;
  std::vector<Report> reports;
  bool operator==(const Outcome&) const = default;
};

std::string Describe(const std::exception& E) {
  const char* Kind = "std::exception";
  if (dynamic_cast<const Platform::EReadError*>(&E)) Kind = "EReadError";
  else if (dynamic_cast<const Platform::EInvalidGraphicOperation*>(&E)) Kind = "EInvalidGraphicOperation";
  else if (dynamic_cast<const Platform::EAbort*>(&E)) Kind = "EAbort";
  return std::string(Kind) + ": " + E.what();
}

std::size_t RasterSize(const Request& R) {
  return static_cast<std::size_t>(Platform::RowStride(R.width, R.bits) * R.height);
}

// Decode has the arguments of DecodeLzwData.
template <class TDecode>
Outcome Run(const TDecode& Decode, const Bytes& Data, const Request& R) {
  Outcome Out;
  Out.raster.assign(RasterSize(R), 0);
  GifCodec::TProgressProc Progress;
  if (R.progress) {
    Progress = [&Out, &R, Running = 0](Platform::TProgressStage Stage, std::uint8_t Percent,
                                       const std::string& Msg) mutable {
      Out.reports.push_back({Stage, Percent, Msg});
      if (Stage == psRunning && Running++ == R.abortAfter) Platform::Abort();
    };
  }
  Platform::TReadOnlyMemoryStream Stream(Data.data(), static_cast<std::int64_t>(Data.size()));
  try {
    Decode(Stream, R.width, R.height, R.bits, R.interlaced, R.colorBits, Out.raster.data(), Out.corrupted, Progress);
  } catch (const std::exception& E) {
    Out.failure = Describe(E);
  }
  Out.position = Stream.GetPosition();
  return Out;
}

Outcome Ours(const Bytes& Data, const Request& R) { return Run(GifCodec::DecodeLzwData, Data, R); }
Outcome Plain(const Bytes& Data, const Request& R) { return Run(test::LzwReferenceDecode, Data, R); }

std::string Show(const Bytes& B, std::size_t From, std::size_t Count) {
  std::ostringstream S;
  for (std::size_t I = From; I < std::min(B.size(), From + Count); ++I) S << std::hex << int{B[I]} << ' ';
  return S.str();
}

// The first difference, in words.
testing::AssertionResult Same(const Outcome& Fast, const Outcome& Plain) {
  if (Fast == Plain) return testing::AssertionSuccess();
  auto Fail = testing::AssertionFailure();
  if (Fast.failure != Plain.failure) Fail << "failure \"" << Fast.failure << "\" vs \"" << Plain.failure << "\"; ";
  if (Fast.corrupted != Plain.corrupted) Fail << "corrupted " << Fast.corrupted << " vs " << Plain.corrupted << "; ";
  if (Fast.position != Plain.position) Fail << "position " << Fast.position << " vs " << Plain.position << "; ";
  if (Fast.raster != Plain.raster) {
    const auto Diff = std::mismatch(Fast.raster.begin(), Fast.raster.end(), Plain.raster.begin(), Plain.raster.end());
    const auto At = static_cast<std::size_t>(Diff.first - Fast.raster.begin());
    Fail << "raster differs from byte " << At << ": " << Show(Fast.raster, At, 12) << "vs "
         << Show(Plain.raster, At, 12) << "; ";
  }
  if (Fast.reports != Plain.reports) {
    Fail << Fast.reports.size() << " vs " << Plain.reports.size() << " progress reports";
    for (std::size_t I = 0; I < std::min(Fast.reports.size(), Plain.reports.size()); ++I)
      if (!(Fast.reports[I] == Plain.reports[I])) {
        Fail << ", first different: #" << I << " (" << Fast.reports[I].stage << ", " << Fast.reports[I].percent
             << ") vs (" << Plain.reports[I].stage << ", " << Plain.reports[I].percent << ")";
        break;
      }
  }
  return Fail;
}

// Decodes with both decoders, expects the same outcome and returns it.
Outcome Both(const Bytes& Data, const Request& R) {
  const Outcome Fast = Ours(Data, R);
  EXPECT_TRUE(Same(Fast, Plain(Data, R)))
      << R.width << " x " << R.height << " at " << R.bits << " bits, colour bits " << int{R.colorBits}
      << (R.interlaced ? ", interlaced" : "") << ", data " << Show(Data, 0, 24) << (Data.size() > 24 ? "..." : "");
  return Fast;
}

// ---- building LZW data ----

struct Code {
  int value;
  int width;
};

Bytes Pack(const std::vector<Code>& Codes) {
  Bytes Out;
  std::uint32_t Bits = 0;
  int Count = 0;
  for (const Code& C : Codes) {
    Bits |= static_cast<std::uint32_t>(C.value) << Count;
    for (Count += C.width; Count >= 8; Count -= 8, Bits >>= 8) Out.push_back(static_cast<std::uint8_t>(Bits));
  }
  if (Count > 0) Out.push_back(static_cast<std::uint8_t>(Bits));
  return Out;
}

// The captured form: code size byte, sub-blocks of BlockSize bytes, terminator.
Bytes Captured(int CodeSize, const Bytes& Payload, std::size_t BlockSize = 255, bool Terminator = true) {
  Bytes Out{static_cast<std::uint8_t>(CodeSize)};
  for (std::size_t At = 0; At < Payload.size(); At += BlockSize) {
    const std::size_t N = std::min(BlockSize, Payload.size() - At);
    Out.push_back(static_cast<std::uint8_t>(N));
    Out.insert(Out.end(), Payload.begin() + static_cast<std::ptrdiff_t>(At),
               Payload.begin() + static_cast<std::ptrdiff_t>(At + N));
  }
  if (Terminator) Out.push_back(0);
  return Out;
}

Bytes Captured(int CodeSize, const std::vector<Code>& Codes) { return Captured(CodeSize, Pack(Codes)); }

// Tracks the code width as the decoder will read it, so that generated codes line up. The first
// code of the data and the first after a clear code add no entry.
class WidthTracker {
public:
  explicit WidthTracker(int CodeSize) : FCodeSize(CodeSize) { Reset(); }
  int width() const { return FWidth; }
  int nextFree() const { return FNextFree; }
  bool full() const { return FFull; }
  bool fresh() const { return FFresh; }
  void Consume(int Value) {
    if (Value == 1 << FCodeSize) {
      Reset();
    } else if (FFresh) {
      FFresh = false;
    } else if (!FFull && ++FNextFree >= 1 << FWidth) {
      if (FWidth == 12) FFull = true;
      else ++FWidth;
    }
  }

private:
  void Reset() {
    FWidth = FCodeSize + 1;
    FNextFree = (1 << FCodeSize) + 2;
    FFull = false;
    FFresh = true;
  }
  int FCodeSize;
  int FWidth = 0;
  int FNextFree = 0;
  bool FFull = false;
  bool FFresh = true;
};

struct EncodeOptions {
  bool leadingClear = true;
  // Clear when the table is full; false leaves it full, which only a decoder that keeps 12-bit
  // codes then can read.
  bool clearWhenFull = true;
  int extraClearsPerMille = 0; // runs of one to three clear codes between strings
  bool endCode = true;
  unsigned seed = 1;
};

// The textbook encoder of Pixels (in the order the decoder emits them), each below 2^CodeSize.
std::vector<Code> Encode(const Bytes& Pixels, int CodeSize, const EncodeOptions& Options = {}) {
  const int Clear = 1 << CodeSize;
  std::mt19937 Rng(Options.seed);
  std::vector<Code> Codes;
  WidthTracker Tracker(CodeSize);
  auto Put = [&](int Value) {
    Codes.push_back({Value, Tracker.width()});
    Tracker.Consume(Value);
  };
  std::map<std::pair<int, int>, int> Strings;
  int Next = Clear + 2;
  auto ClearTable = [&] {
    Put(Clear);
    Strings.clear();
    Next = Clear + 2;
  };
  if (Options.leadingClear) Put(Clear);
  if (Pixels.empty()) {
    if (Options.endCode) Put(Clear + 1);
    return Codes;
  }
  // The string being extended; its code is written once it cannot grow.
  int Current = Pixels[0];
  for (std::size_t I = 1; I < Pixels.size(); ++I) {
    const auto Found = Strings.find({Current, Pixels[I]});
    if (Found != Strings.end()) {
      Current = Found->second;
      continue;
    }
    Put(Current);
    if (Next < 4096) Strings[{Current, Pixels[I]}] = Next++;
    else if (Options.clearWhenFull) ClearTable();
    if (Options.extraClearsPerMille > 0 && static_cast<int>(Rng() % 1000) < Options.extraClearsPerMille)
      for (unsigned Run = 1 + Rng() % 3; Run > 0; --Run) ClearTable();
    Current = Pixels[I];
  }
  Put(Current);
  if (Options.endCode) Put(Clear + 1);
  return Codes;
}

// Rows from the top of a packed raster, one index per byte.
Bytes Indices(const Bytes& Raster, int W, int H, int B) {
  const auto Stride = static_cast<std::size_t>(Platform::RowStride(W, B));
  Bytes Out;
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* Row = Raster.data() + static_cast<std::size_t>(H - 1 - Y) * Stride;
    for (int X = 0; X < W; ++X) {
      switch (B) {
        case 1: Out.push_back((Row[X / 8] >> (7 - X % 8)) & 1); break;
        case 4: Out.push_back(X % 2 == 0 ? Row[X / 2] >> 4 : Row[X / 2] & 15); break;
        default: Out.push_back(Row[X]); break;
      }
    }
  }
  return Out;
}

// The raster depth the frame bitmap chooses for a colour table of ColorBits.
std::uint16_t RasterBits(int ColorBits) { return ColorBits == 1 ? 1 : ColorBits <= 4 ? 4 : 8; }

// ---- pictures ----

// Flat areas, a gradient and a ragged edge: what slides look like.
Bytes SlideLike(int W, int H, int ColorBits, unsigned Seed) {
  std::mt19937 Rng(Seed);
  const unsigned Colors = 1u << ColorBits;
  Bytes P(static_cast<std::size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      unsigned V = Y < H / 3 ? 1 : X < W / 2 ? static_cast<unsigned>(X) * Colors / static_cast<unsigned>(W) : 2;
      if ((X + Y) % 17 == 0 && Rng() % 3 == 0) V = Rng();
      P[static_cast<std::size_t>(Y) * W + X] = static_cast<std::uint8_t>(V % Colors);
    }
  return P;
}

Bytes Noise(int W, int H, int ColorBits, unsigned Seed) {
  std::mt19937 Rng(Seed);
  Bytes P(static_cast<std::size_t>(W) * H);
  for (auto& V : P) V = static_cast<std::uint8_t>(Rng() % (1u << ColorBits));
  return P;
}

// ---- against giflib ----

// Decodes the first frame of a GIF file as the frame bitmap would and returns its indices.
Bytes DecodeFrame(const Bytes& File) {
  const test::ImageBlock Block = test::FindImageBlock(File);
  Request R;
  R.width = Block.width;
  R.height = Block.height;
  R.colorBits = static_cast<std::uint8_t>(Block.colorBits);
  R.bits = RasterBits(Block.colorBits);
  R.interlaced = Block.interlaced;
  const Outcome Out = Ours(Block.data, R);
  EXPECT_EQ(Out.failure, "");
  EXPECT_FALSE(Out.corrupted);
  return Indices(Out.raster, R.width, R.height, R.bits);
}

class LzwAgainstGiflib : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(LzwAgainstGiflib, DecodesWhatGiflibWrites) {
  const auto [ColorBits, Interlaced] = GetParam();
  // Sizes around the byte, word and 8-row interlace steps; 300 x 300 noise fills the 4096-code
  // table many times over, so giflib clears it mid-stream.
  const std::pair<int, int> Sizes[] = {{1, 1},   {2, 3},   {7, 5},   {8, 9},   {13, 17},
                                       {33, 16}, {100, 1}, {1, 100}, {255, 4}, {300, 300}};
  unsigned Seed = 1;
  for (const auto& [W, H] : Sizes) {
    for (const Bytes& Pixels : {SlideLike(W, H, ColorBits, Seed), Noise(W, H, ColorBits, Seed)}) {
      SCOPED_TRACE(testing::Message() << W << " x " << H);
      test::IndexedPicture Picture{W, H, ColorBits, Interlaced, Pixels, {}};
      const Bytes File = test::GiflibEncode(Picture);
      const Bytes Decoded = DecodeFrame(File);
      EXPECT_EQ(Decoded, test::GiflibDecode(File).at(0).pixels);
      EXPECT_EQ(Decoded, Pixels);
      ++Seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, LzwAgainstGiflib, testing::Combine(testing::Range(1, 9), testing::Bool()),
                         [](const auto& Info) {
                           return std::to_string(std::get<0>(Info.param)) + "bit" +
                                  (std::get<1>(Info.param) ? "Interlaced" : "");
                         });

TEST(LzwDecoder, KeepsTwelveBitCodesWhileTheTableIsFull) {
  // An 800 x 600 slide whose encoder lets the table fill and never clears it: from then on the
  // codes stay 12 bits wide and add no entries.
  const Bytes Pixels = SlideLike(800, 600, 8, 7);
  const std::vector<Code> Codes = Encode(Pixels, 8, {.clearWhenFull = false});
  ASSERT_GT(std::count_if(Codes.begin(), Codes.end(), [](const Code& C) { return C.width == 12; }), 10000);
  ASSERT_EQ(std::count_if(Codes.begin(), Codes.end(), [](const Code& C) { return C.value == 256; }), 1);
  const Bytes Data = Captured(8, Codes);
  const Outcome Out = Both(Data, {800, 600});
  EXPECT_EQ(Out.failure, "");
  EXPECT_EQ(Indices(Out.raster, 800, 600, 8), Pixels);

  // giflib reads such a stream the same way.
  const Bytes File = test::GifBuilder()
                         .Header("87a")
                         .Screen(800, 600, test::ScreenFlags(true, 8))
                         .ColorTable(256)
                         .Image(0, 0, 800, 600)
                         .Raw(Data)
                         .Trailer()
                         .Bytes();
  EXPECT_EQ(test::GiflibDecode(File).at(0).pixels, Pixels);
}

// Frames whose data keep to the LZW rules that every decoder shares, but not to the habits of
// most encoders: decoded by us (and the plain decoder) and by giflib to the same indices. giflib
// gives a literal outside the colour table as it stands; we read it as 0.
struct PeerCase {
  const char* name;
  int codeSize;
  int colorBits;
  int width, height;
  Bytes data; // the captured form
  Bytes pixels;
  std::string failure = {}; // ours; giflib then fails too
};

Bytes OneFrameFile(const PeerCase& C) {
  return test::GifBuilder()
      .Header("89a")
      .Screen(static_cast<std::uint16_t>(std::max(C.width, 1)), static_cast<std::uint16_t>(std::max(C.height, 1)),
              test::ScreenFlags(true, C.colorBits))
      .ColorTable(1 << C.colorBits)
      .Image(0, 0, static_cast<std::uint16_t>(C.width), static_cast<std::uint16_t>(C.height))
      .Raw(C.data)
      .Trailer()
      .Bytes();
}

void ExpectSameAsGiflib(const PeerCase& C) {
  SCOPED_TRACE(C.name);
  const Request R{C.width, C.height, RasterBits(C.colorBits), false, static_cast<std::uint8_t>(C.colorBits)};
  const Outcome Out = Both(C.data, R);
  EXPECT_EQ(Out.failure, C.failure);
  EXPECT_FALSE(Out.corrupted);
  if (!C.failure.empty()) {
    EXPECT_ANY_THROW(test::GiflibDecode(OneFrameFile(C)));
    return;
  }
  const Bytes Ours = Indices(Out.raster, C.width, C.height, R.bits);
  EXPECT_EQ(Ours, C.pixels);
  Bytes Theirs;
  try {
    Theirs = test::GiflibDecode(OneFrameFile(C)).at(0).pixels;
  } catch (const std::exception& E) {
    ADD_FAILURE() << E.what();
    return;
  }
  for (auto& V : Theirs) V = V < 1 << C.colorBits ? V : 0;
  EXPECT_EQ(Ours, Theirs);
}

TEST(LzwDecoder, ReadsTheRareButValidStreamsAsGiflibDoes) {
  const std::string Missing = "EInvalidGraphicOperation: Stream read error";
  // Pixels below 8 in a 40 x 12 picture: with m = 3 their strings take the codes from 10 on,
  // most of them below 128, the colour table's size.
  const Bytes Eight = SlideLike(40, 12, 3, 11);
  const std::vector<Code> EightCodes = Encode(Eight, 3);
  ASSERT_GT(std::count_if(EightCodes.begin(), EightCodes.end(), [](const Code& C) { return C.value >= 10 && C.value < 128; }), 50);
  const PeerCase Cases[] = {
      // m = 2; 3-bit codes 1, 6, 2, then 5 (end) at 4 bits. 1 is a single pixel; 6, the next free
      // code, repeats it (1, 1); 2 is a literal.
      {"no leading clear code", 2, 2, 4, 1, Captured(2, {{1, 3}, {6, 3}, {2, 3}, {5, 4}}), {1, 1, 1, 2}},
      {"no leading clear code, a longer picture", 3, 3, 40, 12, Captured(3, Encode(Eight, 3, {.leadingClear = false})), Eight},
      {"code size 3 with a 128-colour table", 3, 7, 40, 12, Captured(3, EightCodes), Eight},
      // m = 2 for two colours: the literals 2 and 3 lie outside the table.
      {"code size 2 with a 2-colour table", 2, 1, 6, 1, Captured(2, Encode(Bytes{0, 1, 2, 3, 3, 1}, 2)), {0, 1, 0, 0, 0, 1}},
      // Codes 4, 4, 1, 2, 3 at 3 bits: the second clear code is a clear code again; 2 and 3 make
      // entries 6 and 7, so the end code is read with 4 bits.
      {"two clear codes in a row", 2, 2, 3, 1, Captured(2, {{4, 3}, {4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}), {1, 2, 3}},
      {"three clear codes mid-stream", 2, 2, 3, 1,
       Captured(2, {{4, 3}, {1, 3}, {4, 3}, {4, 3}, {4, 3}, {2, 3}, {3, 3}, {5, 3}}), {1, 2, 3}},
      // m = 7 keeps every code 8 bits wide, so no padding bits can be read as one more code.
      {"every pixel, then the data ends without an end code", 7, 7, 2, 2,
       Captured(7, {{128, 8}, {1, 8}, {2, 8}, {3, 8}, {1, 8}}), {1, 2, 3, 1}},
      {"the same cut one pixel short", 7, 7, 2, 2, Captured(7, {{128, 8}, {1, 8}, {2, 8}, {3, 8}}), {}, Missing},
  };
  for (const PeerCase& C : Cases) ExpectSameAsGiflib(C);

  // What the encoder writes for a frame of width 0. giflib refuses such a frame whatever its
  // data; we read it without a pixel.
  const Outcome Empty = Both(Captured(2, {{4, 3}, {5, 3}}), {0, 3, 8, false, 2});
  EXPECT_EQ(Empty.failure, "");
  EXPECT_FALSE(Empty.corrupted);
}

TEST(LzwDecoder, MatchesGiflibOnRandomEncodings) {
  // Random rasters written by the plain encoder at every code size, below and above the colour
  // table's bits, with and without a leading clear code and with runs of clear codes inserted.
  std::mt19937 Rng(31);
  for (int CodeSize = 2; CodeSize <= 8; ++CodeSize)
    for (int ColorBits = 1; ColorBits <= 8; ++ColorBits)
      for (int Round = 0; Round < 3; ++Round) {
        const int W = 1 + static_cast<int>(Rng() % 70), H = 1 + static_cast<int>(Rng() % 40);
        // Literal values up to the code size's; those outside the colour table read as 0.
        const int Values = 1 << CodeSize;
        Bytes Pixels = Round == 2 ? Noise(W, H, CodeSize, Rng()) : SlideLike(W, H, CodeSize, Rng());
        for (auto& V : Pixels) V = static_cast<std::uint8_t>(V % Values);
        Bytes Expected = Pixels;
        for (auto& V : Expected) V = V < 1 << ColorBits ? V : 0;
        const EncodeOptions Options{.leadingClear = Rng() % 2 == 0, .extraClearsPerMille = static_cast<int>(Rng() % 3) * 20,
                                    .seed = static_cast<unsigned>(Rng())};
        const PeerCase C{"random", CodeSize, ColorBits, W, H, Captured(CodeSize, Encode(Pixels, CodeSize, Options)),
                         Expected};
        SCOPED_TRACE(testing::Message() << "m = " << CodeSize << ", colour bits " << ColorBits << ", " << W << " x " << H
                                        << (Options.leadingClear ? "" : ", no leading clear"));
        ExpectSameAsGiflib(C);
      }
}

// ---- against the plain decoder ----

// Random codes that mostly follow the table: table codes, literals, KwKwK codes, codes beyond
// the next free one, clear codes and the odd end code.
std::vector<Code> RandomCodes(std::mt19937& Rng, int CodeSize, int ColorBits, int Count, int ClearPerMille,
                              int BeyondPerMille) {
  const int Clear = 1 << CodeSize;
  const int Literals = std::min(1 << ColorBits, Clear);
  WidthTracker Tracker(CodeSize);
  std::vector<Code> Codes;
  if (Rng() % 4 != 0) {
    Codes.push_back({Clear, Tracker.width()});
    Tracker.Consume(Clear);
  }
  for (int I = 0; I < Count; ++I) {
    const int Top = 1 << Tracker.width();
    const int Roll = static_cast<int>(Rng() % 1000);
    int Value;
    if (Roll < ClearPerMille) Value = Clear;
    else if (Roll < ClearPerMille + 2) Value = Clear + 1;
    else if (Roll < ClearPerMille + BeyondPerMille && Tracker.nextFree() < Top)
      Value = Tracker.nextFree() + static_cast<int>(Rng() % static_cast<unsigned>(Top - Tracker.nextFree()));
    else if (Roll < 600 && Tracker.nextFree() > Clear + 2)
      Value = Clear + 2 + static_cast<int>(Rng() % static_cast<unsigned>(Tracker.nextFree() - Clear - 2));
    else if (Roll < 700 && !Tracker.full()) Value = Tracker.nextFree();
    else if (Roll < 720) Value = static_cast<int>(Rng() % static_cast<unsigned>(Top));
    else Value = static_cast<int>(Rng() % static_cast<unsigned>(Literals));
    Codes.push_back({Value, Tracker.width()});
    Tracker.Consume(Value);
  }
  if (Rng() % 4 != 0) Codes.push_back({Clear + 1, Tracker.width()});
  return Codes;
}

// Sub-blocks of random sizes, now and then an empty one, a missing terminator or bytes after it.
Bytes RandomFrame(std::mt19937& Rng, int CodeSize, const Bytes& Payload) {
  Bytes Out{static_cast<std::uint8_t>(CodeSize)};
  const unsigned MaxBlock = Rng() % 3 == 0 ? 8 : 255;
  for (std::size_t At = 0; At < Payload.size();) {
    if (Rng() % 20 == 0) Out.push_back(0);
    const std::size_t N = std::min<std::size_t>(1 + Rng() % MaxBlock, Payload.size() - At);
    Out.push_back(static_cast<std::uint8_t>(N));
    Out.insert(Out.end(), Payload.begin() + static_cast<std::ptrdiff_t>(At),
               Payload.begin() + static_cast<std::ptrdiff_t>(At + N));
    At += N;
  }
  switch (Rng() % 6) {
    case 0: break;
    case 1: Out.insert(Out.end(), {0, 3, 1, 2, 3}); break;
    case 2: Out.insert(Out.end(), {9, 1, 2}); break; // a block shorter than it says
    default: Out.push_back(0); break;
  }
  return Out;
}

struct Tally {
  int complete = 0, corrupted = 0, failed = 0;
  void Count(const Outcome& O) { (O.corrupted ? corrupted : O.failure.empty() ? complete : failed) += 1; }
};

TEST(LzwDecoder, MatchesThePlainDecoderOnRandomStreams) {
  // Every code size with every colour depth, at every raster depth, with and without interlace:
  // random codes, and valid encodings cut short.
  std::mt19937 Rng(2024);
  Tally Seen;
  for (int CodeSize = 2; CodeSize <= 9; ++CodeSize)
    for (int ColorBits = 1; ColorBits <= 8; ++ColorBits)
      for (int Round = 0; Round < 8; ++Round) {
        Request R;
        R.width = static_cast<std::int32_t>(Rng() % 40);
        R.height = 1 + static_cast<std::int32_t>(Rng() % 24);
        R.bits = std::array<std::uint16_t, 3>{1, 4, 8}[Rng() % 3];
        R.interlaced = Rng() % 2 == 0;
        R.colorBits = static_cast<std::uint8_t>(ColorBits);
        R.progress = Rng() % 3 == 0;
        if (Round >= 6) {
          Bytes Pixels = Noise(R.width, R.height, CodeSize, Rng());
          const EncodeOptions Options{.leadingClear = Round == 6, .extraClearsPerMille = 30, .endCode = false,
                                      .seed = static_cast<unsigned>(Rng())};
          Bytes Payload = Pack(Encode(Pixels, CodeSize, Options));
          Payload.resize(Payload.size() * (Rng() % 100) / 100);
          Seen.Count(Both(RandomFrame(Rng, CodeSize, Payload), R));
          continue;
        }
        const int Beyond = std::array<int, 3>{0, 4, 40}[Round % 3];
        const auto Codes = RandomCodes(Rng, CodeSize, ColorBits, 20 + static_cast<int>(Rng() % 400), 15, Beyond);
        Seen.Count(Both(RandomFrame(Rng, CodeSize, Pack(Codes)), R));
      }
  // Each way out is well represented (about 80, 125 and 305 of them).
  EXPECT_GT(Seen.complete, 50);
  EXPECT_GT(Seen.failed, 50);
  EXPECT_GT(Seen.corrupted, 50);
}

// DecodeLzwIndices into a buffer of stale bytes with Pad bytes after each row, as the outcome
// of DecodeLzwData: the raster packed from the indices, which the padding must not reach.
Outcome OursToIndices(const Bytes& Data, const Request& R, int Pad) {
  const std::int64_t Stride = R.width + Pad;
  Bytes Buffer(static_cast<std::size_t>(Stride * R.height), 0xAA);
  Outcome Out = Run(
      [&](Platform::TCustomMemoryStream& Stream, std::int32_t W, std::int32_t H, std::uint16_t /*B*/, bool Interlaced,
          std::uint8_t ColorBits, std::uint8_t* /*Raster*/, bool& Corrupted, const GifCodec::TProgressProc& Progress) {
        GifCodec::DecodeLzwIndices(Stream, W, H, Interlaced, ColorBits, Buffer.data(), Stride, Corrupted, Progress);
      },
      Data, R);
  const auto PackedRow = static_cast<std::size_t>(Platform::RowStride(R.width, R.bits));
  for (int Y = 0; Y < R.height; ++Y) {
    const std::uint8_t* Row = Buffer.data() + Y * Stride;
    std::uint8_t* Packed = Out.raster.data() + static_cast<std::size_t>(R.height - 1 - Y) * PackedRow;
    for (int X = 0; X < R.width; ++X) {
      const unsigned V = Row[X];
      if (R.bits == 8) Packed[X] = static_cast<std::uint8_t>(V);
      else if (R.bits == 4) Packed[X / 2] = static_cast<std::uint8_t>(Packed[X / 2] | V << (X % 2 == 0 ? 4 : 0));
      else Packed[X / 8] = static_cast<std::uint8_t>(Packed[X / 8] | V << (7 - X % 8));
    }
    for (int X = R.width; X < Stride; ++X)
      if (Row[X] != 0xAA) Out.failure += " [padding written]";
  }
  return Out;
}

TEST(LzwDecoder, IndicesIntoACallersBufferEqualTheRaster) {
  std::mt19937 Rng(4321);
  Tally Seen;
  for (int Round = 0; Round < 300; ++Round) {
    const int CodeSize = 2 + static_cast<int>(Rng() % 8);
    const int ColorBits = 1 + static_cast<int>(Rng() % 8);
    Request R;
    R.width = static_cast<std::int32_t>(Rng() % 60);
    R.height = 1 + static_cast<std::int32_t>(Rng() % 30);
    R.bits = RasterBits(ColorBits);
    R.interlaced = Rng() % 2 == 0;
    R.colorBits = static_cast<std::uint8_t>(ColorBits);
    R.progress = Rng() % 3 == 0;
    Bytes Data;
    if (Round % 2 == 0) {
      Bytes Pixels = Noise(R.width, R.height, std::min(CodeSize, ColorBits), Rng());
      Bytes Payload = Pack(Encode(Pixels, CodeSize, {.leadingClear = Rng() % 2 == 0, .seed = static_cast<unsigned>(Rng())}));
      if (Rng() % 3 == 0) Payload.resize(Payload.size() * (Rng() % 100) / 100);
      Data = RandomFrame(Rng, CodeSize, Payload);
    } else {
      Data = RandomFrame(Rng, CodeSize, Pack(RandomCodes(Rng, CodeSize, ColorBits, 20 + static_cast<int>(Rng() % 300), 15, 10)));
    }
    const Outcome Raster = Ours(Data, R);
    EXPECT_TRUE(Same(OursToIndices(Data, R, static_cast<int>(Rng() % 9)), Raster))
        << R.width << " x " << R.height << ", colour bits " << ColorBits << (R.interlaced ? ", interlaced" : "");
    Seen.Count(Raster);
  }
  EXPECT_GT(Seen.complete, 30);
  EXPECT_GT(Seen.failed, 30);
  EXPECT_GT(Seen.corrupted, 10);
}

// Pictures of one or two colours, rows wide enough for long strings: those are copied from
// where the output holds them already, across rows and passes, also when decoding stops early.
TEST(LzwDecoder, IndicesOfLongTwoColourStringsMatchThePlainDecoder) {
  std::mt19937 Rng(4322);
  for (int Round = 0; Round < 24; ++Round) {
    const int ColorBits = 1 + Round % 2;
    Request R;
    R.width = std::array<std::int32_t, 3>{300, 1000, 1601}[Round % 3];
    R.height = 100 + static_cast<std::int32_t>(Rng() % 100);
    R.bits = RasterBits(ColorBits);
    R.interlaced = Round % 4 >= 2;
    R.colorBits = static_cast<std::uint8_t>(ColorBits);
    // Text: a few kinds of row, mostly background with short strokes, repeated.
    std::vector<Bytes> Kinds(4, Bytes(static_cast<std::size_t>(R.width), 0));
    for (std::size_t I = 1; I < Kinds.size(); ++I)
      for (int X = static_cast<int>(Rng() % 40); X < R.width; X += 10 + static_cast<int>(Rng() % 150))
        for (int K = 0; K < 1 + static_cast<int>(Rng() % 4) && X + K < R.width; ++K)
          Kinds[I][static_cast<std::size_t>(X + K)] = static_cast<std::uint8_t>(1 + Rng() % ((1u << ColorBits) - 1));
    Bytes Pixels;
    for (int Y = 0; Y < R.height; ++Y) {
      const Bytes& Kind = Kinds[Rng() % Kinds.size()];
      Pixels.insert(Pixels.end(), Kind.begin(), Kind.end());
    }
    Bytes Payload = Pack(Encode(Pixels, 2, {.seed = static_cast<unsigned>(Rng())}));
    if (Round % 3 == 2) Payload.resize(Payload.size() * (20 + Rng() % 70) / 100);
    const Bytes Data = RandomFrame(Rng, 2, Payload);
    EXPECT_TRUE(Same(OursToIndices(Data, R, static_cast<int>(Rng() % 9)), Plain(Data, R)))
        << R.width << " x " << R.height << ", colour bits " << ColorBits << (R.interlaced ? ", interlaced" : "");
  }
}

// A photograph ordered-dithered to a 6 x 7 x 6 colour cube: strings of one to eight pixels, many
// of them the code about to be added.
Bytes PhotoLike(int W, int H, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::uniform_real_distribution<float> Unit(0.01f, 0.2f);
  const float Fx[3] = {Unit(Rng), Unit(Rng), Unit(Rng)}, Fy[3] = {Unit(Rng), Unit(Rng), Unit(Rng)};
  static constexpr int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bytes P(static_cast<std::size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const float D = (static_cast<float>(Bayer[Y % 4][X % 4]) + 0.5f) / 16.0f;
      const auto Level = [&](int C, int Levels) {
        const float V = 0.5f + 0.5f * std::sin(Fx[C] * static_cast<float>(X) + Fy[C] * static_cast<float>(Y));
        return std::min(Levels - 1, static_cast<int>(V * static_cast<float>(Levels - 1) + D));
      };
      P[static_cast<std::size_t>(Y) * W + X] = static_cast<std::uint8_t>(Level(0, 6) * 42 + Level(1, 7) * 6 + Level(2, 6));
    }
  return P;
}

// Noise and photographs, a few pixels a code: their frames are decoded holding the previous
// string in registers, with the ends of rows written a pixel at a time and the sub-blocks read
// in the loop. Against the plain decoder, on the raster and on a caller's rows, at widths around
// the 8-pixel stores and the 15 pixels a row's end takes, with the table cleared or left full,
// and damaged.
TEST(LzwDecoder, FramesOfShortStringsMatchThePlainDecoder) {
  std::mt19937 Rng(4323);
  Tally Seen;
  const std::int32_t Widths[] = {1, 7, 8, 9, 15, 16, 17, 23, 24, 40, 255, 301};
  for (int Round = 0; Round < 120; ++Round) {
    const int CodeSize = Round % 5 == 4 ? 4 + static_cast<int>(Rng() % 4) : 8;
    Request R;
    R.width = Widths[Round % std::size(Widths)];
    R.height = 1 + static_cast<std::int32_t>(Rng() % 60);
    R.bits = 8;
    R.interlaced = Rng() % 2 == 0;
    R.colorBits = static_cast<std::uint8_t>(CodeSize);
    Bytes Payload;
    if (Round % 6 == 5) {
      // Damaged: codes beyond the table, unknown strings, clear and end codes anywhere.
      Payload = Pack(RandomCodes(Rng, CodeSize, CodeSize, R.width * R.height / 2 + 20, 2, 20));
    } else {
      Bytes Pixels = Round % 2 == 0 ? Noise(R.width, R.height, CodeSize, Rng()) : PhotoLike(R.width, R.height, Rng());
      for (auto& V : Pixels) V = static_cast<std::uint8_t>(V % (1u << CodeSize));
      const EncodeOptions Options{.leadingClear = Rng() % 4 != 0, .clearWhenFull = Rng() % 3 != 0,
                                  .extraClearsPerMille = Rng() % 4 == 0 ? 5 : 0, .endCode = Rng() % 2 == 0,
                                  .seed = static_cast<unsigned>(Rng())};
      Payload = Pack(Encode(Pixels, CodeSize, Options));
      if (Rng() % 5 == 0) Payload.resize(Payload.size() * (Rng() % 100) / 100);
      if (Rng() % 5 == 0) Payload[Rng() % Payload.size()] ^= static_cast<std::uint8_t>(1u << (Rng() % 8));
    }
    const Bytes Data = RandomFrame(Rng, CodeSize, Payload);
    const Outcome Raster = Both(Data, R);
    EXPECT_TRUE(Same(OursToIndices(Data, R, static_cast<int>(Rng() % 9)), Raster))
        << R.width << " x " << R.height << ", code size " << CodeSize << (R.interlaced ? ", interlaced" : "");
    Seen.Count(Raster);
  }
  EXPECT_GT(Seen.complete, 40);
  EXPECT_GT(Seen.failed, 10);
  EXPECT_GT(Seen.corrupted, 5);
}

// Data that fail before their first code still leave every pixel 0, as the raster has them.
TEST(LzwDecoder, IndicesOfDataWithoutAUsableCodeSizeAreZero) {
  const Bytes Cases[] = {{}, {1, 2, 0x4C, 0x01, 0}, {10, 2, 0x4C, 0x01, 0}};
  for (const Bytes& Data : Cases) {
    Request R;
    R.width = 5;
    R.height = 3;
    R.bits = 8;
    R.colorBits = 8;
    const Outcome Raster = Ours(Data, R);
    EXPECT_FALSE(Raster.failure.empty());
    EXPECT_TRUE(Same(OursToIndices(Data, R, 3), Raster)) << Show(Data, 0, 8);
  }
}

TEST(LzwDecoder, IndicesRefuseABufferNarrowerThanTheRow) {
  const Bytes Data = Captured(2, {{4, 3}, {1, 3}, {5, 3}});
  Platform::TReadOnlyMemoryStream Stream(Data.data(), static_cast<std::int64_t>(Data.size()));
  Bytes Buffer(16);
  bool Corrupted = false;
  EXPECT_THROW(GifCodec::DecodeLzwIndices(Stream, 4, 2, false, 2, Buffer.data(), 3, Corrupted, {}),
               Platform::EInvalidGraphicOperation);
  EXPECT_THROW(GifCodec::DecodeLzwIndices(Stream, 4, 2, false, 2, nullptr, 4, Corrupted, {}),
               Platform::EInvalidGraphicOperation);
  EXPECT_EQ(Stream.GetPosition(), 0);
}

TEST(LzwDecoder, MatchesThePlainDecoderOnLongStreams) {
  // Long enough to fill the table; clear codes are rare, so strings from before a clear stay
  // in the table and codes beyond the next free one chain into them, closing cycles.
  std::mt19937 Rng(77);
  Tally Seen;
  for (int Round = 0; Round < 40; ++Round) {
    const int CodeSize = Round % 3 == 0 ? 2 + static_cast<int>(Rng() % 8) : 8;
    const int ColorBits = Round % 3 == 0 ? 1 + static_cast<int>(Rng() % 8) : 8;
    Request R{200 + static_cast<std::int32_t>(Rng() % 100), 150, 8, Round % 4 == 1,
              static_cast<std::uint8_t>(ColorBits)};
    const auto Codes = RandomCodes(Rng, CodeSize, ColorBits, 9000, 1 + Round % 3, Round % 2 == 0 ? 3 : 30);
    Seen.Count(Both(RandomFrame(Rng, CodeSize, Pack(Codes)), R));
  }
  EXPECT_GT(Seen.complete, 3);
  EXPECT_GT(Seen.corrupted, 3);
}

TEST(LzwDecoder, MatchesThePlainDecoderOnLongStreamsAtFourAndOneBits) {
  // Rows wide enough for strings to go straight into them, packed at 4 and 1 bits, also when
  // decoding stops inside a row.
  std::mt19937 Rng(78);
  Tally Seen;
  for (int Round = 0; Round < 40; ++Round) {
    const std::uint16_t Bits = Round % 2 == 0 ? 4 : 1;
    const int ColorBits = Bits == 1 ? 1 : 1 + static_cast<int>(Rng() % 4);
    const int CodeSize = Round % 5 == 0 ? 2 + static_cast<int>(Rng() % 8) : std::max(2, ColorBits);
    Request R{97 + static_cast<std::int32_t>(Rng() % 300), 60, Bits, Round % 3 == 1, static_cast<std::uint8_t>(ColorBits)};
    const auto Codes = RandomCodes(Rng, CodeSize, ColorBits, 3000, 1 + Round % 3, Round % 2 == 0 ? 3 : 30);
    Seen.Count(Both(RandomFrame(Rng, CodeSize, Pack(Codes)), R));
  }
  EXPECT_GT(Seen.complete + Seen.failed, 3);
  EXPECT_GT(Seen.corrupted, 3);
}

// Rows of runs of one to a hundred pixels, the same few over and over (long strings), and now
// and then a row of noise (a table that fills).
Bytes Runs(int W, int H, int ColorBits, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::vector<Bytes> Kinds(3);
  for (Bytes& Kind : Kinds)
    while (Kind.size() < static_cast<std::size_t>(W))
      Kind.insert(Kind.end(), std::min<std::size_t>(1 + Rng() % 100, W - Kind.size()),
                  static_cast<std::uint8_t>(Rng() % (1u << ColorBits)));
  Bytes P;
  for (int Y = 0; Y < H; ++Y) {
    const Bytes Row = Rng() % 10 == 0 ? Noise(W, 1, ColorBits, static_cast<unsigned>(Rng())) : Kinds[Rng() % 3];
    P.insert(P.end(), Row.begin(), Row.end());
  }
  return P;
}

// Indices whose rows follow one another (no padding, no interlace) of pictures mostly of long
// strings are decoded as one run of pixels, each string copied from where the output holds it
// already. What that decoding meets in valid data (a table kept full, runs of clear codes, no
// leading clear code or no end code, strings that reach the last pixels or run past them, data
// cut short, sub-blocks of every size) and in damaged data, which the plain rules decode again
// (a code beyond the table, a table code on an empty table), ends as the plain decoder ends.
TEST(LzwDecoder, IndicesOfRowsThatFollowOneAnotherMatchThePlainDecoder) {
  std::mt19937 Rng(4323);
  Tally Seen;
  for (int Round = 0; Round < 240; ++Round) {
    const int CodeSize = 2 + Round % 8;
    const int ColorBits = 1 + static_cast<int>(Rng() % 8);
    Request R;
    R.width = std::array<std::int32_t, 6>{63, 64, 65, 200, 640, 1001}[Rng() % 6];
    R.height = 16 + static_cast<std::int32_t>(Rng() % 80);
    R.bits = RasterBits(ColorBits);
    R.colorBits = static_cast<std::uint8_t>(ColorBits);
    // Literals up to the code size's: those outside the colour table read as 0.
    const unsigned Seed = static_cast<unsigned>(Rng());
    const Bytes Pixels = Round % 2 == 0 ? SlideLike(R.width, R.height, CodeSize, Seed)
                                        : Runs(R.width, R.height, CodeSize, Seed);
    const EncodeOptions Options{.leadingClear = Rng() % 4 != 0, .clearWhenFull = Rng() % 2 == 0,
                                .extraClearsPerMille = static_cast<int>(Rng() % 3) * 10,
                                .endCode = Rng() % 4 != 0, .seed = static_cast<unsigned>(Rng())};
    std::vector<Code> Codes = Encode(Pixels, CodeSize, Options);
    // Damage: one code a little beyond the table (where an entry from before a clear code may
    // still stand), or a table code as the first of a table; nothing else wrong.
    const int Damage = Round % 5;
    const std::size_t At = Codes.size() / 2 + Rng() % (Codes.size() / 2 + 1);
    WidthTracker Tracker(CodeSize);
    for (std::size_t I = 0; I < Codes.size(); ++I) {
      const int Clear = 1 << CodeSize;
      if (I >= At && Codes[I].value != Clear && Codes[I].value != Clear + 1) {
        if (Damage == 3 && !Tracker.fresh() && Tracker.nextFree() + 2 < 1 << Tracker.width()) {
          Codes[I].value = Tracker.nextFree() + 1 + static_cast<int>(Rng() % 2);
          break;
        }
        if (Damage == 4 && Tracker.fresh()) {
          Codes[I].value = Clear + 2 + static_cast<int>(Rng() % 2);
          break;
        }
      }
      Tracker.Consume(Codes[I].value);
    }
    Bytes Payload = Pack(Codes);
    if (Rng() % 4 == 0) Payload.resize(Payload.size() * (Rng() % 100) / 100);
    const Bytes Data = RandomFrame(Rng, CodeSize, Payload);
    const Outcome Expected = Plain(Data, R);
    EXPECT_TRUE(Same(OursToIndices(Data, R, 0), Expected))
        << "round " << Round << ", m = " << CodeSize << ", " << R.width << " x " << R.height << ", colour bits "
        << ColorBits;
    Seen.Count(Expected);
  }
  EXPECT_GT(Seen.complete, 100);
  EXPECT_GT(Seen.failed, 30);
}

TEST(LzwDecoder, MatchesThePlainDecoderOnEveryTruncation) {
  std::mt19937 Rng(5);
  const test::IndexedPicture Small{13, 7, 3, false, Noise(13, 7, 3, 1), {}};
  const test::IndexedPicture Interlaced{9, 11, 8, true, SlideLike(9, 11, 8, 2), {}};
  std::vector<std::pair<Bytes, Request>> Cases = {
      {test::FindImageBlock(test::GiflibEncode(Small)).data, {13, 7, 4, false, 3, true}},
      {test::FindImageBlock(test::GiflibEncode(Interlaced)).data, {9, 11, 8, true, 8, true}},
      {RandomFrame(Rng, 3, Pack(RandomCodes(Rng, 3, 2, 60, 30, 60))), {11, 5, 4, false, 2, true}},
  };
  for (const auto& [Data, R] : Cases)
    for (std::size_t Length = 0; Length <= Data.size(); ++Length)
      Both(Bytes(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Length)), R);
}

TEST(LzwDecoder, MatchesThePlainDecoderOnDamagedGiflibStreams) {
  std::mt19937 Rng(99);
  Tally Seen;
  for (int ColorBits : {1, 4, 8}) {
    const test::IndexedPicture Picture{64, 48, ColorBits, ColorBits == 4, SlideLike(64, 48, ColorBits, 3), {}};
    const Bytes Clean = test::FindImageBlock(test::GiflibEncode(Picture)).data;
    const Request R{64, 48, RasterBits(ColorBits), Picture.interlaced, static_cast<std::uint8_t>(ColorBits)};
    for (int Round = 0; Round < 150; ++Round) {
      Bytes Data = Clean;
      for (unsigned Damage = 1 + Rng() % 4; Damage > 0; --Damage) {
        const std::size_t At = 1 + Rng() % (Data.size() - 1);
        switch (Rng() % 4) {
          case 0: Data[At] ^= static_cast<std::uint8_t>(1u << (Rng() % 8)); break;
          case 1: Data[At] = static_cast<std::uint8_t>(Rng()); break;
          case 2: Data.erase(Data.begin() + static_cast<std::ptrdiff_t>(At)); break;
          default: Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(At), static_cast<std::uint8_t>(Rng())); break;
        }
      }
      Seen.Count(Both(Data, R));
    }
  }
  EXPECT_GT(Seen.complete, 0);
  EXPECT_GT(Seen.failed, 0);
}

// ---- this decoder's own rules, on hand-made data ----

TEST(LzwDecoder, TableCodeAfterClearIsOnePixelOfItsValueAndTheMask) {
  // m = 2, M = 3; 3-bit codes 4 (clear), 7, 6, 5 (end):
  //   byte 0: 10 111 100 = BC
  //   byte 1: 0000 101 1 = 0B
  // 7 after the clear code, with the table empty, is the pixel 7 AND 3 = 3. 6 is the next free
  // code: the string of the previous code 7 (never written: 0, 0) and then the first pixel 3.
  const Bytes Data = {0x02, 0x02, 0xBC, 0x0B, 0x00};
  const Outcome Out = Both(Data, {4, 1, 4, false, 2});
  EXPECT_EQ(Out.failure, "");
  EXPECT_EQ(Indices(Out.raster, 4, 1, 4), (Bytes{3, 0, 0, 3}));
}

TEST(LzwDecoder, ChainThroughACodeNeverAddedReadsItAsTheZeroEntry) {
  // m = 3: 4-bit codes 8 (clear), 1, 14 (beyond the table: 1 and its first pixel, 1), 2 (adds
  // 11 = 14 + 2), 11, 9 (end). 11 walks to 14, which has no entry in this frame: pixel 0 after
  // literal 0, then 2.
  const Bytes Fresh = Captured(3, {{8, 4}, {1, 4}, {14, 4}, {2, 4}, {11, 4}, {9, 4}});
  const Outcome Out = Both(Fresh, {7, 1, 4, false, 3});
  EXPECT_EQ(Out.failure, "");
  EXPECT_EQ(Indices(Out.raster, 7, 1, 4), (Bytes{1, 1, 1, 2, 0, 0, 2}));
}

TEST(LzwDecoder, CodeSizeNineWithAnEightBitMap) {
  // m = 9: clear code 512, 10-bit codes 512, 65, 300, 513 (end):
  //   bits 9 | 10, 16 | 22, 23, 25, 28 | 30, 39  ->  00 06 C1 52 80
  // 300 is a literal outside the colour table: one pixel of 0, and the rest stays 0 too.
  const Bytes Data = {0x09, 0x05, 0x00, 0x06, 0xC1, 0x52, 0x80, 0x00};
  const Outcome Out = Both(Data, {4, 1});
  EXPECT_EQ(Out.failure, "");
  EXPECT_EQ(Out.raster, (Bytes{65, 0, 0, 0}));
  // The same with 7 after 300: had 300 been two pixels, 7 would land at x = 3.
  const Outcome Next = Both(Captured(9, {{512, 10}, {65, 10}, {300, 10}, {7, 10}, {513, 10}}), {4, 1});
  EXPECT_EQ(Next.raster, (Bytes{65, 0, 7, 0}));
}

TEST(LzwDecoder, CycleInTheTableStopsDecodingAsCorrupted) {
  // m = 2, M = 3; 3-bit codes 4 (clear), 1, 7, 7, then 4-bit 7, 1, 5:
  //   bytes CC 7F 51
  // The first 7 lies beyond the next free code 6: 1, 1, entry 6 = (1, 1). The second is the
  // next free code: the unwritten entry 7 (0, 0) and the first pixel 1; its entry, 7 = (7, 0),
  // is its own prefix. The third 7 walks that loop until the stack is full.
  const Bytes Data = {0x02, 0x03, 0xCC, 0x7F, 0x51, 0x00};
  Request R{8, 1, 4, false, 2, true};
  const Outcome Out = Both(Data, R);
  EXPECT_TRUE(Out.corrupted);
  EXPECT_EQ(Out.failure, "");
  EXPECT_EQ(Indices(Out.raster, 8, 1, 4), (Bytes{1, 1, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Out.reports.back(), (Report{psEnding, 100, ""}));
}

TEST(LzwDecoder, CycleThroughEntriesLeftFromBeforeAClear) {
  // m = 2, M = 3. Before the clear: 1, 6 (KwKwK: entry 6 = (1, 1)), 6 (entry 7 = (6, 1)).
  // After it: 7 is one pixel, 7 AND 3 = 3; then 6 is the next free code again, so it reads the
  // old entry 7 (1, 1, 1) plus 3 and writes entry 6 = (7, 1). Entries 6 and 7 now point at each
  // other, and the last 6 runs round them.
  const Bytes Data = Captured(2, {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {4, 4}, {7, 3}, {6, 3}, {6, 3}, {5, 3}});
  const Outcome Out = Both(Data, {16, 1, 4, false, 2});
  EXPECT_TRUE(Out.corrupted);
  EXPECT_EQ(Out.failure, "");
  EXPECT_EQ(Indices(Out.raster, 16, 1, 4), (Bytes{1, 1, 1, 1, 1, 3, 1, 1, 1, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(LzwDecoder, LongestChainsAreNotCycles) {
  // m = 2, two colours. Each code is the next free one, so entry k holds k - 4 pixels of 1 and
  // the full table ends in a string of 4091 pixels, read once more with the table full.
  std::vector<Code> Codes;
  WidthTracker Tracker(2);
  auto Put = [&](int Value) {
    Codes.push_back({Value, Tracker.width()});
    Tracker.Consume(Value);
  };
  Put(4);
  Put(1);
  for (int C = 6; C < 4096; ++C) Put(C);
  Put(4095);
  // After a clear code, 0s until the codes are 12 bits wide again (entries 6 to 2047); then
  // 4095 twice. The first lies beyond the table and makes 4095 the previous code; the second
  // walks what entry 4095 held before the clear: 2047 old entries of a pixel 1 each, then new
  // ones of 0s down to a literal.
  Put(4);
  while (Tracker.width() < 12) Put(0);
  Put(4095);
  Put(4095);
  Put(5);
  const Outcome Out = Both(Captured(2, Codes), {4096, 2100, 1, false, 1});
  EXPECT_EQ(Out.failure, "");
  EXPECT_FALSE(Out.corrupted);
  const Bytes Pixels = Indices(Out.raster, 4096, 2100, 1);
  const auto Ones = static_cast<std::size_t>(std::count(Pixels.begin(), Pixels.end(), 1));
  EXPECT_EQ(Ones, 1 + (2 + 4091) * 4090 / 2 + 4091 + 2047);
}

TEST(LzwDecoder, EndOfDataAndEndCode) {
  // m = 7 keeps every code 8 bits wide, so the data holds no padding bits that read as codes.
  // 2 x 2 pixels 1 2 3 1 after a clear code (128); the end code is 129.
  const std::vector<Code> Pixels = {{128, 8}, {1, 8}, {2, 8}, {3, 8}, {1, 8}};
  auto With = [&](std::vector<Code> Tail) {
    std::vector<Code> Codes = Pixels;
    Codes.insert(Codes.end(), Tail.begin(), Tail.end());
    return Captured(7, Codes);
  };
  const std::string Missing = "EInvalidGraphicOperation: Stream read error";
  struct Case {
    const char* name;
    Bytes data;
    std::string failure;
    Bytes pixels;
  } Cases[] = {
      {"end code after the last pixel", With({{129, 8}}), "", {1, 2, 3, 1}},
      {"codes after the last pixel", With({{2, 8}, {129, 8}}), "", {1, 2, 3, 1}},
      {"no end code after the last pixel", Captured(7, Pixels), "", {1, 2, 3, 1}},
      {"end code before the last pixel", Captured(7, {{128, 8}, {1, 8}, {2, 8}, {129, 8}}), "", {1, 2, 0, 0}},
      {"data ends before the last pixel", Captured(7, {{128, 8}, {1, 8}, {2, 8}}), Missing, {1, 2, 0, 0}},
      {"data ends after a clear code", Captured(7, {{128, 8}, {1, 8}, {128, 8}}), Missing, {1, 0, 0, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.name);
    const Outcome Out = Both(C.data, {2, 2, 8, false, 8});
    EXPECT_EQ(Out.failure, C.failure);
    EXPECT_EQ(Indices(Out.raster, 2, 2, 8), C.pixels);
  }
}

TEST(LzwDecoder, InterlacedRowOrder) {
  const std::vector<std::pair<int, Bytes>> Orders = {
      {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {4, {0, 2, 1, 3}}, {5, {0, 4, 2, 1, 3}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
  };
  for (const auto& [H, Order] : Orders) {
    SCOPED_TRACE(testing::Message() << "height " << H);
    // One pixel per row, valued by its place in the stream.
    Bytes Sequence(static_cast<std::size_t>(H));
    for (int I = 0; I < H; ++I) Sequence[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(I);
    const Outcome Out = Both(Captured(8, Encode(Sequence, 8)), {1, H, 8, true});
    ASSERT_EQ(Out.failure, "");
    const Bytes Rows = Indices(Out.raster, 1, H, 8);
    for (std::size_t I = 0; I < Order.size(); ++I) EXPECT_EQ(Rows[Order[I]], I) << "row " << int{Order[I]};
  }
}

TEST(LzwDecoder, RasterLayoutAtNarrowWidths) {
  // Width 7 at 1 bit: one used byte per row, its low bit and three padding bytes left 0.
  const Outcome Seven = Both(Captured(2, Encode(Bytes(14, 1), 2)), {7, 2, 1, false, 1});
  EXPECT_EQ(Seven.raster, (Bytes{0xFE, 0, 0, 0, 0xFE, 0, 0, 0}));
  // Width 1 at 4 bits: the high half of the first byte of each row.
  const Outcome One = Both(Captured(4, Encode(Bytes{0xF, 0x3}, 4)), {1, 2, 4, false, 4});
  EXPECT_EQ(One.raster, (Bytes{0x30, 0, 0, 0, 0xF0, 0, 0, 0}));
  // Width 0: nothing is stored and every pixel takes a row, so three pixels end the picture
  // and the fourth code is the one read beyond it.
  const Outcome None = Both(Captured(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}}), {0, 3, 8, false, 2, true});
  EXPECT_EQ(None.failure, "");
  EXPECT_TRUE(None.raster.empty());
  // Height 0: no pixel is emitted, but the first code is read all the same; no code at all is
  // no pixel missing either.
  EXPECT_EQ(Both(Captured(2, {{4, 3}, {1, 3}}), {5, 0, 8, false, 2}).position, 3);
  EXPECT_EQ(Both({0x02, 0x00}, {5, 0, 8, false, 2}).failure, "");
}

// ---- progress, failures and arguments ----

TEST(LzwDecoder, ReportsProgressAfterEveryCode) {
  // Codes 4 (clear), 1, 2, 5 (end) in one 2-byte block of a 5-byte stream: every code lies in
  // the block that ends at 4, so each report, one after each of the first three codes, says
  // 80 %; the terminator is never read.
  const Bytes Data = Captured(2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}});
  ASSERT_EQ(Data.size(), 5u);
  const Outcome Out = Both(Data, {2, 1, 4, false, 2, true});
  const std::vector<Report> Expected = {
      {psStarting, 0, ""}, {psRunning, 80, ""}, {psRunning, 80, ""}, {psRunning, 80, ""}, {psEnding, 100, ""}};
  EXPECT_EQ(Out.reports, Expected);
  EXPECT_EQ(Out.position, 4);
}

TEST(LzwDecoder, ReportsTheFailureLast) {
  // 8-bit codes 128 (clear), 1, 2 and no end code, in one block of a 6-byte stream: the block
  // ends at 5 (83 %); the last read takes the terminator (100 %) and finds no code.
  const Bytes Data = Captured(7, {{128, 8}, {1, 8}, {2, 8}});
  ASSERT_EQ(Data.size(), 6u);
  const Outcome Out = Both(Data, {3, 1, 8, false, 8, true});
  const std::vector<Report> Expected = {
      {psStarting, 0, ""}, {psRunning, 83, ""}, {psRunning, 83, ""}, {psRunning, 100, ""},
      {psEnding, 0, "Stream read error"}};
  EXPECT_EQ(Out.reports, Expected);
  EXPECT_EQ(Out.failure, "EInvalidGraphicOperation: Stream read error");
  EXPECT_EQ(Out.position, 6);
}

TEST(LzwDecoder, AbortFromTheProgressHandlerPassesOnAfterTheLastReport) {
  const Bytes Data = Captured(8, Encode(SlideLike(40, 30, 8, 1), 8));
  Request R{40, 30, 8, false, 8, true, 3};
  const Outcome Out = Both(Data, R);
  EXPECT_EQ(Out.failure, "EAbort: Operation aborted");
  ASSERT_EQ(Out.reports.size(), 6u);
  EXPECT_EQ(Out.reports.back(), (Report{psEnding, 0, "Operation aborted"}));
}

TEST(LzwDecoder, RejectsCodeSizesOutsideTwoToNine) {
  for (std::uint8_t CodeSize : {0, 1, 10, 255}) {
    SCOPED_TRACE(int{CodeSize});
    const Bytes Data = {CodeSize, 0x02, 0xCC, 0x0A, 0x00};
    Request R{4, 1, 8, false, 8, true};
    const Outcome Out = Both(Data, R);
    EXPECT_EQ(Out.failure, std::string("EInvalidGraphicOperation: ") + CodeSizeMessage);
    EXPECT_EQ(Out.raster, Bytes(4, 0));
    EXPECT_EQ(Out.position, 1);
    EXPECT_EQ(Out.reports, (std::vector<Report>{{psStarting, 0, ""}, {psEnding, 0, CodeSizeMessage}}));
  }
}

TEST(LzwDecoder, ShortDataIsTheStreamsReadError) {
  struct Case {
    const char* name;
    Bytes data;
    std::int64_t position;
  } Cases[] = {
      {"no code size byte", {}, 0},
      {"no block", {0x02}, 1},
      {"block shorter than its length", {0x02, 0x05, 0xCC, 0x0A}, 4},
      {"second block shorter than its length", {0x02, 0x01, 0xCC, 0x05, 0x0A}, 5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.name);
    const Outcome Out = Both(C.data, {4, 1});
    EXPECT_EQ(Out.position, C.position);
    if (C.data.size() == 1) EXPECT_EQ(Out.failure, "EInvalidGraphicOperation: Stream read error");
    else EXPECT_EQ(Out.failure, "EReadError: Stream read error");
  }
}

TEST(LzwDecoder, RejectsInvalidRequestsBeforeReading) {
  const Bytes Data = Captured(2, {{4, 3}, {1, 3}, {5, 3}});
  const Request Cases[] = {
      {-1, 1, 8, false, 8}, {1, -1, 8, false, 8}, {1, 1, 0, false, 8}, {1, 1, 2, false, 8},
      {1, 1, 24, false, 8}, {1, 1, 8, false, 0},  {1, 1, 8, false, 9},
  };
  for (Request R : Cases) {
    SCOPED_TRACE(testing::Message() << R.width << " x " << R.height << " at " << R.bits << ", colour bits "
                                    << int{R.colorBits});
    R.progress = true;
    Bytes Raster(64, 0xAA);
    bool Corrupted = true;
    Platform::TReadOnlyMemoryStream Stream(Data.data(), static_cast<std::int64_t>(Data.size()));
    int Reports = 0;
    EXPECT_THROW(GifCodec::DecodeLzwData(Stream, R.width, R.height, R.bits, false, R.colorBits, Raster.data(),
                                         Corrupted, [&](auto...) { ++Reports; }),
                 Platform::EInvalidGraphicOperation);
    EXPECT_EQ(Stream.GetPosition(), 0);
    EXPECT_EQ(Raster, Bytes(64, 0xAA));
    EXPECT_EQ(Reports, 0);
  }
  bool Corrupted = false;
  Platform::TReadOnlyMemoryStream Stream(Data.data(), static_cast<std::int64_t>(Data.size()));
  EXPECT_THROW(GifCodec::DecodeLzwData(Stream, 4, 4, 8, false, 8, nullptr, Corrupted, {}),
               Platform::EInvalidGraphicOperation);
}

} // namespace
