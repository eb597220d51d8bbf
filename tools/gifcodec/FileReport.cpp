#include "FileReport.h"

#include <algorithm>
#include <exception>
#include <new>

#include "FrameBitmap.h"
#include "InputFile.h"
#include "Limits.h"
#include "gif/GifCodec.h"
#include "gif/GifCompositor.h"
#include "gif/GifFrameDecoder.h"
#include "platform/Exceptions.h"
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
std::uint64_t HashBitmapIndices(const TMemoryStream& bmp) {
  const FrameBitmap f = ParseFrameBitmap(bmp.Bytes());
  std::uint64_t hash = FnvOffsetBasis;
  for (std::int32_t y = 0; y < f.height; ++y) {
    const std::uint8_t* row = f.Row(y);
    if (f.bits == 8) {
      hash = Fnv1a(hash, std::span<const std::uint8_t>(row, static_cast<std::size_t>(f.width)));
      continue;
    }
    for (std::int32_t x = 0; x < f.width; ++x) hash = Fnv1a(hash, static_cast<std::uint8_t>(PackedIndex(row, x, f.bits)));
  }
  return hash;
}

// The application extensions, found by walking the file's blocks: the codec keeps only the
// one that asks for looping. Every step stays inside the bytes; a damaged file ends the walk.
std::vector<ApplicationReport> ScanApplications(const std::vector<std::uint8_t>& b) {
  std::vector<ApplicationReport> found;
  const std::size_t n = b.size();
  if (n < 13) return found;
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += 3u * (2u << (b[10] & 7));
  // Sub-blocks from pos to their terminator; returns the bytes they hold, pos past them.
  const auto skipSubBlocks = [&](std::size_t& p) {
    std::int64_t total = 0;
    while (p < n && b[p] != 0) {
      total += b[p];
      p += 1u + b[p];
    }
    ++p;
    return total;
  };
  int frame = 0;
  while (pos < n) {
    const std::uint8_t c = b[pos++];
    if (c == 0x21) {
      if (pos >= n) break;
      const std::uint8_t label = b[pos++];
      if (label == 0xFF && pos < n) {
        ApplicationReport a;
        const std::size_t idLength = b[pos];
        a.identifier.assign(b.begin() + static_cast<std::ptrdiff_t>(std::min(n, pos + 1)),
                            b.begin() + static_cast<std::ptrdiff_t>(std::min(n, pos + 1 + idLength)));
        pos += 1 + idLength;
        a.bytes = skipSubBlocks(pos);
        a.beforeFrame = frame;
        found.push_back(std::move(a));
      } else {
        skipSubBlocks(pos);
      }
    } else if (c == 0x2C) {
      if (pos + 9 > n) break;
      const std::uint8_t packed = b[pos + 8];
      pos += 9;
      if (packed & 0x80) pos += 3u * (2u << (packed & 7));
      ++pos; // the minimum code size
      skipSubBlocks(pos);
      ++frame;
    } else {
      break; // the trailer, or bytes that are no block
    }
  }
  // Those after the last image precede no frame.
  for (ApplicationReport& a : found)
    if (a.beforeFrame == frame) a.beforeFrame = -1;
  return found;
}

// What the frame's blocks say, before it is decoded.
FrameReport DescribeFrame(const TGIFFrame& frame, int index) {
  FrameReport r;
  r.index = index;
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
  const TExtension* control = LastExtensionOfKind(frame.GetExtensionList(), ekGraphicControl);
  if (control && (control->fixedBlock[1] & 1)) r.transparentIndex = control->fixedBlock[4];
  if (const TExtensionList* extensions = frame.GetExtensionList())
    for (const auto& e : *extensions)
      if (e && e->extensionKind == ekComment && e->lines)
        for (int i = 0; i < e->lines->Count(); ++i) r.comment.push_back((*e->lines)[i]);
  r.delayMs = frame.GetAnimateInterval();
  r.disposal = frame.GetDisposalMethod();
  return r;
}

// The frame decoded as its BMP image: by Decoder, whose next frame it is, or on its own without
// one, unless Refusal says why the file's pixel limit refuses it.
void DecodeFrame(FrameReport& r, TGIFFrame& frame, const std::optional<std::string>& refusal, TGIFFrameDecoder* decoder) {
  // The bitmap stream rather than the cached bitmap: it holds the indices as decoded.
  try {
    if (refusal) throw Platform::EImageTooLarge(*refusal);
    TMemoryStream bmp;
    decoder ? static_cast<void>(decoder->Next(bmp)) : frame.SaveToBitmapStream(bmp);
    r.indexHash = HashBitmapIndices(bmp);
  } catch (const Platform::EImageTooLarge& e) {
    r.decodeError = WithLimitHint(e.what());
    r.refused = true;
  } catch (const std::exception& e) {
    r.decodeError = Message(e);
  }
  r.corrupted = frame.GetCorrupted();
}

// Each screen in turn, composited from the frame before: one frame's work per step. The
// indices the compositor decoded give the frame's hash too, so each frame is decoded once; a
// frame it could not draw, or one the bitmap's checks refuse, is decoded on its own, which
// says why as it would without a screen. The screens and indices are hashed on threads beside
// this one, as many as decode, within the memory budget.
void DescribeScreens(TGIFImage& image, FileReport& report, const Limits& limits) {
  HashQueue hashes(GetDecodeThreads(), limits.maxMemory);
  std::optional<TGIFCompositor> compositor;
  try {
    compositor.emplace(image);
  } catch (const std::exception& e) {
    report.canvasError = Message(e);
  }
  for (FrameReport& r : report.frames) {
    TGIFFrame& frame = image.GetFrame(r.index);
    if (compositor && !report.canvasError) {
      try {
        compositor->SetFrameIndex(r.index);
        if (!compositor->GetFailed()) {
          if (frame.BitmapChecksPass()) {
            const HashQueue::Run runs[] = {{compositor->GetCanvas(), &r.canvasHash},
                                           {compositor->GetFrameIndices(), &r.indexHash}};
            hashes.Hash(runs);
            r.corrupted = frame.GetCorrupted() || compositor->GetFrameCorrupted();
            continue;
          }
          const HashQueue::Run screen[] = {{compositor->GetCanvas(), &r.canvasHash}};
          hashes.Hash(screen);
        }
      } catch (const std::exception& e) {
        report.canvasError = Message(e);
      }
    }
    DecodeFrame(r, frame, std::nullopt, nullptr);
  }
  hashes.Finish();
  // A frame refused by a limit is said once; the screens would only say it again.
  if (std::any_of(report.frames.begin(), report.frames.end(), [](const FrameReport& f) { return f.refused; })) {
    for (FrameReport& r : report.frames) r.canvasHash.reset();
    report.canvasError.reset();
  }
}

} // namespace

std::string ApplicationName(const std::string& identifier) {
  if (identifier == "NETSCAPE2.0" || identifier == "ANIMEXTS1.0") return "looping";
  if (identifier == "ICCRGBG1012") return "ICC profile";
  if (identifier == "XMP DataXMP") return "XMP";
  if (identifier == "MGK8BIM0000") return "Photoshop resources";
  if (identifier == "MGKIPTC0000") return "IPTC";
  return "";
}

std::string DisposalName(int disposal) {
  static const char* const names[] = {"none", "leave", "background", "previous"};
  return disposal >= 0 && disposal < 4 ? names[disposal] : "reserved " + std::to_string(disposal);
}

bool FileReport::allDecoded() const {
  for (const FrameReport& f : frames)
    if (f.decodeError) return false;
  return true;
}

FileReport DescribeFile(const std::string& path, const Limits& limits, const FrameList& frames) {
  FileReport report;
  report.file = path;
  TGIFImage image;
  limits.Apply(image);
  try {
    const std::vector<std::uint8_t> bytes = ReadInput(path, limits.maxMemory);
    report.bytes = static_cast<std::int64_t>(bytes.size());
    report.tooShort = bytes.size() < 13;
    report.applications = ScanApplications(bytes);
    Platform::TReadOnlyMemoryStream data(bytes);
    image.ReadStream(data.GetSize(), data, false); // the frames keep copies of their data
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
  report.frameCount = image.GetCount();
  // The file's tally depends on the frames' sizes alone, so it is taken first, and the frames it
  // lets through decode ahead while the others are described.
  const std::vector<int> selected = frames.Select(image.GetCount(), report.missing);
  PixelTally tally(limits);
  std::vector<std::optional<std::string>> refusals(selected.size());
  std::vector<std::int32_t> decoded;
  for (std::size_t k = 0; k < selected.size(); ++k) {
    const TGIFItem& item = image.GetFrame(selected[k]).GetItem();
    try {
      tally.Add(selected[k], item.imageSize.x, item.imageSize.y);
      decoded.push_back(selected[k]);
    } catch (const Platform::EImageTooLarge& e) {
      refusals[k] = e.what();
    }
  }
  for (const int index : selected) report.frames.push_back(DescribeFrame(image.GetFrame(index), index));
  // Frames the file's tally refuses are said once; compositing them would only say it again.
  if (std::none_of(refusals.begin(), refusals.end(), [](const auto& refusal) { return refusal.has_value(); })) {
    DescribeScreens(image, report, limits);
    return report;
  }
  TGIFFrameDecoder decoder(image, decoded);
  for (std::size_t k = 0; k < selected.size(); ++k)
    DecodeFrame(report.frames[k], image.GetFrame(selected[k]), refusals[k], &decoder);
  return report;
}

} // namespace gifcodec_tool
