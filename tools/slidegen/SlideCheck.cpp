// slidecheck: checks slide pictures as the viewer ships them.
//
//   slidecheck [--set] [--png DIR] FILE...
//
// For every file: the byte layout of a shipped slide; that giflib (DGifSlurp) reads it as one
// image with a 256-colour table; that our reader decodes the same colour table and the same
// index for every pixel. --set: the files are the whole shipped set, so there must be 34 of
// them, with a 766 x 565 and an 824 x 622 picture among them. --png writes each picture, as
// giflib decoded it, to DIR as a PNG file for looking at.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include <QImage>
#include <QString>

#include "SlideLayout.h"
#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace {

constexpr const char* Usage = "usage: slidecheck [--set] [--png DIR] FILE...\n";

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> palette; // red, green, blue
  std::vector<std::uint8_t> pixels;  // rows from the top
};

// A cursor over borrowed bytes, handed to giflib as its user data. The vector and this struct both
// have to outlive the giflib handle, because each read callback goes through them.
struct MemoryReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

// giflib's read callback. It hands over at most what is left, so a truncated file gives a short
// count, which giflib takes as a read failure. Since the position grows only by what was copied,
// it stays within the size and the subtraction cannot wrap.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), reader->bytes->size() - reader->at);
  std::memcpy(buffer, reader->bytes->data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// GifErrorString gives null for a code it does not know, and building a string from null would be
// undefined, so the number is shown instead.
std::string GiflibError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

// Every departure from a plain one-image slide throws, and main turns the exception into a problem
// line for that file.
Decoded DecodeWithGiflib(const std::vector<std::uint8_t>& bytes) {
  MemoryReader reader{&bytes};
  int error = 0;
  auto close = [](GifFileType* gif) {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  };
  // The reader is declared before the handle, so the handle is closed first on each way out,
  // thrown exceptions included. The deleter does not run for a null handle.
  std::unique_ptr<GifFileType, decltype(close)> gif(DGifOpen(&reader, ReadMemory, &error), close);
  if (!gif) throw std::runtime_error("giflib cannot open it: " + GiflibError(error));
  if (DGifSlurp(gif.get()) != GIF_OK) throw std::runtime_error("giflib cannot read it: " + GiflibError(gif->Error));
  if (gif->ImageCount != 1) throw std::runtime_error("giflib finds " + std::to_string(gif->ImageCount) + " images");
  const SavedImage& image = gif->SavedImages[0];
  // A local colour table takes precedence over the global one, as GIF requires. That a slide has
  // no local table is checked in the byte layout, not here.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount != 256) throw std::runtime_error("giflib finds no 256-colour table");
  if (image.ImageDesc.Interlace) throw std::runtime_error("giflib finds the image interlaced");
  // giflib attaches extensions read before an image to that image and those after the last image
  // to the file, so both counts have to be zero.
  if (image.ExtensionBlockCount != 0 || gif->ExtensionBlockCount != 0)
    throw std::runtime_error("giflib finds extension blocks");
  Decoded out;
  out.width = image.ImageDesc.Width;
  out.height = image.ImageDesc.Height;
  for (int i = 0; i < 256; ++i)
    out.palette.insert(out.palette.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  // The pixels are copied because closing the handle on return frees giflib's raster. The cast
  // makes the product a size_t before it is used as an offset.
  out.pixels.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(out.width) * out.height);
  return out;
}

// Brings our reader's result into the same shape as giflib's, red first and without row padding,
// so that Compare can work byte by byte.
Decoded DecodeWithOurReader(const std::vector<std::uint8_t>& bytes) {
  Platform::TReadOnlyMemoryStream stream(bytes);
  GifCodec::TGIFImage image;
  image.LoadFromStream(stream);
  if (image.GetCount() != 1) throw std::runtime_error("our reader finds " + std::to_string(image.GetCount()) + " frames");
  if (image.GetFrame(0).GetCorrupted()) throw std::runtime_error("our reader marks the frame damaged");
  Platform::TBitmap& bitmap = image.GetBitmap();
  if (bitmap.BitsPerPixel() != 8) throw std::runtime_error("our reader decodes it at " + std::to_string(bitmap.BitsPerPixel()) + " bits");
  Decoded out;
  out.width = bitmap.ImageWidth();
  out.height = bitmap.ImageHeight();
  for (const Platform::TRGBQuad& q : bitmap.Colors()) out.palette.insert(out.palette.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
  // Rows are fetched one at a time and only the first width bytes taken, so nothing depends on how
  // the bitmap orders or pads its rows.
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    out.pixels.insert(out.pixels.end(), row, row + out.width);
  }
  return out;
}

// Where the two decodings differ first, or an empty string.
std::string Compare(const Decoded& peer, const Decoded& ours) {
  if (peer.width != ours.width || peer.height != ours.height)
    return "our reader decodes " + std::to_string(ours.width) + " x " + std::to_string(ours.height) + ", giflib " +
           std::to_string(peer.width) + " x " + std::to_string(peer.height);
  if (peer.palette != ours.palette) {
    // Both ends are passed because the two palettes may differ in length. Three bytes make a
    // colour, so a first difference at byte 7 is reported as colour 2.
    const auto at = std::mismatch(peer.palette.begin(), peer.palette.end(), ours.palette.begin(), ours.palette.end());
    return "colour " + std::to_string((at.first - peer.palette.begin()) / 3) + " differs from giflib's";
  }
  // Only the end of giflib's pixels is passed. That is valid because the sizes were found equal
  // above and both decoders store width times height bytes.
  const auto at = std::mismatch(peer.pixels.begin(), peer.pixels.end(), ours.pixels.begin());
  if (at.first != peer.pixels.end()) {
    // The offset is turned back into a place: in a picture 766 wide, offset 1000 is pixel 234,1.
    const auto i = static_cast<int>(at.first - peer.pixels.begin());
    return "pixel " + std::to_string(i % peer.width) + "," + std::to_string(i / peer.width) + " is index " +
           std::to_string(*at.second) + ", giflib reads " + std::to_string(*at.first);
  }
  return {};
}

// Expects a palette of 256 colours, which DecodeWithGiflib guarantees. Rows are copied singly
// because QImage pads each scan line to four bytes: 766 pixels occupy 768.
void SavePng(const Decoded& picture, const std::filesystem::path& path) {
  QImage image(picture.width, picture.height, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (std::size_t i = 0; i < 256; ++i)
    table.append(qRgb(picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]));
  image.setColorTable(table);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y), picture.pixels.data() + static_cast<std::size_t>(y) * picture.width,
                static_cast<std::size_t>(picture.width));
  if (!image.save(QString::fromStdString(path.string()))) throw std::runtime_error("cannot write " + path.string());
}

} // namespace

// Exit status is 0 when all is well, 1 when a check failed and 2 for a wrong command line. A final
// --png without a directory matches no branch and ends in the usage text.
int main(int argc, char** argv) {
  bool wholeSet = false;
  std::filesystem::path pngDir;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--set") wholeSet = true;
    else if (arg == "--png" && i + 1 < argc) pngDir = argv[++i];
    else if (!arg.empty() && arg[0] != '-') files.emplace_back(arg);
    else {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  if (files.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  if (!pngDir.empty()) std::filesystem::create_directories(pngDir);

  int failed = 0;
  bool smallest = false, largest = false;
  for (const std::filesystem::path& path : files) {
    std::vector<std::string> problems;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    slidegen::SlideLayout layout;
    // A file that could not be opened has the fail bit set without the end bit. Its layout stays 0
    // x 0, so it cannot count as one of the two required sizes.
    if (!in.good() && !in.eof()) {
      problems.push_back("cannot be read");
    } else {
      layout = slidegen::CheckSlideLayout(bytes);
      problems = layout.problems;
      // The decoders run even when the layout has problems, so one file can report both kinds.
      // Catching here keeps one bad file from stopping the check of the rest.
      try {
        const Decoded peer = DecodeWithGiflib(bytes);
        if (peer.width != layout.width || peer.height != layout.height)
          problems.push_back("giflib reads an image of another size than the screen");
        if (const std::string difference = Compare(peer, DecodeWithOurReader(bytes)); !difference.empty())
          problems.push_back(difference);
        if (!pngDir.empty()) SavePng(peer, pngDir / path.filename().replace_extension(".png"));
      } catch (const std::exception& e) {
        problems.emplace_back(e.what());
      }
    }
    // Width and height must match in the same file; the flags then stay set for the whole run.
    smallest |= layout.width == slidegen::MinSlideWidth && layout.height == slidegen::MinSlideHeight;
    largest |= layout.width == slidegen::MaxSlideWidth && layout.height == slidegen::MaxSlideHeight;
    std::printf("%s  %d x %d  %zu bytes  %s\n", path.filename().string().c_str(), layout.width, layout.height,
                bytes.size(), problems.empty() ? "ok" : "FAILED");
    for (const std::string& p : problems) std::printf("    %s\n", p.c_str());
    // Adds one per bad file, however many problems were listed for it; the checks of the whole set
    // below add one each.
    failed += !problems.empty();
  }
  if (wholeSet) {
    if (files.size() != 34) {
      std::printf("the shipped set has 34 pictures, not %zu\n", files.size());
      ++failed;
    }
    if (!smallest || !largest) {
      std::printf("the shipped set needs a 766 x 565 and an 824 x 622 picture\n");
      ++failed;
    }
  }
  if (failed) std::printf("%d problem(s)\n", failed);
  return failed ? 1 : 0;
}
