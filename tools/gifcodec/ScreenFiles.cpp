/*
 * Builds the picture files for decoded frames and composited screens, as PNG or BMP bytes. A
 * single frame keeps its indices and colour table, while a screen arrives as RGBA and gets its
 * form from its alpha. WriteScreens drives the compositor through the frames in order, encodes
 * each wanted screen with ScreenPicture and writes it at once, so one encoded screen is held at a
 * time.
 */
#include "ScreenFiles.h"

#include <algorithm>

#include "Commands.h"
#include "FrameBitmap.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "gif/GifCompositor.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

// Only the characters of s are folded, and only ASCII letters, so the suffix must be given in
// lower case.
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

} // namespace

std::string PictureKind(const std::string& path) {
  if (EndsWithNoCase(path, ".png")) return "png";
  if (EndsWithNoCase(path, ".bmp")) return "bmp";
  return "";
}

// The frame's indices over its colour table as a palette PNG. Entries of the transparent colour
// get alpha 0, as those pixels are left undrawn when the frame is drawn transparent; a frame
// without one has an opaque palette and no transparency chunk.
std::vector<std::uint8_t> FramePngOf(const FrameBitmap& f, Platform::TColor transparent, int colorCount) {
  const bool keyed = transparent != Platform::clNone;
  const Platform::TColor key = keyed ? Platform::ColorToRGB(transparent) : 0;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(f.width) * f.height);
  int used = 0;
  std::uint8_t* out = indices.data();
  for (std::int32_t y = 0; y < f.height; ++y) {
    const std::uint8_t* row = f.Row(y);
    for (std::int32_t x = 0; x < f.width; ++x) {
      *out = static_cast<std::uint8_t>(PackedIndex(row, x, f.bits));
      // Ends as the highest index in use plus one.
      used = std::max(used, *out++ + 1);
    }
  }
  // Covers the frame's own count and any higher index a pixel uses, up to what the depth can
  // address. With 4 bits, 5 colours and a highest index of 6, this is min(16, max(7, 5)) = 7.
  const int entries = std::min(1 << f.bits, std::max(used, colorCount));
  std::vector<std::uint8_t> palette(static_cast<std::size_t>(std::max(entries, 1)) * 4);
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t* q = f.colorTable + i * 4;
    palette[i * 4] = q[2];
    palette[i * 4 + 1] = q[1];
    palette[i * 4 + 2] = q[0];
    // Matched by colour, not by index, so every entry equal to the transparent colour gets alpha
    // 0.
    palette[i * 4 + 3] = keyed && Platform::RGB(q[2], q[1], q[0]) == key ? 0 : 255;
  }
  return EncodePaletteImage(f.width, f.height, indices, palette);
}

std::vector<std::uint8_t> FramePicture(const GifCodec::TGIFFrame& frame, const Platform::TMemoryStream& bmp, bool png) {
  if (!png) return {bmp.Bytes().begin(), bmp.Bytes().end()};
  return FramePngOf(ParseFrameBitmap(bmp.Bytes()), frame.GetTransparentColor(), frame.GetItem().colorTable.colorCount);
}

std::vector<std::uint8_t> ScreenPicture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> rgba, bool png) {
  if (png) return EncodePng(width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;
  // Readers that know no alpha take the 24-bit form; the 32-bit one keeps transparency.
  const std::uint32_t header = opaque ? Platform::InfoHeaderSize : 108;
  const std::uint16_t bits = opaque ? 24 : 32;
  // BMP rows are filled up to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and
  // occupy 12. The zeroed buffer supplies the padding.
  const auto stride = static_cast<std::size_t>(Platform::RowStride(width, bits));
  const std::size_t offset = Platform::FileHeaderSize + header;
  std::vector<std::uint8_t> out(offset + stride * static_cast<std::size_t>(height), 0);
  Platform::WriteFileHeader(out.data(), static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(offset));
  Platform::TBitmapInfoHeader info;
  info.biSize = header;
  info.biWidth = width;
  // A positive height means that the bottom row is stored first, which the row loop below has to
  // follow.
  info.biHeight = height;
  info.biBitCount = bits;
  info.biSizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
  info.biXPelsPerMeter = info.biYPelsPerMeter = 2835; // 72 dots per inch
  if (!opaque) info.biCompression = Platform::BI_BITFIELDS; // red, green, blue and alpha masks
  std::uint8_t* head = out.data() + Platform::FileHeaderSize;
  Platform::WriteInfoHeader(head, info);
  if (!opaque) {
    // The masks follow the 40-byte basic header, inside the 108 bytes reserved above. Read as
    // little-endian numbers they put blue in byte 0, green in 1, red in 2 and alpha in 3, the
    // order in which the loop writes a pixel.
    Platform::PutLE32(head + 40, 0x00FF0000u);
    Platform::PutLE32(head + 44, 0x0000FF00u);
    Platform::PutLE32(head + 48, 0x000000FFu);
    Platform::PutLE32(head + 52, 0xFF000000u);
    Platform::PutLE32(head + 56, 0x73524742u); // 'sRGB'
  }
  for (std::int32_t y = 0; y < height; ++y) {
    // Turns the rows over: of 3 rows, input row 0 lands in stored row 2.
    std::uint8_t* row = out.data() + offset + static_cast<std::size_t>(height - 1 - y) * stride;
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::int32_t x = 0; x < width; ++x, in += 4) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * bits / 8;
      p[0] = in[2];
      p[1] = in[1];
      p[2] = in[0];
      if (!opaque) p[3] = in[3];
    }
  }
  return out;
}

int WriteScreens(const GifCodec::TGIFImage& image, const std::vector<int>& selected, const std::string& name,
                 const std::function<std::string(int)>& outputFor, bool png) {
  int status = 0;
  if (selected.empty()) return status;
  GifCodec::TGIFCompositor compositor(image);
  std::size_t next = 0;
  // Each screen builds on the ones before it, so the unselected frames are stepped through as
  // well, up to the last one wanted. The list must ascend without repeats: next moves on only when
  // k meets its entry, and k never goes back.
  for (std::int32_t k = 0; k <= selected.back(); ++k) {
    compositor.SetFrameIndex(k);
    if (compositor.GetFailed()) {
      // A failed frame only sets the status; the loop goes on, so later screens are still written.
      ReportError(name, "frame " + std::to_string(k) + ": " + compositor.GetFailureMessage() +
                            " (its screen shows the frames before it)");
      status = 1;
    }
    if (next < selected.size() && k == selected[next]) {
      WriteOutput(outputFor(k), ScreenPicture(compositor.GetWidth(), compositor.GetHeight(), compositor.GetCanvas(), png));
      ++next;
    }
  }
  return status;
}

} // namespace gifcodec_tool
