#include "FileReport.h"

#include <exception>
#include <new>

#include "FrameBitmap.h"
#include "gif/GifCodec.h"
#include "gif/GifCompositor.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

using namespace GifCodec;
using Platform::TMemoryStream;

namespace {

std::optional<std::uint32_t> Rgb(TColor c) {
  if (c == Platform::clNone) return std::nullopt;
  const TColor rgb = Platform::ColorToRGB(c);
  return (Platform::GetRValue(rgb) << 16) | (Platform::GetGValue(rgb) << 8) | Platform::GetBValue(rgb);
}

std::string Message(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

// The hash of the palette indices in display order, read back from the frame's BMP image.
std::uint64_t HashIndices(const TMemoryStream& bmp) {
  const FrameBitmap f = ParseFrameBitmap(bmp.Bytes());
  std::uint64_t hash = FnvOffsetBasis;
  for (std::int32_t y = 0; y < f.height; ++y) {
    const std::uint8_t* row = f.Row(y);
    for (std::int32_t x = 0; x < f.width; ++x) hash = Fnv1a(hash, static_cast<std::uint8_t>(PackedIndex(row, x, f.bits)));
  }
  return hash;
}

FrameReport DescribeFrame(TGIFFrame& frame) {
  FrameReport r;
  const TGIFItem& item = frame.GetItem();
  r.left = frame.GetTopLeft().x;
  r.top = frame.GetTopLeft().y;
  r.width = item.imageSize.x;
  r.height = item.imageSize.y;
  r.interlaced = frame.GetInterlaced();
  r.localColors = frame.GetLocalColors();
  r.colorCount = item.colorTable.colorCount;
  if (item.lzwData && item.lzwData->GetSize() > 0) r.codeSize = item.lzwData->Memory()[0];
  r.transparent = Rgb(frame.GetTransparentColor());
  r.delayMs = frame.GetAnimateInterval();
  r.disposal = frame.GetDisposalMethod();
  // The bitmap stream rather than the cached bitmap: it holds the indices as decoded.
  try {
    TMemoryStream bmp;
    frame.SaveToBitmapStream(bmp);
    r.indexHash = HashIndices(bmp);
  } catch (const std::exception& e) {
    r.decodeError = Message(e);
  }
  r.corrupted = frame.GetCorrupted();
  return r;
}

// Each screen in turn, composited from the frame before: one frame's work per step.
void HashScreens(const TGIFImage& image, FileReport& report) {
  try {
    TGIFCompositor compositor(image);
    for (std::int32_t i = 0; i < image.GetCount(); ++i) {
      compositor.SetFrameIndex(i);
      if (compositor.GetFailed()) continue;
      std::uint64_t hash = FnvOffsetBasis;
      for (const std::uint8_t byte : compositor.GetCanvas()) hash = Fnv1a(hash, byte);
      report.frames[static_cast<std::size_t>(i)].canvasHash = hash;
    }
  } catch (const std::exception& e) {
    report.canvasError = Message(e);
  }
}

} // namespace

bool FileReport::allDecoded() const {
  for (const FrameReport& f : frames)
    if (f.decodeError) return false;
  return true;
}

FileReport DescribeFile(const std::string& path) {
  FileReport report;
  report.file = path;
  TGIFImage image;
  try {
    TMemoryStream data;
    data.LoadFromFile(path);
    image.ReadStream(data.GetSize(), data, false);
    report.ok = true;
  } catch (const std::exception& e) {
    report.error = Message(e);
  }
  // A failed parse keeps what it read before the failure; report that too.
  const TGIFVersion version = image.GetVersion();
  report.version = std::string(GIFVersionStrings[version <= gv89a ? version : gvUnknown]);
  // As the file gives it, also for a file without frames.
  report.width = image.GetLogicalScreenWidth();
  report.height = image.GetLogicalScreenHeight();
  report.globalColors = image.GetGlobalColorCount();
  report.background = Rgb(image.GetBackgroundColor());
  report.looping = image.GetLooping();
  report.repeatCount = image.GetRepeatCount();
  const Platform::TStringList& comment = image.GetComment();
  for (int i = 0; i < comment.Count(); ++i) report.comment.push_back(comment[i]);
  for (std::int32_t i = 0; i < image.GetCount(); ++i) report.frames.push_back(DescribeFrame(image.GetFrame(i)));
  HashScreens(image, report);
  return report;
}

} // namespace gifcodec_tool
