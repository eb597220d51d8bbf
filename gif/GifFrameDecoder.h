#pragma once
// Unit GifFrameDecoder: chosen frames of an image decoded ahead on the codec's threads and
// handed out one at a time, in the order chosen, on the caller's thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "GifCodec.h"

namespace GifCodec {

class TDecodePool;
class TDecodeTask;

// What a program that writes or checks frames one by one (a converter, a checker) needs: each
// frame's BMP file image as TGIFFrame::SaveToBitmapStream writes it, with the same failure for
// the same frame, while the next frames decode on other threads. At most twice as many frames
// as there are threads are decoded ahead, and they count against the image's memory budget
// together with its cached bitmaps: a frame that would break it waits until it comes up and is
// then decoded alone, as SaveToBitmapStream would decode it, so the outcome does not depend on
// the thread count. An image with an OnProgress handler decodes on the caller's thread.
//
// The image must outlive the decoder, and its frames must not change while it lives (the
// workers read copies of the frames' data, so a change costs a wrong picture, not memory
// safety). The cached bitmaps play no part and stay as they are.
class TGIFFrameDecoder {
public:
  // Frames: indices into the image, in the order Next hands them out; an index outside the
  // frames fails with EListError at its turn. Threads 0 takes GetDecodeThreads().
  TGIFFrameDecoder(TGIFImage& AImage, std::vector<std::int32_t> AFrames, std::int32_t Threads = 0);
  ~TGIFFrameDecoder();
  TGIFFrameDecoder(const TGIFFrameDecoder&) = delete;
  TGIFFrameDecoder& operator=(const TGIFFrameDecoder&) = delete;

  // Whether Next has frames left to hand out.
  bool GetDone() const { return FNext >= FFrames.size(); }
  // The next frame's index; Stream gets its BMP file image, or the frame's failure is raised and
  // the decoder goes on to the following frame.
  std::int32_t Next(Platform::TMemoryStream& Stream);

private:
  struct TSlot;
  void Admit();

  TGIFImage& FImage;
  std::vector<std::int32_t> FFrames;
  std::size_t FNext = 0;     // the next to hand out
  std::size_t FAdmitted = 0; // the next to consider for decoding ahead
  std::int64_t FPending = 0; // bytes of the frames decoded ahead and not handed out
  bool FStalled = false;     // a frame that must wait for its turn blocks the ones after it
  std::deque<std::unique_ptr<TSlot>> FWindow;
  std::unique_ptr<TDecodePool> FPool;
};

} // namespace GifCodec
