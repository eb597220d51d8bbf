#include "SlideEncoding.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "SlideLayout.h"
#include "colour/ColorReduction.h"
#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace slidegen {

std::vector<std::uint8_t> EncodeSlide(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  Platform::TBitmap bitmap;
  bitmap.SetPixelFormat(Platform::pf24bit);
  bitmap.SetSize(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* from = rgb.constScanLine(y);
    std::uint8_t* to = bitmap.ScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }

  // The writer reduces a 24-bit frame with the default method; the slides are made with the
  // histogram, whatever another part of a program may have set.
  ColorReduction::DefaultMappingMethod = ColorReduction::mmHistogram;
  GifCodec::TGIFImage image;
  image.AddFrame(&bitmap);
  Platform::TMemoryStream stream;
  image.SaveToStream(stream);
  std::vector<std::uint8_t> file = stream.TakeBytes();

  // The slide pictures have always carried 07h in the image descriptor: no local table and not
  // interlaced, but with the three size bits set, which readers ignore without a local table.
  // Our writer rebuilds that byte from the frame and writes 00h, so the shipped form is
  // restored here, after the writer, rather than taught to the codec.
  const std::size_t flags = SlideDescriptorFlagsOffset;
  if (file.size() <= flags || file[ImageSeparatorOffset] != 0x2C || file[flags] != 0x00)
    throw std::runtime_error("the writer's output is not laid out as a one-image slide");
  file[flags] = 0x07;
  return file;
}

int CountColours(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  std::vector<std::uint32_t> colours;
  colours.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) colours.push_back(row[x] & 0xFFFFFFu);
  }
  std::sort(colours.begin(), colours.end());
  return static_cast<int>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

ReductionError MeasureReduction(const QImage& picture, const std::vector<std::uint8_t>& file) {
  Platform::TReadOnlyMemoryStream stream(file);
  GifCodec::TGIFImage image;
  image.LoadFromStream(stream);
  Platform::TBitmap& bitmap = image.GetBitmap();
  const std::vector<Platform::TRGBQuad>& palette = bitmap.Colors();
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  if (bitmap.BitsPerPixel() != 8 || bitmap.ImageWidth() != rgb.width() || bitmap.ImageHeight() != rgb.height())
    throw std::runtime_error("the written slide does not read back at its size");
  double sum = 0;
  std::size_t far = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* drawn = rgb.constScanLine(y);
    const std::uint8_t* index = bitmap.ScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      const Platform::TRGBQuad& q = palette[index[x]];
      const int d[3] = {std::abs(drawn[3 * x] - q.rgbRed), std::abs(drawn[3 * x + 1] - q.rgbGreen),
                        std::abs(drawn[3 * x + 2] - q.rgbBlue)};
      sum += d[0] + d[1] + d[2];
      far += std::max({d[0], d[1], d[2]}) > 16;
    }
  }
  const double pixels = static_cast<double>(rgb.width()) * rgb.height();
  return {sum / (3 * pixels), far / pixels};
}

} // namespace slidegen
