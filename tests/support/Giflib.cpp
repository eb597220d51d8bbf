/*
 * Runs giflib on memory buffers to write and read whole GIF files. The encoders open a handle on a
 * byte vector, send descriptors and rows through calls whose results GiflibCheck turns into
 * exceptions, and end with GiflibFinish, without which the file is not complete. The readers let
 * GiflibSlurp load a file and copy what they need out of giflib's records, so their results
 * outlive the handle. FindImageBlock works without giflib and walks the raw bytes, because it
 * returns the image data still compressed.
 */
#include "support/Giflib.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace test {

// Near the end of the data this returns fewer bytes than asked for, and then 0, which giflib takes
// as a read error. The position never passes the size, so the subtraction cannot wrap.
int GiflibReadMemory(GifFileType* Gif, GifByteType* Bytes, int Count) {
  auto* In = static_cast<GiflibSource*>(Gif->UserData);
  const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Count), In->bytes.size() - In->position);
  std::copy_n(In->bytes.begin() + static_cast<std::ptrdiff_t>(In->position), N, Bytes);
  In->position += N;
  return static_cast<int>(N);
}

// Returning the full Count tells giflib that the write succeeded.
int GiflibWriteMemory(GifFileType* Gif, const GifByteType* Bytes, int Count) {
  auto* Out = static_cast<std::vector<std::uint8_t>*>(Gif->UserData);
  Out->insert(Out->end(), Bytes, Bytes + Count);
  return Count;
}

// The close result is dropped: this runs from a destructor, possibly while an exception is under
// way, and must not throw.
void GiflibDecoderClose::operator()(GifFileType* Gif) const noexcept {
  int Error = 0;
  DGifCloseFile(Gif, &Error);
}

// Closing can still write to the output vector, so the vector has to be alive at this point.
void GiflibEncoderClose::operator()(GifFileType* Gif) const noexcept {
  int Error = 0;
  EGifCloseFile(Gif, &Error);
}

void GiflibFailure(const char* What, int Error) {
  // GifErrorString returns null for codes it does not know, and appending a null pointer to a
  // string is undefined.
  const char* Text = GifErrorString(Error);
  throw std::runtime_error(std::string("giflib: ") + What + ": " + (Text ? Text : "unknown error"));
}

GiflibEncoder GiflibOpenEncoder(std::vector<std::uint8_t>& Out) {
  int Error = 0;
  // The user data must be exactly a pointer to this vector type, because GiflibWriteMemory casts
  // it back from void*.
  GiflibEncoder Gif(EGifOpen(&Out, GiflibWriteMemory, &Error));
  if (!Gif) GiflibFailure("EGifOpen", Error);
  return Gif;
}

void GiflibCheck(const GiflibEncoder& Gif, int Result, const char* What) {
  if (Result == GIF_ERROR) GiflibFailure(What, Gif->Error);
}

void GiflibFinish(GiflibEncoder& Gif) {
  int Error = 0;
  // The handle is released before the close, so the deleter cannot close it a second time when
  // this throws.
  if (EGifCloseFile(Gif.release(), &Error) == GIF_ERROR) GiflibFailure("EGifCloseFile", Error);
}

GiflibSlurp::GiflibSlurp(std::span<const std::uint8_t> File) {
  // giflib reads the whole file inside DGifSlurp, so the source need not outlive this call.
  GiflibSource In{File};
  int Error = 0;
  // The handle has its owner before DGifSlurp runs. If that fails and the constructor throws, the
  // member is still destroyed and closes the handle.
  FGif.reset(DGifOpen(&In, GiflibReadMemory, &Error));
  if (!FGif) GiflibFailure("DGifOpen", Error);
  if (DGifSlurp(FGif.get()) == GIF_ERROR) GiflibFailure("DGifSlurp", FGif->Error);
  // The user data pointed to the local source, which is gone after this constructor; clearing it
  // leaves no dangling pointer in the record.
  FGif->UserData = nullptr;
}

const ColorMapObject* GiflibSlurp::ColorsOf(int I) const {
  const ColorMapObject* Local = FGif->SavedImages[I].ImageDesc.ColorMap;
  return Local ? Local : FGif->SColorMap;
}

namespace {

struct MapDeleter {
  void operator()(ColorMapObject* Map) const { GifFreeMapObject(Map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// Takes the palette by value because it is cut or filled up with black to Count entries: 3 colours
// with a Count of 4 get a black fourth. Count must be a power of two, otherwise GifMakeMapObject
// returns null and this throws.
ColorMap MakeColorMap(std::vector<Rgb> Palette, int Count) {
  Palette.resize(static_cast<std::size_t>(Count));
  std::vector<GifColorType> Entries;
  for (const Rgb& C : Palette) Entries.push_back({C.r, C.g, C.b});
  ColorMap Map(GifMakeMapObject(Count, Entries.data()));
  if (!Map) throw std::runtime_error("giflib: cannot make a colour map");
  return Map;
}

// Row order of an interlaced frame: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
std::vector<int> StoredRowOrder(int Height, bool Interlaced) {
  std::vector<int> Rows;
  // Rows of a plain frame are stored from the top down.
  if (!Interlaced) {
    for (int Y = 0; Y < Height; ++Y) Rows.push_back(Y);
    return Rows;
  }
  static constexpr int Start[4] = {0, 4, 2, 1};
  static constexpr int Step[4] = {8, 8, 4, 2};
  // For a height of 10 the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9. In a low picture a
  // pass may add nothing: height 3 gives 0, 2, 1.
  for (int Pass = 0; Pass < 4; ++Pass)
    for (int Y = Start[Pass]; Y < Height; Y += Step[Pass]) Rows.push_back(Y);
  return Rows;
}

// giflib takes the rows in the order they are stored and masks them in place: hand it copies.
void PutRows(const GiflibEncoder& Gif, std::span<const std::uint8_t> Pixels, int Width, int Height, bool Interlaced) {
  // One buffer serves all the rows. Whatever giflib masks in it is overwritten by the next copy,
  // and the caller's pixels stay as they were.
  std::vector<GifPixelType> Line(static_cast<std::size_t>(Width));
  for (int Y : StoredRowOrder(Height, Interlaced)) {
    std::copy_n(Pixels.begin() + static_cast<std::ptrdiff_t>(Y) * Width, Width, Line.begin());
    GiflibCheck(Gif, EGifPutLine(Gif.get(), Line.data(), Width), "EGifPutLine");
  }
}

std::vector<Rgb> Colors(const ColorMapObject* Map) {
  // A null map gives an empty list, the result for a frame with neither a local nor a global
  // table.
  std::vector<Rgb> Out;
  if (Map)
    for (int I = 0; I < Map->ColorCount; ++I)
      Out.push_back({Map->Colors[I].Red, Map->Colors[I].Green, Map->Colors[I].Blue});
  return Out;
}

} // namespace

std::vector<std::uint8_t> GiflibEncode(const IndexedPicture& Picture) {
  // PutRows copies width x height indices without checking, so a shorter vector would be read past
  // its end.
  if (Picture.pixels.size() != static_cast<std::size_t>(Picture.width) * static_cast<std::size_t>(Picture.height))
    throw std::invalid_argument("GiflibEncode: pixel count does not match the size");
  const int Count = 1 << Picture.colorBits;
  const ColorMap Map = MakeColorMap(Picture.colors.empty() ? TestPalette(Count) : Picture.colors, Count);
  // Out is declared before Gif so that it is destroyed after it: when a call below throws, the
  // deleter closes the encoder while its vector still exists.
  std::vector<std::uint8_t> Out;
  GiflibEncoder Gif = GiflibOpenEncoder(Out);
  GiflibCheck(Gif, EGifPutScreenDesc(Gif.get(), Picture.width, Picture.height, Picture.colorBits, 0, Map.get()),
              "EGifPutScreenDesc");
  GiflibCheck(Gif, EGifPutImageDesc(Gif.get(), 0, 0, Picture.width, Picture.height, Picture.interlaced, nullptr),
              "EGifPutImageDesc");
  PutRows(Gif, Picture.pixels, Picture.width, Picture.height, Picture.interlaced);
  // The close has to come before the return, as the trailer is written there.
  GiflibFinish(Gif);
  return Out;
}

std::vector<std::uint8_t> GiflibEncode(const IndexedAnimation& Animation) {
  const std::size_t Pixels = static_cast<std::size_t>(Animation.width) * static_cast<std::size_t>(Animation.height);
  // Every frame is checked before the encoder is opened, so a wrong size is reported before
  // anything is written.
  for (const std::vector<std::uint8_t>& Frame : Animation.frames)
    if (Frame.size() != Pixels) throw std::invalid_argument("GiflibEncode: pixel count does not match the size");
  const ColorMap Map = MakeColorMap(Animation.colors, 256);
  std::vector<std::uint8_t> Out;
  GiflibEncoder Gif = GiflibOpenEncoder(Out);
  // The line calls leave no record of the extensions for giflib to choose the version by.
  EGifSetGifVersion(Gif.get(), true);
  // The version goes out with this call, so it has to be chosen before.
  GiflibCheck(Gif, EGifPutScreenDesc(Gif.get(), Animation.width, Animation.height, 8, 0, Map.get()),
              "EGifPutScreenDesc");
  const GifByteType Netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The count is stored low byte first: 300 loops become 44, 1. Bits above the sixteenth are
  // dropped.
  const GifByteType Loop[] = {1, static_cast<GifByteType>(Animation.loops & 0xFF),
                              static_cast<GifByteType>(Animation.loops >> 8 & 0xFF)};
  // The looping extension takes four calls because it has two blocks, the 11-byte identifier and
  // the 3-byte count, between its leader and its terminator. It stands before the first frame.
  GiflibCheck(Gif, EGifPutExtensionLeader(Gif.get(), APPLICATION_EXT_FUNC_CODE), "EGifPutExtensionLeader");
  GiflibCheck(Gif, EGifPutExtensionBlock(Gif.get(), sizeof Netscape, Netscape), "EGifPutExtensionBlock");
  GiflibCheck(Gif, EGifPutExtensionBlock(Gif.get(), sizeof Loop, Loop), "EGifPutExtensionBlock");
  GiflibCheck(Gif, EGifPutExtensionTrailer(Gif.get()), "EGifPutExtensionTrailer");
  for (const std::vector<std::uint8_t>& Frame : Animation.frames) {
    GraphicsControlBlock Control{DISPOSAL_UNSPECIFIED, false, Animation.delay, NO_TRANSPARENT_COLOR};
    // Receives the packed flags, the delay as low and high byte, and the transparent index.
    GifByteType Extension[4];
    EGifGCBToExtension(&Control, Extension);
    // The control block must come before the image descriptor, since it applies to the image that
    // follows.
    GiflibCheck(Gif, EGifPutExtension(Gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, Extension), "EGifPutExtension");
    GiflibCheck(Gif, EGifPutImageDesc(Gif.get(), 0, 0, Animation.width, Animation.height, false, nullptr),
                "EGifPutImageDesc");
    PutRows(Gif, Frame, Animation.width, Animation.height, false);
  }
  GiflibFinish(Gif);
  return Out;
}

// DGifSlurp has already put interlaced rows into picture order, so the pixels are copied straight
// through; the interlaced field just tells how the file stored them.
std::vector<GiflibFrame> GiflibDecode(std::span<const std::uint8_t> File) {
  const GiflibSlurp Gif(File);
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
    Frame.colors = Colors(Gif.ColorsOf(I));
    if (Image.RasterBits)
      Frame.pixels.assign(Image.RasterBits,
                          Image.RasterBits + static_cast<std::size_t>(D.Width) * static_cast<std::size_t>(D.Height));
    Frames.push_back(std::move(Frame));
  }
  return Frames;
}

GiflibExtensions GiflibReadExtensions(std::span<const std::uint8_t> File) {
  const GiflibSlurp Gif(File);
  GiflibExtensions Out;
  // giflib hands over each further sub-block of an extension as a record of its own with the
  // continuation code. A comment of two sub-blocks is thus two records and adds two strings.
  auto Scan = [&Out](const ExtensionBlock* Blocks, int Count) {
    int Opened = 0; // the label of the extension that continuation blocks belong to
    for (int I = 0; I < Count; ++I) {
      const ExtensionBlock& E = Blocks[I];
      if (E.Function != CONTINUE_EXT_FUNC_CODE) Opened = E.Function;
      if (Opened == COMMENT_EXT_FUNC_CODE)
        Out.comments.emplace_back(reinterpret_cast<const char*>(E.Bytes), static_cast<std::size_t>(E.ByteCount));
      // The order of these tests matters: the length is checked before the identifier is read, and
      // the next record must exist before its bytes are looked at. The bytes 44, 1 give a count of
      // 300, and a later looping extension replaces an earlier one.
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
    // When giflib finds no control block for the image, C keeps its defaults: not present, no
    // delay and -1 for the transparent index.
    if (DGifSavedExtensionToGCB(Gif.get(), I, &Gcb) == GIF_OK) {
      for (int E = 0; E < Image.ExtensionBlockCount; ++E)
        if (Image.ExtensionBlocks[E].Function == GRAPHICS_EXT_FUNC_CODE) C.present = true;
      C.disposal = Gcb.DisposalMode;
      C.delay = Gcb.DelayTime;
      C.transparent = Gcb.TransparentColor;
    }
    Out.frames.push_back(C);
  }
  // Extensions after the last image are kept on the file record, not on an image. Scanning them
  // last keeps the comments in file order.
  Scan(Gif->ExtensionBlocks, Gif->ExtensionBlockCount);
  return Out;
}

ImageBlock FindImageBlock(std::span<const std::uint8_t> File, std::size_t Frame) {
  std::size_t At = 0;
  // Compares N with what remains instead of adding it to At, which could overflow; the first test
  // keeps the subtraction from wrapping.
  auto Need = [&](std::size_t N) {
    if (At > File.size() || File.size() - At < N)
      throw std::runtime_error("FindImageBlock: the file ends inside a block");
  };
  auto Byte = [&] {
    Need(1);
    return File[At++];
  };
  auto Word = [&] {
    // The low byte is read in a statement of its own because the operands of | have no fixed order
    // of evaluation.
    const int Low = Byte();
    return Low | (Byte() << 8);
  };
  auto SkipSubBlocks = [&] {
    // Stops after the zero size byte, so At ends up just behind the terminator.
    for (std::uint8_t N = Byte(); N != 0; N = Byte()) {
      Need(N);
      At += N;
    }
  };
  // The 6 bytes of signature and version and the 7 of the screen descriptor. The packed byte sits
  // at offset 10, after width and height; the two bytes behind it, background index and aspect
  // ratio, are skipped.
  Need(13);
  At = 10;
  const std::uint8_t ScreenFlags = Byte();
  At += 2;
  int GlobalBits = 0;
  if (ScreenFlags & 0x80) {
    GlobalBits = (ScreenFlags & 7) + 1;
    // A table takes 3 bytes per colour: 3 << 2 is 12 bytes for 4 colours and 3 << 8 is 768 for
    // 256.
    Need(3u << GlobalBits);
    At += 3u << GlobalBits;
  }
  for (std::size_t Seen = 0;;) {
    const std::uint8_t Introducer = Byte();
    if (Introducer == 0x21) {
      // The label does not matter here, as the body of every GIF extension is a chain of
      // sub-blocks.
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
      // Start is taken before the code size byte, so the captured data includes it, and At then
      // stands behind the terminator.
      const std::size_t Start = At;
      Byte(); // code size
      SkipSubBlocks();
      // Seen counts image blocks alone, not extensions. Earlier images are walked through in full,
      // because their length is known only from their sub-blocks.
      if (Seen++ == Frame) {
        Block.data.assign(File.begin() + static_cast<std::ptrdiff_t>(Start),
                          File.begin() + static_cast<std::ptrdiff_t>(At));
        return Block;
      }
    } else {
      // The trailer ends up here as well, so asking for frame 2 of a file with two images throws.
      throw std::runtime_error("FindImageBlock: no such image block");
    }
  }
}

} // namespace test
