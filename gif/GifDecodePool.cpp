// The pool of decoding threads: one queue, taken from the front by workers and by the caller.

#include "gif/internal/GifDecodePool.h"

#include <algorithm>
#include <system_error>

namespace GifCodec {

namespace {

// Zero means no count was set, and GetDecodeThreads then goes by the processor's cores.
std::atomic<std::int32_t> DecodeThreadSetting{0};

} // namespace

void SetDecodeThreads(std::int32_t Count) { DecodeThreadSetting = std::clamp(Count, 0, MaxDecodeThreads); }

std::int32_t GetDecodeThreads() {
  const std::int32_t Set = DecodeThreadSetting;
  if (Set > 0) return Set;
  const unsigned Cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into
  // 1, the caller's thread alone.
  return std::clamp(static_cast<std::int32_t>(std::min<unsigned>(Cores, MaxDecodeThreads)), 1, MaxDecodeThreads);
}

// Without Copy the code only views the frame's own bytes, so they must stay in place and unchanged
// while it is in use. A frame without lzwData leaves data as constructed.
TFrameCode FrameCode(const TGIFFrame& Frame, bool Copy) {
  const TGIFItem& Item = Frame.GetItem();
  TFrameCode Code;
  Code.width = Item.imageSize.x;
  Code.height = Item.imageSize.y;
  Code.colorBits = Item.colorBits;
  Code.interlaced = Frame.GetInterlaced();
  Code.colorTable = Item.colorTable;
  if (Item.lzwData) {
    const std::span<const std::uint8_t> Bytes = Item.lzwData->Bytes();
    if (Copy) {
      Code.owned.assign(Bytes.begin(), Bytes.end());
      Code.data = Code.owned;
    } else {
      Code.data = Bytes;
    }
  }
  return Code;
}

TDecodePool::TDecodePool(std::int32_t Threads) : FThreads(std::max(Threads, 1)) {}

// Tasks still queued are marked done without having run; those already running are finished, since
// join waits for them. The lock is released before joining because workers need it to see FStop.
TDecodePool::~TDecodePool() {
  {
    const std::lock_guard Guard(FLock);
    FStop = true;
    for (const auto& Task : FQueue) Task->FState = TDecodeTask::tsDone;
    FQueue.clear();
  }
  FWork.notify_all();
  for (std::thread& Worker : FWorkers) Worker.join();
}

// FThreads counts the caller, so 4 means at most three workers, and 1 means none: the task then
// stays queued until Wait runs it. Workers start at the first Submit. FWorkers is touched outside
// the lock, so calls to Submit must not overlap.
void TDecodePool::Submit(std::shared_ptr<TDecodeTask> Task, bool Urgent) {
  bool Wake = false;
  {
    const std::lock_guard Guard(FLock);
    Task->FState = TDecodeTask::tsQueued;
    if (Urgent) FQueue.push_front(std::move(Task));
    else FQueue.push_back(std::move(Task));
    Wake = FIdleWorkers > 0;
  }
  if (Wake) FWork.notify_one();
  while (FWorkers.size() + 1 < static_cast<std::size_t>(FThreads)) {
    try {
      FWorkers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break; // no more threads to be had: the caller's thread takes their share
    }
  }
}

// An exception leaving a worker's thread function would end the program, so it is kept in the task
// for Wait to rethrow.
void TDecodePool::RunTask(TDecodeTask& Task) {
  try {
    Task.Run();
  } catch (...) {
    Task.FFailure = std::current_exception();
  }
}

void TDecodePool::Work() {
  std::unique_lock Guard(FLock);
  for (;;) {
    while (!FStop && FQueue.empty()) {
      ++FIdleWorkers;
      FWork.wait(Guard);
      --FIdleWorkers;
    }
    if (FStop) return;
    const std::shared_ptr<TDecodeTask> Task = std::move(FQueue.front());
    FQueue.pop_front();
    Task->FState = TDecodeTask::tsRunning;
    Guard.unlock();
    RunTask(*Task);
    Guard.lock();
    Task->FState = TDecodeTask::tsDone;
    // FDone serves all tasks, so every waiter is woken to check its own.
    if (FWaiters > 0) FDone.notify_all();
  }
}

// Succeeds only while the task is still queued; one that is running or finished is left alone and
// gives false.
bool TDecodePool::Cancel(TDecodeTask& Task) {
  const std::lock_guard Guard(FLock);
  const auto It = std::find_if(FQueue.begin(), FQueue.end(), [&](const auto& T) { return T.get() == &Task; });
  if (It == FQueue.end()) return false;
  Task.FState = TDecodeTask::tsDone;
  FQueue.erase(It);
  return true;
}

bool TDecodePool::Finished(const TDecodeTask& Task) {
  const std::lock_guard Guard(FLock);
  return Task.FState == TDecodeTask::tsDone;
}

void TDecodePool::Wait(TDecodeTask& Task, bool Helping) {
  std::unique_lock Guard(FLock);
  const auto RunHere = [&](TDecodeTask& Here) {
    Here.FState = TDecodeTask::tsRunning;
    Guard.unlock();
    RunTask(Here);
    Guard.lock();
    Here.FState = TDecodeTask::tsDone;
  };
  if (Task.FState == TDecodeTask::tsQueued) {
    // Still queued: this thread runs it rather than wait for a worker to come to it.
    const auto It = std::find_if(FQueue.begin(), FQueue.end(), [&](const auto& T) { return T.get() == &Task; });
    // Keeps the task alive once the queue's reference is erased.
    const std::shared_ptr<TDecodeTask> Held = *It;
    FQueue.erase(It);
    RunHere(Task);
  } else if (Task.FState == TDecodeTask::tsNew) {
    RunHere(Task);
  }
  // Most tasks the caller waits for are rows of a frame, done within microseconds: a few turns
  // of yielding spare the sleep and the wake-up.
  for (int Turn = 0; Turn < 32 && Task.FState != TDecodeTask::tsDone && !(Helping && !FQueue.empty()); ++Turn) {
    Guard.unlock();
    std::this_thread::yield();
    Guard.lock();
  }
  while (Task.FState != TDecodeTask::tsDone) {
    if (Helping && !FQueue.empty()) {
      const std::shared_ptr<TDecodeTask> Other = std::move(FQueue.front());
      FQueue.pop_front();
      // A failure of this other task stays in it for whoever waits on it; only the failure of Task
      // is raised below.
      RunHere(*Other);
      continue;
    }
    ++FWaiters;
    FDone.wait(Guard);
    --FWaiters;
  }
  if (Task.FFailure) std::rethrow_exception(Task.FFailure);
}

} // namespace GifCodec
