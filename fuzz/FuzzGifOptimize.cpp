// A GIF file from outside, loaded without decoding, then optimized at the level its last byte
// picks. An animation the optimizer takes must come back, read again, showing the same frames
// for the same time; one it refuses must fail with the codec's exceptions and write nothing.

#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "gif/GifOptimizer.h"
#include "platform/Streams.h"

namespace {

// Every frame is composited twice and encoded several times: small screens and few frames
// reach every path the large ones do.
constexpr std::int64_t MaxScreenPixels = 1 << 16;
constexpr int MaxFrames = 12;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  GifCodec::TGIFImage Image;
  Fuzz::Succeeds([&] { Image.ReadStream(static_cast<std::int64_t>(Size), Stream, false); });
  if (Image.GetCount() == 0 || Image.GetCount() > MaxFrames ||
      std::int64_t{Image.GetLogicalScreenWidth()} * Image.GetLogicalScreenHeight() > MaxScreenPixels)
    return 0;

  GifCodec::TGIFOptimizer Optimizer(Image);
  Optimizer.SetLevel(static_cast<GifCodec::TOptimizeLevel>(1 + (Size > 0 ? Data[Size - 1] % 3 : 0)));
  Platform::TMemoryStream Out;
  if (!Fuzz::Succeeds([&] { Optimizer.SaveToStream(Out); })) {
    if (Out.GetSize() != 0) Fuzz::Finding("a refused animation left %lld bytes written", static_cast<long long>(Out.GetSize()));
    return 0;
  }
  GifCodec::TGIFImage Result;
  Out.SetPosition(0);
  try {
    Result.ReadStream(Out.GetSize(), Out, false);
  } catch (const Platform::Exception& E) {
    Fuzz::Finding("the optimized animation does not read back: %s", E.what());
  }
  const std::string Difference = GifCodec::CompareAnimations(Image, Result);
  if (!Difference.empty()) Fuzz::Finding("the optimized animation differs: %s", Difference.c_str());
  return 0;
}
