#include "support/Giflib.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace test {

namespace {

[[noreturn]] void GiflibFailure(const char* What, int Error) {
  const char* Text = GifErrorString(Error);
  throw std::runtime_error(std::string("giflib: ") + What + ": " + (Text ? Text : "unknown error"));
}

struct MapDeleter {
  void operator()(ColorMapObject* Map) const { GifFreeMapObject(Map); }
};

int WriteToVector(GifFileType* Gif, const GifByteType* Bytes, int Count) {
  auto* Out = static_cast<std::vector<std::uint8_t>*>(Gif->UserData);
  Out->insert(Out->end(), Bytes, Bytes + Count);
  return Count;
}

struct Input {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

int ReadFromSpan(GifFileType* Gif, GifByteType* Bytes, int Count) {
  auto* In = static_cast<Input*>(Gif->UserData);
  const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Count), In->bytes.size() - In->position);
  std::memcpy(Bytes, In->bytes.data() + In->position, N);
  In->position += N;
  return static_cast<int>(N);
}

// Row order of an interlaced frame: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
std::vector<int> StoredRowOrder(int Height, bool Interlaced) {
  std::vector<int> Rows;
  if (!Interlaced) {
    for (int Y = 0; Y < Height; ++Y) Rows.push_back(Y);
    return Rows;
  }
  static constexpr int Start[4] = {0, 4, 2, 1};
  static constexpr int Step[4] = {8, 8, 4, 2};
  for (int Pass = 0; Pass < 4; ++Pass)
    for (int Y = Start[Pass]; Y < Height; Y += Step[Pass]) Rows.push_back(Y);
  return Rows;
}

std::vector<Rgb> Colors(const ColorMapObject* Map) {
  std::vector<Rgb> Out;
  if (Map)
    for (int I = 0; I < Map->ColorCount; ++I)
      Out.push_back({Map->Colors[I].Red, Map->Colors[I].Green, Map->Colors[I].Blue});
  return Out;
}

} // namespace

std::vector<std::uint8_t> GiflibEncode(const IndexedPicture& Picture) {
  if (Picture.pixels.size() != static_cast<std::size_t>(Picture.width) * static_cast<std::size_t>(Picture.height))
    throw std::invalid_argument("GiflibEncode: pixel count does not match the size");
  const int Count = 1 << Picture.colorBits;
  std::vector<Rgb> Palette = Picture.colors.empty() ? TestPalette(Count) : Picture.colors;
  Palette.resize(static_cast<std::size_t>(Count));
  std::vector<GifColorType> Entries;
  for (const Rgb& C : Palette) Entries.push_back({C.r, C.g, C.b});
  std::unique_ptr<ColorMapObject, MapDeleter> Map(GifMakeMapObject(Count, Entries.data()));
  if (!Map) throw std::runtime_error("giflib: cannot make a colour map");

  std::vector<std::uint8_t> Out;
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Out, WriteToVector, &Error);
  if (!Gif) GiflibFailure("EGifOpen", Error);
  auto Fail = [&](const char* What) {
    const int Code = Gif->Error;
    EGifCloseFile(Gif, &Error);
    GiflibFailure(What, Code);
  };
  if (EGifPutScreenDesc(Gif, Picture.width, Picture.height, Picture.colorBits, 0, Map.get()) == GIF_ERROR)
    Fail("EGifPutScreenDesc");
  if (EGifPutImageDesc(Gif, 0, 0, Picture.width, Picture.height, Picture.interlaced, nullptr) == GIF_ERROR)
    Fail("EGifPutImageDesc");
  // giflib takes the rows in the order they are stored and masks them in place: hand it copies.
  std::vector<GifPixelType> Line(static_cast<std::size_t>(Picture.width));
  for (int Y : StoredRowOrder(Picture.height, Picture.interlaced)) {
    std::copy_n(Picture.pixels.begin() + static_cast<std::ptrdiff_t>(Y) * Picture.width, Picture.width, Line.begin());
    if (EGifPutLine(Gif, Line.data(), Picture.width) == GIF_ERROR) Fail("EGifPutLine");
  }
  if (EGifCloseFile(Gif, &Error) == GIF_ERROR) GiflibFailure("EGifCloseFile", Error);
  return Out;
}

std::vector<GiflibFrame> GiflibDecode(std::span<const std::uint8_t> File) {
  Input In{File};
  int Error = 0;
  GifFileType* Gif = DGifOpen(&In, ReadFromSpan, &Error);
  if (!Gif) GiflibFailure("DGifOpen", Error);
  if (DGifSlurp(Gif) == GIF_ERROR) {
    const int Code = Gif->Error;
    DGifCloseFile(Gif, &Error);
    GiflibFailure("DGifSlurp", Code);
  }
  std::vector<GiflibFrame> Frames;
  for (int I = 0; I < Gif->ImageCount; ++I) {
    const SavedImage& Image = Gif->SavedImages[I];
    const GifImageDesc& D = Image.ImageDesc;
    GiflibFrame Frame;
    Frame.left = D.Left;
    Frame.top = D.Top;
    Frame.width = D.Width;
    Frame.height = D.Height;
    Frame.interlaced = D.Interlace;
    Frame.colors = Colors(D.ColorMap ? D.ColorMap : Gif->SColorMap);
    if (Image.RasterBits)
      Frame.pixels.assign(Image.RasterBits,
                          Image.RasterBits + static_cast<std::size_t>(D.Width) * static_cast<std::size_t>(D.Height));
    Frames.push_back(std::move(Frame));
  }
  DGifCloseFile(Gif, &Error);
  return Frames;
}

ImageBlock FindImageBlock(std::span<const std::uint8_t> File, std::size_t Frame) {
  std::size_t At = 0;
  auto Need = [&](std::size_t N) {
    if (At > File.size() || File.size() - At < N)
      throw std::runtime_error("FindImageBlock: the file ends inside a block");
  };
  auto Byte = [&] {
    Need(1);
    return File[At++];
  };
  auto Word = [&] {
    const int Low = Byte();
    return Low | (Byte() << 8);
  };
  auto SkipSubBlocks = [&] {
    for (std::uint8_t N = Byte(); N != 0; N = Byte()) {
      Need(N);
      At += N;
    }
  };
  Need(13);
  At = 10;
  const std::uint8_t ScreenFlags = Byte();
  At += 2;
  int GlobalBits = 0;
  if (ScreenFlags & 0x80) {
    GlobalBits = (ScreenFlags & 7) + 1;
    Need(3u << GlobalBits);
    At += 3u << GlobalBits;
  }
  for (std::size_t Seen = 0;;) {
    const std::uint8_t Introducer = Byte();
    if (Introducer == 0x21) {
      Byte(); // label
      SkipSubBlocks();
    } else if (Introducer == 0x2C) {
      ImageBlock Block;
      Block.left = Word();
      Block.top = Word();
      Block.width = Word();
      Block.height = Word();
      const std::uint8_t Flags = Byte();
      Block.interlaced = (Flags & 0x40) != 0;
      Block.colorBits = GlobalBits;
      if (Flags & 0x80) {
        Block.colorBits = (Flags & 7) + 1;
        Need(3u << Block.colorBits);
        At += 3u << Block.colorBits;
      }
      const std::size_t Start = At;
      Byte(); // code size
      SkipSubBlocks();
      if (Seen++ == Frame) {
        Block.data.assign(File.begin() + static_cast<std::ptrdiff_t>(Start),
                          File.begin() + static_cast<std::ptrdiff_t>(At));
        return Block;
      }
    } else {
      throw std::runtime_error("FindImageBlock: no such image block");
    }
  }
}

} // namespace test
