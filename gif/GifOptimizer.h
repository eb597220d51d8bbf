#pragma once
// Unit GifOptimizer: an animation written again in fewer bytes that shows the same, frame for
// frame: the same RGBA screens as the compositor gives them, for the same time, with the same
// looping.

#include <cstdint>
#include <string>

#include "GifCodec.h"

namespace GifCodec {

enum TOptimizeLevel : std::uint8_t {
  // Frames cropped to what changed, identical frames merged, one global colour table where
  // the frames' colours fit in it, each table and code size no larger than the frame needs.
  olBasic = 1,
  // Also: pixels that stay as they were may become transparent where that is shorter, and
  // each frame's disposal is chosen for the area the next frame then has to draw.
  olNormal = 2,
  // Also: each pixel that stays is drawn or left transparent as the LZW strings go, the string
  // table is kept full where that pays, and disposals are chosen by encoding the next frame.
  olThorough = 3,
};

// Optimizes one image, which is read and never changed and must outlive the optimizer.
//
// What the output keeps: the logical screen, the composited frames and how long each shows,
// the looping and its count, the image's comment and the frames' comments. A frame that shows
// the same as the one before is merged into it, its delay added, unless either shows for less
// than 2/100 s (browsers show such frames for 1/10 s each) or the sum would pass 65535. Frames
// are written without interlacing; the version is 89a when anything needs it, else 87a.
//
// Not every animation can be written so: a frame that fails to decode, a frame whose changes
// hold more than 256 colours, fail with EInvalidGraphicOperation naming the frame. The work
// holds seven screens' worth of pixels, four bytes a pixel, which must stay within the raster
// limit.
class TGIFOptimizer {
public:
  explicit TGIFOptimizer(const TGIFImage& AImage);

  TOptimizeLevel GetLevel() const { return FLevel; }
  void SetLevel(TOptimizeLevel Value);

  // The optimized GIF stream, built whole in memory first: a failure leaves Stream as it was.
  void SaveToStream(Platform::TStream& Stream);
  // After SaveToStream: the frames written, and the bytes.
  std::int32_t GetFrameCount() const { return FFrameCount; }
  std::int64_t GetSize() const { return FSize; }

private:
  void Optimize(Platform::TStream& Stream);

  const TGIFImage& FImage;
  TOptimizeLevel FLevel = olNormal;
  std::int32_t FFrameCount = 0;
  std::int64_t FSize = 0;
};

// A frame's display time in hundredths of a second, as its file gives it: the largest delay of
// its graphic controls, while its interval in milliseconds still agrees with that; else the
// interval divided by 10, as it is written.
std::uint16_t FrameDelay(const TGIFFrame& Frame);

// Whether Other shows what Image shows: the same screen size, looping and repeat count, and the
// same composited frames for the same time. A run of frames with the same screen counts as one,
// shown for its total delay; the frames that show for less than 2/100 s count 1/10 s for this
// too, as browsers show them, so runs that merge them differ. Gives "" when both agree, else
// what differs first, in words. Fails when either image has a frame that fails to decode.
std::string CompareAnimations(const TGIFImage& Image, const TGIFImage& Other);

} // namespace GifCodec
