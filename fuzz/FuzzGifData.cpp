// The persisted "Data" form from outside: a 32-bit byte count of any value, then a GIF stream.
// Nothing beyond the count may be read.

#include <algorithm>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  GifCodec::TGIFImage Image;
  Fuzz::Succeeds([&] { Image.ReadData(Stream); });
  if (Size >= 4) {
    const auto Count = static_cast<std::int32_t>(Data[0] | (Data[1] << 8) | (Data[2] << 16) |
                                                 (static_cast<std::uint32_t>(Data[3]) << 24));
    if (Stream.GetPosition() > 4 + std::max<std::int64_t>(Count, 0))
      Fuzz::Finding("a count of %d read %lld bytes", Count, static_cast<long long>(Stream.GetPosition()));
  }
  Fuzz::UseImage(Image);
  return 0;
}
