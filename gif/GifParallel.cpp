// Frames decoded on the pool: DecodeAllFrames and the frame decoder. Both keep a window of
// frames in the order a single thread takes them; the caller's thread checks each frame's
// bounds as that thread would at its turn (with the frames ahead of it counted as decoded),
// hands it to the pool, and takes the results in order. A frame whose checks fail is not
// decoded ahead: at its turn the single-thread step itself runs, and says why.

#include <algorithm>

#include "gif/GifCodec.h"
#include "gif/internal/GifDecodePool.h"
#include "gif/GifFrameDecoder.h"
#include "gif/internal/LzwDecoder.h"
#include "platform/Exceptions.h"

namespace GifCodec {

using namespace Platform;

namespace {

class TBitmapTask : public TDecodeTask {
public:
  TBitmapTask(TFrameCode ACode, std::int64_t ARasterBytes) : Code(std::move(ACode)), RasterBytes(ARasterBytes) {}

  TFrameCode Code;
  std::int64_t RasterBytes;
  TMemoryStream Stream;
  bool Corrupted = false;

protected:
  void Run() override {
    const int Bits = Code.colorBits == 1 ? 1 : Code.colorBits <= 4 ? 4 : 8;
    WriteFrameImage(Code, Bits, RasterBytes, Stream, nullptr, Corrupted, TProgressProc());
  }
};

// Frames decoded ahead of the one taken next: twice the threads, so that the workers go on
// while the caller's thread runs a frame of its own or takes a result.
std::int32_t WindowFrames(std::int32_t Threads) { return 2 * Threads; }

} // namespace

// ---- DecodeAllFrames ----

void TGIFImage::DecodeFramesInParallel(std::int32_t Threads) {
  struct TSlot {
    TGIFFrame* Frame;
    std::shared_ptr<TBitmapTask> Task; // none: the frame takes the single-thread step at its turn
    bool Stalls;
  };
  TDecodePool Pool(Threads);
  std::deque<TSlot> Window;
  std::int64_t Pending = 0;
  std::int32_t Next = GetCount() - 1;
  bool Stalled = false;
  const auto Admit = [&] {
    while (!Stalled && Next >= 0 && Window.size() < static_cast<std::size_t>(WindowFrames(Threads))) {
      TGIFFrame& Frame = *frameList[Next--];
      // A frame with its bitmap, or with nothing to decode, costs nothing at its turn.
      if ((Frame.cachedBitmap && !Frame.cachedBitmap->Empty()) || !Frame.item->lzwData) {
        Window.push_back({&Frame, nullptr, false});
        continue;
      }
      std::int64_t Bytes = 0;
      if (!Frame.BitmapDecodeFits(Pending, Bytes)) {
        Window.push_back({&Frame, nullptr, true});
        Stalled = true;
        break;
      }
      // This thread waits in here until the last frame is taken, so the frame's data stay.
      auto Task = std::make_shared<TBitmapTask>(FrameCode(Frame, false), Bytes);
      Task->Code.kept = Frame.item;
      Pool.Submit(Task);
      Pending += Bytes;
      Window.push_back({&Frame, std::move(Task), false});
    }
  };
  Admit();
  while (!Window.empty()) {
    TSlot Slot = std::move(Window.front());
    Window.pop_front();
    if (!Slot.Task) {
      Slot.Frame->GetBitmap();
      if (Slot.Stalls) Stalled = false;
    } else {
      Pending -= Slot.Task->RasterBytes;
      Slot.Frame->NewBitmap(); // as GetBitmap leaves a frame whose decoding fails
      Pool.Wait(*Slot.Task, true); // the first failure in the order ends the loop, as it would
      Slot.Frame->TakeDecodedBitmap(Slot.Task->Stream, Slot.Task->Corrupted);
    }
    Admit();
  }
}

// ---- The frame decoder ----

struct TGIFFrameDecoder::TSlot {
  std::int32_t Index = 0;
  std::shared_ptr<TBitmapTask> Task; // none: decoded at its turn on the caller's thread
  bool Stalls = false;
};

TGIFFrameDecoder::TGIFFrameDecoder(TGIFImage& AImage, std::vector<std::int32_t> AFrames, std::int32_t Threads)
    : FImage(AImage), FFrames(std::move(AFrames)) {
  if (Threads <= 0) Threads = GetDecodeThreads();
  if (FImage.OnProgress) Threads = 1;
  FPool = std::make_unique<TDecodePool>(std::min(Threads, MaxDecodeThreads));
}

TGIFFrameDecoder::~TGIFFrameDecoder() {
  FPool.reset(); // the workers end before the slots they write into
}

void TGIFFrameDecoder::Admit() {
  const std::int32_t Threads = FPool->GetThreads();
  if (Threads <= 1) return;
  while (!FStalled && FAdmitted < FFrames.size() && FWindow.size() < static_cast<std::size_t>(WindowFrames(Threads))) {
    auto Slot = std::make_unique<TSlot>();
    Slot->Index = FFrames[FAdmitted++];
    std::int64_t Bytes = 0;
    if (Slot->Index < 0 || Slot->Index >= FImage.GetCount() ||
        !FImage.GetFrame(Slot->Index).BitmapDecodeFits(FPending, Bytes)) {
      Slot->Stalls = FStalled = true;
      FWindow.push_back(std::move(Slot));
      break;
    }
    // The caller may change the image between two calls: the data are copied.
    Slot->Task = std::make_shared<TBitmapTask>(FrameCode(FImage.GetFrame(Slot->Index), true), Bytes);
    FPool->Submit(Slot->Task);
    FPending += Bytes;
    FWindow.push_back(std::move(Slot));
  }
}

std::int32_t TGIFFrameDecoder::Next(TMemoryStream& Stream) {
  if (GetDone()) ListIndexError(static_cast<long long>(FNext));
  Admit();
  std::unique_ptr<TSlot> Slot;
  if (!FWindow.empty()) {
    Slot = std::move(FWindow.front());
    FWindow.pop_front();
  } else {
    Slot = std::make_unique<TSlot>();
    Slot->Index = FFrames[FAdmitted++];
  }
  ++FNext;
  if (!Slot->Task) {
    if (Slot->Stalls) FStalled = false;
    FImage.GetFrame(Slot->Index).SaveToBitmapStream(Stream);
  } else {
    FPending -= Slot->Task->RasterBytes;
    try {
      FPool->Wait(*Slot->Task, true);
    } catch (...) {
      Stream.Clear(); // as SaveToBitmapStream leaves it when decoding fails
      throw;
    }
    TGIFFrame& Frame = FImage.GetFrame(Slot->Index);
    Frame.corrupted = Frame.corrupted || Slot->Task->Corrupted;
    Stream.AdoptBytes(Slot->Task->Stream.TakeBytes());
  }
  Admit();
  return Slot->Index;
}

} // namespace GifCodec
