#pragma once
// Bitmaps to encode, written GIF bytes, and giflib's reading of the extensions, shared by the
// writer, encoding and clipboard suites.

#include <gif_lib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

namespace test {

inline std::vector<Platform::TRGBQuad> Quads(const std::vector<Rgb>& Colors) {
  std::vector<Platform::TRGBQuad> Out;
  for (const Rgb& C : Colors) Out.push_back({C.b, C.g, C.r, 0});
  return Out;
}

// A palette bitmap of 1, 4 or 8 bits holding Indices (rows from the top) over Colors.
inline std::unique_ptr<Platform::TBitmap> IndexedBitmap(int W, int H, int Bits, std::span<const std::uint8_t> Indices,
                                                        const std::vector<Rgb>& Colors) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Bits == 1 ? Platform::pf1bit : Bits == 4 ? Platform::pf4bit : Platform::pf8bit);
  B->SetSize(W, H);
  B->SetColors(Quads(Colors));
  for (int Y = 0; Y < H; ++Y) {
    std::uint8_t* Row = B->ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      const std::uint8_t V = Indices[static_cast<std::size_t>(Y) * W + X];
      switch (Bits) {
        case 1: Row[X / 8] = static_cast<std::uint8_t>(Row[X / 8] | (V << (7 - X % 8))); break;
        case 4: Row[X / 2] = static_cast<std::uint8_t>(Row[X / 2] | (X % 2 == 0 ? V << 4 : V)); break;
        default: Row[X] = V; break;
      }
    }
  }
  return B;
}

// A true-colour bitmap whose pixel (x, y) is Color(x, y).
inline std::unique_ptr<Platform::TBitmap> TrueColorBitmap(int W, int H, Platform::TPixelFormat Format,
                                                          const std::function<Platform::TColor(int, int)>& Color) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Format);
  B->SetSize(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, Color(X, Y));
  return B;
}

inline std::vector<std::uint8_t> StreamBytes(const Platform::TMemoryStream& Stream) {
  return {Stream.Bytes().begin(), Stream.Bytes().end()};
}

inline std::vector<std::uint8_t> Saved(GifCodec::TGIFImage& Image) {
  Platform::TMemoryStream Stream;
  Image.SaveToStream(Stream);
  return StreamBytes(Stream);
}

// The indices of a palette bitmap, rows from the top.
inline std::vector<std::uint8_t> BitmapIndices(Platform::TBitmap& Bitmap) {
  Platform::TMemoryStream Bmp;
  Bitmap.SaveToStream(Bmp);
  return RasterIndices(Bmp.Bytes());
}

// What giflib makes of the extensions of a file.
struct GiflibExtensions {
  struct Control {
    bool present = false;
    int disposal = 0;
    int delay = 0;       // hundredths of a second
    int transparent = -1; // index, or -1
  };
  std::vector<Control> frames;
  int loopCount = -1; // -1: no looping extension
  std::vector<std::string> comments; // every comment sub-block of the file, in order
};

inline GiflibExtensions GiflibReadExtensions(std::span<const std::uint8_t> File) {
  struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
  } In{File};
  auto Read = [](GifFileType* Gif, GifByteType* Bytes, int Count) {
    auto* I = static_cast<Input*>(Gif->UserData);
    const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Count), I->bytes.size() - I->position);
    std::copy_n(I->bytes.begin() + static_cast<std::ptrdiff_t>(I->position), N, Bytes);
    I->position += N;
    return static_cast<int>(N);
  };
  int Error = 0;
  GifFileType* Gif = DGifOpen(&In, Read, &Error);
  if (!Gif) throw std::runtime_error("giflib: DGifOpen failed");
  if (DGifSlurp(Gif) == GIF_ERROR) {
    DGifCloseFile(Gif, &Error);
    throw std::runtime_error("giflib: DGifSlurp failed");
  }
  GiflibExtensions Out;
  auto Scan = [&Out](const ExtensionBlock* Blocks, int Count) {
    int Opened = 0; // the label of the extension that continuation blocks belong to
    for (int I = 0; I < Count; ++I) {
      const ExtensionBlock& E = Blocks[I];
      if (E.Function != CONTINUE_EXT_FUNC_CODE) Opened = E.Function;
      if (Opened == COMMENT_EXT_FUNC_CODE)
        Out.comments.emplace_back(reinterpret_cast<const char*>(E.Bytes), static_cast<std::size_t>(E.ByteCount));
      if (E.Function == APPLICATION_EXT_FUNC_CODE && E.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(E.Bytes), 11) == "NETSCAPE2.0" && I + 1 < Count &&
          Blocks[I + 1].ByteCount >= 3 && Blocks[I + 1].Bytes[0] == 1)
        Out.loopCount = Blocks[I + 1].Bytes[1] | (Blocks[I + 1].Bytes[2] << 8);
    }
  };
  for (int I = 0; I < Gif->ImageCount; ++I) {
    const SavedImage& Image = Gif->SavedImages[I];
    Scan(Image.ExtensionBlocks, Image.ExtensionBlockCount);
    GiflibExtensions::Control C;
    GraphicsControlBlock Gcb;
    if (DGifSavedExtensionToGCB(Gif, I, &Gcb) == GIF_OK) {
      for (int E = 0; E < Image.ExtensionBlockCount; ++E)
        if (Image.ExtensionBlocks[E].Function == GRAPHICS_EXT_FUNC_CODE) C.present = true;
      C.disposal = Gcb.DisposalMode;
      C.delay = Gcb.DelayTime;
      C.transparent = Gcb.TransparentColor;
    }
    Out.frames.push_back(C);
  }
  Scan(Gif->ExtensionBlocks, Gif->ExtensionBlockCount);
  DGifCloseFile(Gif, &Error);
  return Out;
}

} // namespace test
