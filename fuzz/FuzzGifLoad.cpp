// A GIF from outside: load it, decode every frame, draw it. The codec's own failures are
// expected; anything else (a crash, a sanitizer report, another exception) is a finding.

#include <cstdint>

#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  GifCodec::TGIFImage Image;
  try {
    Image.LoadFromStream(Stream);
  } catch (const Platform::Exception&) {
  }
  try {
    Image.DecodeAllFrames();
  } catch (const Platform::Exception&) {
  }
  std::uint32_t Pixels[64 * 64];
  Platform::TCanvas Canvas(Pixels, 64, 64, 64);
  try {
    Image.Draw(Canvas, Platform::Rect(0, 0, 64, 64));
  } catch (const Platform::Exception&) {
  }
  return 0;
}
