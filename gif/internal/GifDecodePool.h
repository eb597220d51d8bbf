#pragma once
// The threads that decode frames ahead of the caller (internal to the codec). A pool belongs to
// one operation (a DecodeAllFrames call, a compositor, a frame decoder) and to the caller's
// thread; its tasks read only what they were handed, never an image or a frame, so nothing the
// caller does to an image can make a worker read freed memory.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gif/GifCodec.h"

namespace GifCodec {

// What decoding one frame reads, taken on the caller's thread. Borrowed bytes stay valid only
// while the caller's thread is inside the operation (the item is kept, but not its stream);
// an operation that returns to its caller between tasks takes a copy.
struct TFrameCode {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t colorBits = 0;
  bool interlaced = false;
  TGIFColorTable colorTable;
  std::span<const std::uint8_t> data;
  std::vector<std::uint8_t> owned;
  TSharedRecord<TGIFItem> kept;
};
TFrameCode FrameCode(const TGIFFrame& Frame, bool Copy);

// A frame's BMP file image at Bits bits a pixel (RasterBytes of rows) into Stream, as
// SaveToBitmapStream writes it once its checks have passed; safe on any thread.
void WriteFrameImage(const TFrameCode& Code, int Bits, std::int64_t RasterBytes, Platform::TMemoryStream& Stream,
                     std::string* Damage, bool& Corrupted, const TProgressProc& Progress);

class TDecodeTask {
public:
  virtual ~TDecodeTask() = default;

protected:
  // On a worker, or on the caller's thread when it gets there first.
  virtual void Run() = 0;

private:
  friend class TDecodePool;
  enum TState : std::uint8_t { tsNew, tsQueued, tsRunning, tsDone };
  TState FState = tsNew;
  std::exception_ptr FFailure;
};

class TDecodePool {
public:
  // Threads - 1 workers beside the caller's thread, started on the first Submit; a worker that
  // cannot be started leaves its share to the caller.
  explicit TDecodePool(std::int32_t Threads);
  // Drops the tasks no one has started and waits for the running ones.
  ~TDecodePool();
  TDecodePool(const TDecodePool&) = delete;
  TDecodePool& operator=(const TDecodePool&) = delete;

  std::int32_t GetThreads() const { return FThreads; }
  // Urgent tasks go before those queued (work the caller waits for now, not work ahead).
  void Submit(std::shared_ptr<TDecodeTask> Task, bool Urgent = false);
  // Returns once Task has run, running it here when no worker has taken it; raises its failure.
  // Helping, this thread runs other queued tasks while a worker runs Task.
  void Wait(TDecodeTask& Task, bool Helping = false);
  // Takes Task off the queue when no worker has started it; true when it was taken off.
  bool Cancel(TDecodeTask& Task);
  // Whether Task has run (or failed) already.
  bool Finished(const TDecodeTask& Task);

private:
  void Work();
  static void RunTask(TDecodeTask& Task);

  const std::int32_t FThreads;
  std::mutex FLock;
  std::condition_variable FWork; // a task was queued, or the pool is ending
  std::condition_variable FDone; // a task finished
  std::deque<std::shared_ptr<TDecodeTask>> FQueue;
  // Threads asleep on FWork and FDone: a wake-up costs a system call, spared when none sleeps.
  std::int32_t FIdleWorkers = 0;
  std::int32_t FWaiters = 0;
  bool FStop = false;
  std::vector<std::thread> FWorkers;
};

} // namespace GifCodec
