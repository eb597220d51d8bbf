#pragma once
// giflib as the peer of the codec suites and the benchmarks: it writes the GIF files our decoder
// reads and reads back the files our encoder writes, always from and to memory. Failures of
// giflib are std::runtime_error with its text.
//
// Two levels: the owners and memory callbacks for code that calls giflib itself (a benchmark's
// timed loop, a test that looks at giflib's own records), and whole-file calls built on them.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/GifBuilder.h"

namespace test {

// ---- giflib's own calls, from and to memory ----

// What DGifOpen reads from: the bytes and how far giflib has read them.
struct GiflibSource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

// The input function of DGifOpen; its user data is a GiflibSource.
int GiflibReadMemory(GifFileType* Gif, GifByteType* Bytes, int Count);
// The output function of EGifOpen; its user data is the std::vector<std::uint8_t> to append to.
int GiflibWriteMemory(GifFileType* Gif, const GifByteType* Bytes, int Count);

struct GiflibDecoderClose {
  void operator()(GifFileType* Gif) const noexcept;
};
struct GiflibEncoderClose {
  void operator()(GifFileType* Gif) const noexcept;
};
// An open giflib decoder or encoder, closed on every path. An encoder closed this way has failed;
// GiflibFinish closes one that has written everything. What it writes to must outlive it.
using GiflibDecoder = std::unique_ptr<GifFileType, GiflibDecoderClose>;
using GiflibEncoder = std::unique_ptr<GifFileType, GiflibEncoderClose>;

[[noreturn]] void GiflibFailure(const char* What, int Error);

// EGifOpen on Out; throws when giflib cannot start.
GiflibEncoder GiflibOpenEncoder(std::vector<std::uint8_t>& Out);
// Result of an EGif call: throws with the encoder's error when it failed.
void GiflibCheck(const GiflibEncoder& Gif, int Result, const char* What);
// EGifCloseFile, which writes the trailer; throws when that fails.
void GiflibFinish(GiflibEncoder& Gif);

// A whole file read by DGifSlurp and held until this goes; throws when giflib cannot read it.
class GiflibSlurp {
public:
  explicit GiflibSlurp(std::span<const std::uint8_t> File);
  // giflib's record of the file; non-const only because giflib's readers of it take it so.
  GifFileType* get() const { return FGif.get(); }
  GifFileType* operator->() const { return FGif.get(); }
  // The colour table that frame I is drawn with: its local one, else the global one, else null.
  const ColorMapObject* ColorsOf(int I) const;

private:
  GiflibDecoder FGif;
};

// ---- whole files ----

// One picture of colour indices, rows from the top, one index per byte.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  int colorBits = 8;       // the global colour table has 2^colorBits entries
  bool interlaced = false; // rows are stored in interlace order
  std::vector<std::uint8_t> pixels;
  std::vector<Rgb> colors; // empty: TestPalette(2^colorBits)
};

// A whole one-frame GIF file written by giflib.
std::vector<std::uint8_t> GiflibEncode(const IndexedPicture& Picture);

// Whole frames over one global table of 256 colours, as a screen recorder writes them before any
// optimization: a looping extension, and before each frame a control block with the delay.
struct IndexedAnimation {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint8_t>> frames; // each width x height, rows from the top
  std::vector<Rgb> colors;                       // 256 entries
  int delay = 10;                                // hundredths of a second
  int loops = 0;                                 // 0: forever
};

// A GIF89a file of the animation written by giflib.
std::vector<std::uint8_t> GiflibEncode(const IndexedAnimation& Animation);

struct GiflibFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<Rgb> colors;          // the frame's local table, or else the global one
  std::vector<std::uint8_t> pixels; // rows from the top, de-interlaced
};

// Every frame of a GIF file, read with DGifSlurp.
std::vector<GiflibFrame> GiflibDecode(std::span<const std::uint8_t> File);

// What giflib makes of the extensions of a file.
struct GiflibExtensions {
  struct Control {
    bool present = false;
    int disposal = 0;
    int delay = 0;        // hundredths of a second
    int transparent = -1; // index, or -1
  };
  std::vector<Control> frames;
  int loopCount = -1;                // -1: no looping extension
  std::vector<std::string> comments; // every comment sub-block of the file, in order
};

GiflibExtensions GiflibReadExtensions(std::span<const std::uint8_t> File);

// An image block found by walking the blocks of a GIF file.
struct ImageBlock {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int colorBits = 0; // bits of the local table, or else of the global one; 0 without either
  // The image data as captured: code size byte, the data sub-blocks and their terminator.
  std::vector<std::uint8_t> data;
};

// Image block number Frame (from 0); std::runtime_error when the file has no such block.
ImageBlock FindImageBlock(std::span<const std::uint8_t> File, std::size_t Frame = 0);

} // namespace test
