#pragma once
// A GIF file's frames as our reader keeps them, and the bare LZW decode of one: what the
// decoding and slide-path benchmarks compare the whole load with.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gif/GifCodec.h"
#include "gif/internal/LzwDecoder.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Streams.h"

namespace Bench {

struct TCapturedFrame {
  std::vector<std::uint8_t> captured; // the frame's LZW data as our reader keeps it
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t colorBits = 8;
  std::uint16_t rasterBits = 8;
  bool interlaced = false;

  double Megapixels() const { return static_cast<double>(width) * height / 1e6; }
};

inline TCapturedFrame CaptureFrame(GifCodec::TGIFFrame& Frame) {
  TCapturedFrame F;
  const auto& Data = *Frame.GetItem().lzwData;
  F.captured.assign(Data.Bytes().begin(), Data.Bytes().end());
  F.width = Frame.GetItem().imageSize.x;
  F.height = Frame.GetItem().imageSize.y;
  F.colorBits = Frame.GetItem().colorBits;
  F.rasterBits = F.colorBits == 1 ? 1 : F.colorBits <= 4 ? 4 : 8;
  F.interlaced = Frame.GetInterlaced();
  return F;
}

// Every frame of a GIF file, in order.
inline std::vector<TCapturedFrame> CaptureFrames(const std::vector<std::uint8_t>& File) {
  GifCodec::TGIFImage Image;
  Platform::TReadOnlyMemoryStream Stream(File.data(), static_cast<std::int64_t>(File.size()));
  Image.ReadStream(static_cast<std::int64_t>(File.size()), Stream, false);
  std::vector<TCapturedFrame> Frames;
  for (std::int32_t I = 0; I < Image.GetCount(); ++I) Frames.push_back(CaptureFrame(Image.GetFrame(I)));
  return Frames;
}

inline TCapturedFrame CaptureFirstFrame(const std::vector<std::uint8_t>& File) {
  GifCodec::TGIFImage Image;
  Platform::TReadOnlyMemoryStream Stream(File.data(), static_cast<std::int64_t>(File.size()));
  Image.ReadStream(static_cast<std::int64_t>(File.size()), Stream, false);
  return CaptureFrame(Image.GetFrame(0));
}

// Into a zero-filled raster, as the frame bitmap hands it over; returns its first byte.
inline std::uint8_t DecodeCaptured(const TCapturedFrame& F) {
  const auto Size = static_cast<std::size_t>(Platform::RowStride(F.width, F.rasterBits) * F.height);
  std::unique_ptr<std::uint8_t, decltype(&std::free)> Raster(static_cast<std::uint8_t*>(std::calloc(Size, 1)),
                                                             &std::free);
  Platform::TReadOnlyMemoryStream Data(F.captured.data(), static_cast<std::int64_t>(F.captured.size()));
  bool Corrupted = false;
  GifCodec::DecodeLzwData(Data, F.width, F.height, F.rasterBits, F.interlaced, F.colorBits, Raster.get(), Corrupted,
                          {});
  return Raster.get()[0];
}

} // namespace Bench
