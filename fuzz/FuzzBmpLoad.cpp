// A BMP from outside: load it, save it again and load what was saved.

#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  Platform::TBitmap Bitmap;
  try {
    Bitmap.LoadFromStream(Stream);
  } catch (const Platform::Exception&) {
    return 0;
  }
  Platform::TMemoryStream Saved;
  Bitmap.SaveToStream(Saved);
  Saved.SetPosition(0);
  Platform::TBitmap Again;
  Again.LoadFromStream(Saved); // our own saved form must always load
  return 0;
}
