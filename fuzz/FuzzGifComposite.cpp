// A GIF file from outside, loaded without decoding, then its frames composited: in order, and
// again from the last back to the first, which makes each step start over or jump. Both must
// show the same canvases, and bad data may only fail the frames it is in.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/GifCompositor.h"
#include "platform/Streams.h"

namespace {

// Jumping back costs a pass from the start each time; a few frames show all the paths.
constexpr int MaxFrames = 12;

std::uint64_t Hash(const GifCodec::TGIFCompositor& Compositor) {
  std::uint64_t H = 14695981039346656037ull;
  for (const std::uint8_t Byte : Compositor.GetCanvas()) H = (H ^ Byte) * 1099511628211ull;
  return H;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Platform::TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  GifCodec::TGIFImage Image;
  Fuzz::Succeeds([&] { Image.ReadStream(static_cast<std::int64_t>(Size), Stream, false); });

  std::unique_ptr<GifCodec::TGIFCompositor> Forward;
  // A screen beyond the raster limit is refused, as a frame would be.
  if (!Fuzz::Succeeds([&] { Forward = std::make_unique<GifCodec::TGIFCompositor>(Image); })) return 0;
  const std::size_t Bytes = static_cast<std::size_t>(Image.GetLogicalScreenWidth()) *
                            static_cast<std::size_t>(Image.GetLogicalScreenHeight()) * 4;
  if (Forward->GetCanvas().size() != Bytes) Fuzz::Finding("a canvas of %zu bytes for %zu", Forward->GetCanvas().size(), Bytes);

  const int N = std::min(Image.GetCount(), MaxFrames);
  std::vector<std::uint64_t> Shown;
  std::vector<bool> Failed;
  for (int K = 0; K < N; ++K) {
    Forward->SetFrameIndex(K);
    if (Forward->GetFailed() && Forward->GetFailureMessage().empty()) Fuzz::Finding("frame %d failed without a message", K);
    Shown.push_back(Hash(*Forward));
    Failed.push_back(Forward->GetFailed());
  }
  GifCodec::TGIFCompositor Backward(Image);
  for (int K = N - 1; K >= 0; --K) {
    Backward.SetFrameIndex(K);
    if (Hash(Backward) != Shown[static_cast<std::size_t>(K)] || Backward.GetFailed() != Failed[static_cast<std::size_t>(K)])
      Fuzz::Finding("frame %d shows otherwise when reached backwards", K);
  }
  return 0;
}
