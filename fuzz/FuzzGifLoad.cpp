// A GIF file from outside, loaded as a slide is (the first frame decoded at once), then every
// frame decoded, copied and drawn.

#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  GifCodec::TGIFImage Image;
  const bool Loaded = Fuzz::Succeeds([&] { Image.LoadFromStream(Stream); });
  if (Loaded && Image.GetFrameIndex() != (Image.GetCount() > 0 ? 0 : -1))
    Fuzz::Finding("a load of %d frames left frame %d current", Image.GetCount(), Image.GetFrameIndex());
  if (Stream.GetPosition() > static_cast<std::int64_t>(Size)) Fuzz::Finding("the load read past its stream");
  // A failed load keeps the frames read before the failure; they must be as usable.
  Fuzz::UseImage(Image);
  return 0;
}
