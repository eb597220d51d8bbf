#include "FrameHashes.h"

#include <algorithm>
#include <system_error>

namespace gifcodec_tool {

namespace {

// Two at a time.
void HashRuns(std::span<const HashQueue::Run> runs) {
  std::size_t i = 0;
  for (; i + 1 < runs.size(); i += 2) {
    std::uint64_t a = 0, b = 0;
    Fnv1aPair(runs[i].bytes, a, runs[i + 1].bytes, b);
    *runs[i].result = a;
    *runs[i + 1].result = b;
  }
  if (i < runs.size()) *runs[i].result = Fnv1a(FnvOffsetBasis, runs[i].bytes);
}

} // namespace

std::uint64_t Fnv1a(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
  // Each step waits for the one before, so the loop's own counting is what can go: a whole
  // screen is hashed eight bytes a turn.
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    hash = (hash ^ p[0]) * FnvPrime;
    hash = (hash ^ p[1]) * FnvPrime;
    hash = (hash ^ p[2]) * FnvPrime;
    hash = (hash ^ p[3]) * FnvPrime;
    hash = (hash ^ p[4]) * FnvPrime;
    hash = (hash ^ p[5]) * FnvPrime;
    hash = (hash ^ p[6]) * FnvPrime;
    hash = (hash ^ p[7]) * FnvPrime;
  }
  for (; n > 0; --n, ++p) hash = (hash ^ *p) * FnvPrime;
  return hash;
}

void Fnv1aPair(std::span<const std::uint8_t> a, std::uint64_t& hashA, std::span<const std::uint8_t> b, std::uint64_t& hashB) {
  // The steps of one hash wait on each other; those of two do not.
  std::uint64_t ha = FnvOffsetBasis, hb = FnvOffsetBasis;
  const std::size_t both = std::min(a.size(), b.size()) / 8 * 8;
  const std::uint8_t* p = a.data();
  const std::uint8_t* q = b.data();
  for (std::size_t i = 0; i < both; i += 8, p += 8, q += 8)
    for (int k = 0; k < 8; ++k) {
      ha = (ha ^ p[k]) * FnvPrime;
      hb = (hb ^ q[k]) * FnvPrime;
    }
  hashA = Fnv1a(ha, a.subspan(both));
  hashB = Fnv1a(hb, b.subspan(both));
}

HashQueue::HashQueue(int threads, std::int64_t budget) : threads_(threads), budget_(budget) {}

HashQueue::~HashQueue() {
  Finish();
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void HashQueue::Hash(std::span<const Run> runs) {
  std::int64_t bytes = 0;
  for (const Run& r : runs) bytes += static_cast<std::int64_t>(r.bytes.size());
  bool queued = false;
  if (threads_ > 1) {
    std::unique_lock<std::mutex> guard(lock_);
    if (inFlight_ < threads_ - 1 && inFlightBytes_ + bytes <= budget_) {
      guard.unlock();
      Job job;
      job.bytes = bytes;
      try {
        job.copies.reserve(runs.size());
        for (const Run& r : runs) {
          job.copies.emplace_back(r.bytes.begin(), r.bytes.end());
          job.runs.push_back({job.copies.back(), r.result});
        }
        guard.lock();
        // A worker to each job in flight, started as the first needs it.
        if (workers_.size() < static_cast<std::size_t>(inFlight_ + 1)) workers_.emplace_back([this] { Work(); });
        queue_.push_back(std::move(job));
        ++inFlight_;
        inFlightBytes_ += bytes;
        queued = true;
      } catch (const std::bad_alloc&) {
        // Without room for the copy, or a thread, the caller hashes it.
      } catch (const std::system_error&) {
      }
    }
  }
  if (queued) {
    work_.notify_one();
    return;
  }
  HashRuns(runs);
}

void HashQueue::Finish() {
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [this] { return inFlight_ == 0; });
}

void HashQueue::Work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    work_.wait(guard, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    HashRuns(job.runs);
    const std::int64_t bytes = job.bytes;
    job = Job{}; // the copies go before the next job is let in
    guard.lock();
    --inFlight_;
    inFlightBytes_ -= bytes;
    done_.notify_all();
  }
}

} // namespace gifcodec_tool
