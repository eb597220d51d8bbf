/*
 * Turns BMP, PNG and GIF input into Picture objects, and encodes pixels as PNG. The whole input is
 * loaded first, under the memory limit, and its first bytes pick the reader: a GIF goes to
 * ReadGif, anything else through ReadOne. The BMP and PNG readers check the size in the header
 * before asking for pixel storage, while the GIF reader hands the limits to the codec and tallies
 * all frame sizes before saving a frame. For output, EncodePng tries to gather a palette and falls
 * back to RGBA, and both forms end in WritePng. Failures leave as exceptions, and no state is
 * shared between calls.
 */
#include "PictureFiles.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <stdexcept>

#include "FrameBitmap.h"
#include "InputFile.h"
#include "Limits.h"
#include "gif/GifCodec.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

using Platform::TBitmap;
using Platform::TRGBQuad;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture's size from its header, against the format's sides and the limits: its pixels,
// and the bytes its reading takes (four a pixel at most, PNG's RGBA).
void CheckSize(std::int64_t width, std::int64_t height, const Limits& limits) {
  // The sides are tested before they are multiplied, so the products below stay far inside 64
  // bits: 65535 x 65535 is 4294836225 pixels, and four bytes for each make 17179344900.
  if (width > MaxGifSide || height > MaxGifSide)
    throw std::runtime_error("picture is " + std::to_string(width) + " x " + std::to_string(height) +
                             "; a GIF frame holds at most 65535 x 65535");
  const std::int64_t pixels = width * height;
  if (pixels > limits.maxPixels)
    throw std::runtime_error("picture is " + std::to_string(width) + " x " + std::to_string(height) + " = " +
                             std::to_string(pixels) + " pixels, more than " + std::to_string(limits.maxPixels) +
                             " (see --max-pixels)");
  if (pixels * 4 > limits.maxMemory)
    throw std::runtime_error("picture is " + std::to_string(width) + " x " + std::to_string(height) + " and needs " +
                             std::to_string(pixels * 4) + " bytes, more than " + std::to_string(limits.maxMemory) +
                             " (see --max-memory)");
}

// The BMP's information header names its size; checked before the rest of the file is read.
// Only the sides matter here: a header cut short is the loader's to refuse, so fields past the
// end of the file read as 0.
void CheckBmpHeader(const Bytes& file, const Limits& limits) {
  // 26 bytes are the 14-byte file header and the 12-byte core header, the least that holds both
  // sides in the older form. The test also keeps the subtraction below from wrapping.
  if (file.size() < 26) return; // too short to be a BMP: the bitmap's loader says so
  std::uint8_t head[Platform::InfoHeaderSize] = {};
  std::copy_n(file.data() + Platform::FileHeaderSize,
              std::min<std::size_t>(file.size() - Platform::FileHeaderSize, sizeof head), head);
  std::int64_t width, height;
  // The first field is the header's own size, which tells the 12-byte form from the later ones
  // with 32-bit sides.
  if (Platform::GetLE32(head) == Platform::CoreHeaderSize) { // 16-bit sides
    width = Platform::GetLE16(head + 4);
    height = Platform::GetLE16(head + 6);
  } else {
    const Platform::TBitmapInfoHeader info = Platform::ReadInfoHeader(head);
    width = info.biWidth;
    height = info.biHeight;
  }
  // A negative height marks rows stored top first, so only the magnitude counts. The negation is
  // done in 64 bits: -2147483648 becomes 2147483648 and is refused as too large, where 32 bits
  // would overflow.
  CheckSize(width < 0 ? -width : width, height < 0 ? -height : height, limits);
}

// Leaves the transparent mask empty, so a picture from a BMP counts as wholly opaque.
Picture ReadBmp(const Bytes& file, const Limits& limits) {
  CheckBmpHeader(file, limits);
  Platform::TReadOnlyMemoryStream data(file);
  Picture picture;
  picture.bitmap = std::make_unique<TBitmap>();
  picture.bitmap->LoadFromStream(data);
  return picture;
}

// libpng's own messages are terse and name its internals ("IDAT: CRC error"); the user gets a
// sentence of ours, with the cause put in plain words where we know it.
std::string PngFailure(const char* what, const char* libpng) {
  const std::string m = libpng ? libpng : "";
  // The first match below wins, so the order of the tests matters. "IDAT: CRC error" under "the
  // PNG data are damaged" becomes "the PNG data are damaged: a checksum does not match"; a message
  // that matches nothing is dropped and the caller's sentence stands alone.
  const auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
  std::string cause;
  if (has("CRC")) cause = "a checksum does not match";
  else if (has("too short") || has("EOF") || has("end of") || has("truncated") || has("Not enough")) cause = "the file ends too early";
  else if (has("Not a PNG") || has("signature")) cause = "it does not start as a PNG file does";
  else if (has("memory") || has("out of")) cause = "out of memory";
  else if (has("too large") || has("exceeds") || has("limit")) cause = "the picture is larger than the reader allows";
  return cause.empty() ? std::string(what) : std::string(what) + ": " + cause;
}

// Frees the libpng state on every path.
struct PngImage {
  // libpng wants the structure zeroed with the version set before its first call. Copying is
  // deleted because two copies would free the same internal state.
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

Picture ReadPng(const Bytes& file, const Limits& limits) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, file.data(), file.size()))
    throw std::runtime_error(PngFailure("not a PNG picture that can be read", png.image.message));
  // Only the header has been parsed here. The unsigned sides go in as 64-bit values, and once they
  // pass they are at most 65535, so the casts to 32-bit signed below cannot change them.
  CheckSize(png.image.width, png.image.height, limits);
  const std::int32_t w = static_cast<std::int32_t>(png.image.width), h = static_cast<std::int32_t>(png.image.height);
  const std::int64_t pixels = static_cast<std::int64_t>(w) * h;
  // A second ceiling, the platform's own, which holds even when the user has raised the limits.
  if (pixels * 4 > Platform::MaxImageBytes)
    throw std::runtime_error(Platform::Format(Platform::SImageTooLarge, static_cast<long long>(pixels * 4)));

  Picture picture;
  picture.bitmap = std::make_unique<TBitmap>();
  TBitmap& bmp = *picture.bitmap;
  // On opening, libpng puts the file's own form into format, so this must be read before either
  // branch overwrites the field with the form wanted.
  const bool indexed = (png.image.format & PNG_FORMAT_FLAG_COLORMAP) != 0 && png.image.colormap_entries <= 256;

  if (indexed) {
    // An indexed PNG keeps its palette and its indices.
    png.image.format = PNG_FORMAT_RGBA_COLORMAP;
    // A row stride of 0 in the call below means rows packed without padding, which the y * w + x
    // lookups rely on.
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(pixels));
    // Room for 256 entries whatever the file holds, so that any byte index finds its alpha inside
    // the vector.
    std::vector<std::uint8_t> colormap(256 * 4);
    if (!png_image_finish_read(&png.image, nullptr, indices.data(), 0, colormap.data()))
      throw std::runtime_error(PngFailure("the PNG data are damaged", png.image.message));
    // Taken after the read has finished, since libpng sets the count for the colour map it
    // delivered.
    const unsigned entries = png.image.colormap_entries;
    // The smallest depth that holds the entries: 2 give 1 bit, 5 give 4 bits, 17 give 8 bits. The
    // table handed to the bitmap has the full length for its depth, so 5 entries fill the first of
    // 16 places.
    const Platform::TPixelFormat format = entries <= 2 ? Platform::pf1bit : entries <= 16 ? Platform::pf4bit : Platform::pf8bit;
    bmp.SetPixelFormat(format);
    bmp.SetSize(w, h);
    std::vector<TRGBQuad> colors(format == Platform::pf1bit ? 2 : format == Platform::pf4bit ? 16 : 256);
    bool anyAlpha = false;
    for (unsigned i = 0; i < entries; ++i) {
      // libpng delivers red, green, blue, alpha, while the bitmap's entry starts with blue: the
      // bytes 10, 20, 30 go in as 30, 20, 10.
      colors[i] = TRGBQuad{colormap[i * 4 + 2], colormap[i * 4 + 1], colormap[i * 4], 0};
      const std::uint8_t a = colormap[i * 4 + 3];
      if (a != 255) anyAlpha = true;
      if (a != 0 && a != 255) picture.partialAlpha = true;
    }
    bmp.SetColors(colors);
    // The test looks at palette entries, used or not, so the mask can exist and still hold only
    // zeros, for instance when the lowest alpha is 200.
    if (anyAlpha) picture.transparent.assign(static_cast<std::size_t>(pixels), 0);
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t* row = bmp.ScanLine(y);
      // Clears the whole stride, so the padding past the last pixel has defined bytes too.
      std::memset(row, 0, static_cast<std::size_t>(bmp.Stride()));
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint8_t v = indices[static_cast<std::size_t>(y) * w + x];
        PutPackedIndex(row, x, bmp.BitsPerPixel(), v);
        // Alpha is cut at the middle: 127 is transparent, 128 opaque. The pixel keeps its index,
        // and so its colour, either way.
        if (anyAlpha && colormap[v * 4 + 3] < 128) picture.transparent[static_cast<std::size_t>(y) * w + x] = 1;
      }
    }
    return picture;
  }

  // BGRA matches the byte order of a 24-bit bitmap row, so each pixel's first three bytes can be
  // copied as they stand.
  png.image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(pixels) * 4);
  if (!png_image_finish_read(&png.image, nullptr, bgra.data(), 0, nullptr))
    throw std::runtime_error(PngFailure("the PNG data are damaged", png.image.message));
  bmp.SetPixelFormat(Platform::pf24bit);
  bmp.SetSize(w, h);
  bool anyAlpha = false;
  // A pass of its own over the alpha bytes, so that the mask is allocated only when some pixel is
  // not fully opaque.
  for (std::int64_t i = 0; i < pixels; ++i) {
    const std::uint8_t a = bgra[static_cast<std::size_t>(i) * 4 + 3];
    if (a != 255) anyAlpha = true;
    if (a != 0 && a != 255) picture.partialAlpha = true;
  }
  if (anyAlpha) picture.transparent.assign(static_cast<std::size_t>(pixels), 0);
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    const std::uint8_t* src = bgra.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::int32_t x = 0; x < w; ++x) {
      std::memcpy(row + x * 3, src + x * 4, 3);
      if (anyAlpha && src[x * 4 + 3] < 128) picture.transparent[static_cast<std::size_t>(y) * w + x] = 1;
    }
  }
  return picture;
}

} // namespace

namespace {

// Each frame goes through its BMP image, which serves twice: the bitmap is loaded from it, and the
// mask is read from its raw indices. Comparing indices rather than colours keeps two entries of
// the same colour apart, so only the transparent one is marked.
std::vector<Picture> ReadGif(const Bytes& file, const Limits& limits) {
  GifCodec::TGIFImage image;
  limits.Apply(image);
  Platform::TReadOnlyMemoryStream data(file);
  image.ReadStream(data.GetSize(), data, false);
  PixelTally tally(limits);
  for (std::int32_t i = 0; i < image.GetCount(); ++i) {
    const Platform::TPoint size = image.GetFrame(i).GetItem().imageSize;
    tally.Add(i, size.x, size.y);
  }
  std::vector<Picture> pictures;
  for (std::int32_t i = 0; i < image.GetCount(); ++i) {
    GifCodec::TGIFFrame& frame = image.GetFrame(i);
    Platform::TMemoryStream bmp;
    frame.SaveToBitmapStream(bmp);
    Picture p;
    p.bitmap = std::make_unique<TBitmap>();
    p.bitmap->LoadFromStream(bmp);
    const GifCodec::TExtension* control = GifCodec::LastExtensionOfKind(frame.GetExtensionList(), GifCodec::ekGraphicControl);
    // In the graphic control block, byte 0 is the length, bit 0 of byte 1 says whether a
    // transparent index is given, bytes 2 and 3 are the delay and byte 4 is that index. Without
    // the bit, byte 4 means nothing and the mask stays empty.
    if (control && (control->fixedBlock[1] & 1)) {
      const std::uint8_t key = control->fixedBlock[4];
      const FrameBitmap f = ParseFrameBitmap(bmp.Bytes());
      p.transparent.assign(static_cast<std::size_t>(f.width) * f.height, 0);
      for (std::int32_t y = 0; y < f.height; ++y)
        for (std::int32_t x = 0; x < f.width; ++x)
          if (PackedIndex(f.Row(y), x, f.bits) == key) p.transparent[static_cast<std::size_t>(y) * f.width + x] = 1;
    }
    p.delayMs = frame.GetAnimateInterval();
    p.left = frame.GetTopLeft().x;
    p.top = frame.GetTopLeft().y;
    p.disposal = frame.GetDisposalMethod();
    frame.NewBitmap(); // one frame's decoded picture at a time
    pictures.push_back(std::move(p));
  }
  if (pictures.empty()) throw std::runtime_error("the GIF has no frames");
  return pictures;
}

// Looks at three bytes and ignores the version after them; the codec judges the rest.
bool IsGif(const Bytes& file) { return file.size() >= 3 && std::memcmp(file.data(), "GIF", 3) == 0; }

Picture ReadOne(const Bytes& file, const Limits& limits) {
  static constexpr std::uint8_t PngMagic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Each length test stands before its comparison, so an empty or very short file is not read past
  // its end and falls through to the error.
  if (file.size() >= 8 && std::memcmp(file.data(), PngMagic, 8) == 0) return ReadPng(file, limits);
  if (file.size() >= 2 && Platform::GetLE16(file.data()) == Platform::BmpSignature) return ReadBmp(file, limits);
  throw std::runtime_error("not a BMP, PNG or GIF picture");
}

} // namespace

Picture ReadPicture(const std::string& path, const Limits& limits) {
  const Bytes file = ReadInput(path, limits.maxMemory);
  // Refused here because ReadOne does not look for GIF and would say that the file is not a
  // picture at all.
  if (IsGif(file)) throw std::runtime_error("a GIF holds frames, not one picture");
  return ReadOne(file, limits);
}

std::vector<Picture> ReadPictures(const std::string& path, const Limits& limits) {
  const Bytes file = ReadInput(path, limits.maxMemory);
  if (IsGif(file)) return ReadGif(file, limits);
  // Picture holds a unique_ptr and can only be moved; an initializer list would need a copy.
  std::vector<Picture> one;
  one.push_back(ReadOne(file, limits));
  return one;
}

namespace {

// Encodes in two calls with the same arguments: with no buffer the first only reports the size
// needed, and the second writes into a buffer of that size.
Bytes WritePng(png_image& image, const void* pixels, const void* colormap) {
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap))
    throw std::runtime_error(PngFailure("cannot encode the PNG picture", image.message));
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap))
    throw std::runtime_error(PngFailure("cannot encode the PNG picture", image.message));
  // The second call leaves in size the bytes it really wrote, so any surplus is cut off.
  out.resize(size);
  return out;
}

} // namespace

std::vector<std::uint8_t> EncodePaletteImage(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& indices,
                                             const std::vector<std::uint8_t>& paletteRgba) {
  // Keeps the count between 1 and 256, as a palette PNG needs at least one entry. An empty palette
  // gives 1, and the fill of 255 below makes that entry opaque white.
  const std::size_t entries = std::max<std::size_t>(1, std::min<std::size_t>(256, paletteRgba.size() / 4));
  bool alpha = false;
  for (std::size_t i = 0; i < entries && i * 4 + 3 < paletteRgba.size(); ++i) alpha = alpha || paletteRgba[i * 4 + 3] != 255;
  std::vector<std::uint8_t> colormap(entries * 4, 255);
  std::copy(paletteRgba.begin(), paletteRgba.begin() + static_cast<std::ptrdiff_t>(std::min(paletteRgba.size(), entries * 4)),
            colormap.begin());
  // Squeezes the entries from four bytes to three in place. Going upward is what makes this work:
  // entry 2 moves from byte 8 to byte 6, over bytes that have already been moved or are no longer
  // needed.
  if (!alpha) // RGB entries, so that the file has no transparency chunk
    for (std::size_t i = 0; i < entries; ++i) std::copy_n(colormap.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, colormap.begin() + static_cast<std::ptrdiff_t>(i * 3));
  PngImage png;
  png.image.width = static_cast<png_uint_32>(width);
  png.image.height = static_cast<png_uint_32>(height);
  // The format tells libpng how wide a colour map entry is, so it must agree with whether the
  // squeeze above took place.
  png.image.format = alpha ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
  png.image.colormap_entries = static_cast<png_uint_32>(entries);
  return WritePng(png.image, indices.data(), colormap.data());
}

std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgba) {
  // The colours in order of first use, until there are more than a palette holds.
  std::vector<std::uint32_t> colours;
  // Filled only as far as the loop gets; at the 257th colour the loop stops and the indices are
  // not used.
  std::vector<std::uint8_t> indices(rgba.size() / 4);
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  bool fits = true;
  for (std::size_t i = 0; i < indices.size() && fits; ++i) {
    // A colour is its four raw bytes, so two fully transparent pixels with different red count as
    // two. The bytes are copied in and later out by memcpy, so the machine's byte order does not
    // matter.
    std::uint32_t c;
    std::memcpy(&c, rgba.data() + i * 4, 4);
    const auto found = index.find(c);
    if (found != index.end()) {
      indices[i] = found->second;
    } else if (colours.size() < 256) {
      // The count before the colour is added is its index: the first gets 0 and the 256th gets
      // 255, the highest a byte holds.
      index.emplace(c, static_cast<std::uint8_t>(colours.size()));
      indices[i] = static_cast<std::uint8_t>(colours.size());
      colours.push_back(c);
    } else {
      fits = false;
    }
  }
  if (fits) {
    std::vector<std::uint8_t> palette(colours.size() * 4);
    std::memcpy(palette.data(), colours.data(), palette.size());
    return EncodePaletteImage(width, height, indices, palette);
  }
  PngImage png;
  png.image.width = static_cast<png_uint_32>(width);
  png.image.height = static_cast<png_uint_32>(height);
  png.image.format = PNG_FORMAT_RGBA;
  return WritePng(png.image, rgba.data(), nullptr);
}

} // namespace gifcodec_tool
