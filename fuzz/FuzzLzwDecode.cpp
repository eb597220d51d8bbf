// Captured LZW data from outside, decoded at the depth, size and interlacing the first bytes
// choose, by the codec's decoder and by the plain one written from its steps: both must agree
// in every pixel, flag, failure, stream position and progress report.
//
// The input: the width, the height (reduced), a byte of colour bits (bits 0 to 2), progress
// (bit 6) and interlacing (bit 7), then the data from the code size byte on.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/internal/LzwDecoder.h"
#include "support/LzwDecoderReference.h"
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

TOutcome Run(TDecoder Decode, const std::uint8_t* Data, std::size_t Size, std::int32_t W, std::int32_t H,
             std::uint16_t B, bool Interlaced, std::uint8_t ColorBits, bool WithProgress) {
  TOutcome Out;
  Out.raster.assign(static_cast<std::size_t>(GifCodec::PackedStride(W, B) * H), 0);
  GifCodec::TProgressProc Progress;
  if (WithProgress)
    Progress = [&](Platform::TProgressStage Stage, std::uint8_t Percent, const std::string& Msg) {
      Out.reports.push_back(std::to_string(Stage) + " " + std::to_string(Percent) + " " + Msg);
    };
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  try {
    Decode(Stream, W, H, B, Interlaced, ColorBits, Out.raster.data(), Out.corrupted, Progress);
  } catch (const Platform::Exception& E) {
    Out.failure = Fuzz::Describe(E);
  }
  Out.position = Stream.GetPosition();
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
  const TOutcome Plain = Run(&LzwReference::Decode, Data + 3, Size - 3, W, H, B, Interlaced, ColorBits, WithProgress);
  if (Codec.failure != Plain.failure)
    Fuzz::Finding("the decoder failed with '%s', the plain one with '%s'", Codec.failure.c_str(), Plain.failure.c_str());
  if (Codec.raster != Plain.raster) Fuzz::Finding("the decoder wrote other pixels than the plain one");
  if (Codec.corrupted != Plain.corrupted) Fuzz::Finding("the decoder's corrupted flag is %d", Codec.corrupted);
  if (Codec.position != Plain.position)
    Fuzz::Finding("the decoder stopped at %lld, the plain one at %lld", static_cast<long long>(Codec.position),
                  static_cast<long long>(Plain.position));
  if (Codec.reports != Plain.reports) Fuzz::Finding("the decoder reported its progress otherwise");
  return 0;
}
