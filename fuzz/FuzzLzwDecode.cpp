// Captured LZW data from outside, decoded at the depth, size and interlacing the first bytes
// choose, by the codec's decoder and by the plain one written from its steps: both must agree
// in every pixel, flag, failure, stream position and progress report. The codec's decoding to
// one index a byte must agree with its raster in the same, and leave the bytes of each row past
// the width alone.
//
// The input: the width, the height (reduced), a byte of colour bits (bits 0 to 2), the padding
// of the index rows (bits 3 to 5), progress (bit 6) and interlacing (bit 7), then the data from
// the code size byte on.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/internal/LzwDecoder.h"
#include "support/LzwDecoderReference.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Streams.h"

namespace {

struct TOutcome {
  std::vector<std::uint8_t> raster;
  bool corrupted = false;
  std::string failure;
  std::int64_t position = 0;
  std::vector<std::string> reports;
  bool operator==(const TOutcome&) const = default;
};

using TDecoder = decltype(&GifCodec::DecodeLzwData);

// Progress reports kept in the outcome, so the two paths' reports compare too.
GifCodec::TProgressProc Recorder(TOutcome& Out) {
  return [&Out](Platform::TProgressStage Stage, std::uint8_t Percent, const std::string& Msg) {
    Out.reports.push_back(std::to_string(Stage) + " " + std::to_string(Percent) + " " + Msg);
  };
}

TOutcome Run(TDecoder Decode, const std::uint8_t* Data, std::size_t Size, std::int32_t W, std::int32_t H,
             std::uint16_t B, bool Interlaced, std::uint8_t ColorBits, bool WithProgress) {
  TOutcome Out;
  Out.raster.assign(static_cast<std::size_t>(Platform::RowStride(W, B) * H), 0);
  const GifCodec::TProgressProc Progress = WithProgress ? Recorder(Out) : GifCodec::TProgressProc();
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  try {
    Decode(Stream, W, H, B, Interlaced, ColorBits, Out.raster.data(), Out.corrupted, Progress);
  } catch (const Platform::Exception& E) {
    Out.failure = Fuzz::Describe(E);
  }
  Out.position = Stream.GetPosition();
  return Out;
}

// The indices path, its rows laid out top first with Pad junk bytes after each; the raster of
// the outcome is the one the raster path would give, so the two compare whole.
TOutcome RunIndices(const std::uint8_t* Data, std::size_t Size, std::int32_t W, std::int32_t H, std::uint16_t B,
                    bool Interlaced, std::uint8_t ColorBits, bool WithProgress, std::int32_t Pad, bool& JunkKept) {
  constexpr std::uint8_t Junk = 0xA5;
  const std::int64_t Stride = std::int64_t{W} + Pad;
  std::vector<std::uint8_t> Indices(static_cast<std::size_t>(Stride * H), Junk);
  TOutcome Out;
  const GifCodec::TProgressProc Progress = WithProgress ? Recorder(Out) : GifCodec::TProgressProc();
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  try {
    GifCodec::DecodeLzwIndices(Stream, W, H, Interlaced, ColorBits, Indices.data(), Stride, Out.corrupted, Progress);
  } catch (const Platform::Exception& E) {
    Out.failure = Fuzz::Describe(E);
  }
  Out.position = Stream.GetPosition();
  // Packed as the raster path packs them: rows bottom-up, the leftmost pixel in the high bits.
  const std::int64_t RasterStride = Platform::RowStride(W, B);
  Out.raster.assign(static_cast<std::size_t>(RasterStride * H), 0);
  JunkKept = true;
  for (std::int32_t Y = 0; Y < H; ++Y) {
    const std::uint8_t* Row = Indices.data() + Y * Stride;
    std::uint8_t* Packed = Out.raster.data() + (H - 1 - Y) * RasterStride;
    for (std::int32_t X = 0; X < W; ++X) {
      const int PerByte = 8 / B;
      Packed[X / PerByte] |= static_cast<std::uint8_t>(Row[X] << (B * (PerByte - 1 - X % PerByte)));
    }
    for (std::int32_t X = W; X < Stride; ++X) JunkKept = JunkKept && Row[X] == Junk;
  }
  return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 3) return 0;
  const std::int32_t W = Data[0];
  const std::int32_t H = Data[1] % 65;
  const std::uint8_t ColorBits = static_cast<std::uint8_t>(Data[2] % 8 + 1);
  const std::uint16_t B = ColorBits == 1 ? 1 : ColorBits <= 4 ? 4 : 8;
  const bool WithProgress = Data[2] & 0x40;
  const bool Interlaced = Data[2] & 0x80;
  const TOutcome Codec = Run(&GifCodec::DecodeLzwData, Data + 3, Size - 3, W, H, B, Interlaced, ColorBits, WithProgress);
  const TOutcome Plain = Run(&test::LzwReferenceDecode, Data + 3, Size - 3, W, H, B, Interlaced, ColorBits, WithProgress);
  if (Codec.failure != Plain.failure)
    Fuzz::Finding("the decoder failed with '%s', the plain one with '%s'", Codec.failure.c_str(), Plain.failure.c_str());
  if (Codec.raster != Plain.raster) Fuzz::Finding("the decoder wrote other pixels than the plain one");
  if (Codec.corrupted != Plain.corrupted) Fuzz::Finding("the decoder's corrupted flag is %d", Codec.corrupted);
  if (Codec.position != Plain.position)
    Fuzz::Finding("the decoder stopped at %lld, the plain one at %lld", static_cast<long long>(Codec.position),
                  static_cast<long long>(Plain.position));
  if (Codec.reports != Plain.reports) Fuzz::Finding("the decoder reported its progress otherwise");

  bool JunkKept = true;
  const TOutcome Indices =
      RunIndices(Data + 3, Size - 3, W, H, B, Interlaced, ColorBits, WithProgress, (Data[2] >> 3) & 7, JunkKept);
  if (Indices.failure != Codec.failure)
    Fuzz::Finding("decoding to indices failed with '%s', to the raster with '%s'", Indices.failure.c_str(),
                  Codec.failure.c_str());
  if (Indices.raster != Codec.raster) Fuzz::Finding("decoding to indices gave other pixels than the raster");
  if (Indices.corrupted != Codec.corrupted) Fuzz::Finding("decoding to indices set the corrupted flag to %d", Indices.corrupted);
  if (Indices.position != Codec.position)
    Fuzz::Finding("decoding to indices stopped at %lld, to the raster at %lld", static_cast<long long>(Indices.position),
                  static_cast<long long>(Codec.position));
  if (Indices.reports != Codec.reports) Fuzz::Finding("decoding to indices reported its progress otherwise");
  if (!JunkKept) Fuzz::Finding("decoding to indices wrote past the width of a row");
  return 0;
}
