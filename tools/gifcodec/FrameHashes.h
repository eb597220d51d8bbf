#pragma once
// The hashes info gives each frame, FNV-1a 64 of its indices and of its screen, taken on
// threads beside the one that decodes and composites the frames.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace gifcodec_tool {

// 64-bit FNV-1a.
constexpr std::uint64_t FnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FnvPrime = 0x100000001b3ULL;
inline std::uint64_t Fnv1a(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * FnvPrime; }
// The same over bytes in order, from hash.
std::uint64_t Fnv1a(std::uint64_t hash, std::span<const std::uint8_t> bytes);
// Two hashes from the offset basis at once, a over its bytes and b over its: one thread goes
// about twice as fast over both as over each in turn.
void Fnv1aPair(std::span<const std::uint8_t> a, std::uint64_t& hashA, std::span<const std::uint8_t> b, std::uint64_t& hashB);

// Hashes the byte runs handed to it into their results, each on a copy on a thread of its own
// while the caller goes on, or on the caller's thread when the copies in flight would be more
// than Threads or take more than Budget bytes together. The results are the same either way;
// read them only after Finish (or the destructor), which waits for them all.
class HashQueue {
public:
  HashQueue(int threads, std::int64_t budget);
  ~HashQueue();
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  struct Run {
    std::span<const std::uint8_t> bytes;
    std::optional<std::uint64_t>* result;
  };
  // The runs of one frame, hashed together; each result must stay in place until Finish.
  void Hash(std::span<const Run> runs);
  void Finish();

private:
  struct Job {
    std::vector<std::vector<std::uint8_t>> copies;
    std::vector<Run> runs; // over the copies
    std::int64_t bytes = 0;
  };
  void Work();

  const int threads_;
  const std::int64_t budget_;
  std::mutex lock_;
  std::condition_variable work_; // a job was queued, or the queue is ending
  std::condition_variable done_; // a job finished
  std::deque<Job> queue_;
  int inFlight_ = 0;          // jobs queued or running
  std::int64_t inFlightBytes_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

} // namespace gifcodec_tool
