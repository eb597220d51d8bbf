// The hashes info prints: FNV-1a 64 whatever the length and alignment of the bytes, one run
// or two at once, and the same from the queue whether a frame is hashed on a worker or, over
// the thread count or the memory budget, on the caller's thread. The ThreadSanitizer tree runs
// these too.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "FileReport.h"
#include "FrameHashes.h"
#include "gif/AnimationSupport.h"
#include "gif/GifCodec.h"

namespace {

using gifcodec_tool::Fnv1a;
using gifcodec_tool::FnvOffsetBasis;

std::uint64_t ByteByByte(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = FnvOffsetBasis;
  for (const std::uint8_t b : bytes) hash = Fnv1a(hash, b);
  return hash;
}

std::vector<std::uint8_t> Bytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 3) * 7) ^ (i >> 9));
  return v;
}

TEST(FrameHashesTest, TheFnvValuesPublishedForShortStrings) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 0xcbf29ce484222325ULL}, {"a", 0xaf63dc4c8601ec8cULL}, {"foobar", 0x85944171f73967e8ULL}};
  for (const auto& [text, hash] : cases) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(Fnv1a(FnvOffsetBasis, bytes), hash) << text;
  }
}

TEST(FrameHashesTest, EveryLengthAndAlignmentHashesAsByteByByte) {
  const std::vector<std::uint8_t> data = Bytes(300, 1);
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t n = 0; n + offset <= 40; ++n) {
      const std::span<const std::uint8_t> s(data.data() + offset, n);
      EXPECT_EQ(Fnv1a(FnvOffsetBasis, s), ByteByByte(s)) << offset << " " << n;
    }
  // From a hash part way, as a row after row goes on.
  const std::span<const std::uint8_t> all(data);
  EXPECT_EQ(Fnv1a(Fnv1a(FnvOffsetBasis, all.first(123)), all.subspan(123)), ByteByByte(all));
}

TEST(FrameHashesTest, TwoAtOnceAreEachAlone) {
  const std::vector<std::uint8_t> a = Bytes(1000, 2), b = Bytes(1000, 3);
  const std::pair<std::size_t, std::size_t> lengths[] = {{0, 0}, {0, 9}, {9, 0}, {7, 7}, {8, 8}, {17, 3}, {3, 17}, {1000, 250}, {250, 1000}};
  for (const auto& [na, nb] : lengths) {
    std::uint64_t ha = 0, hb = 0;
    gifcodec_tool::Fnv1aPair(std::span(a).first(na), ha, std::span(b).first(nb), hb);
    EXPECT_EQ(ha, ByteByByte(std::span(a).first(na))) << na << " " << nb;
    EXPECT_EQ(hb, ByteByByte(std::span(b).first(nb))) << na << " " << nb;
  }
}

// The caller's buffer changes after each Hash, as the compositor's canvas does: a worker must
// hash what it was when handed over.
TEST(FrameHashesTest, QueuedFramesHashWhatTheyWereWhateverTheThreadsAndBudget) {
  constexpr int Frames = 40;
  const struct {
    int threads;
    std::int64_t budget;
  } cases[] = {{1, 1 << 30}, {8, 1 << 30}, {8, 5000}, {3, 2999}, {8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, budget " + std::to_string(c.budget));
    std::vector<std::optional<std::uint64_t>> screens(Frames), indices(Frames), expectedScreens(Frames), expectedIndices(Frames);
    {
      gifcodec_tool::HashQueue queue(c.threads, c.budget);
      std::vector<std::uint8_t> screen, index;
      for (int f = 0; f < Frames; ++f) {
        screen = Bytes(1000 + static_cast<std::size_t>(f % 7) * 333, static_cast<unsigned>(f));
        index = Bytes(static_cast<std::size_t>(f % 5) * 100, static_cast<unsigned>(f + 100));
        expectedScreens[f] = ByteByByte(screen);
        expectedIndices[f] = ByteByByte(index);
        const gifcodec_tool::HashQueue::Run runs[] = {{screen, &screens[f]}, {index, &indices[f]}};
        f % 9 == 4 ? queue.Hash(std::span(runs).first(1)) : queue.Hash(runs);
        if (f % 9 == 4) indices[f] = expectedIndices[f];
        std::fill(screen.begin(), screen.end(), std::uint8_t{0xEE});
        std::fill(index.begin(), index.end(), std::uint8_t{0xEE});
      }
      queue.Finish();
    }
    EXPECT_EQ(screens, expectedScreens);
    EXPECT_EQ(indices, expectedIndices);
  }
}

// The whole report, in process where ThreadSanitizer sees the compositor's threads and the
// hashing ones together: 30 frames with every disposal, some damaged, on one thread and eight,
// with room in the budget for every screen in flight or for three.
TEST(FrameHashesTest, InfoReportsTheSameOnOneThreadAndEight) {
  std::vector<test::Frame> frames;
  for (int i = 0; i < 30; ++i) {
    test::Frame f;
    f.left = i % 5 * 3;
    f.top = i % 4 * 2;
    f.width = 100 - f.left - i % 3;
    f.height = 60 - f.top;
    f.disposal = i % 4;
    for (int p = 0; p < f.width * f.height; ++p) f.pixels += static_cast<char>('0' + (p / (2 + i) + p % f.width / 7 + i) % 8);
    if (i % 4 == 2) f.transparent = '3';
    if (i == 11) f.damage = test::Damage::cutShort;
    if (i == 23) f.damage = test::Damage::earlyEnd;
    frames.push_back(f);
  }
  const std::vector<std::uint8_t> gif = test::Animation(100, 60, frames, true, 0);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("frame-hashes-" + std::to_string(getpid()) + ".gif");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
  gifcodec_tool::Limits roomy, tight;
  tight.maxMemory = 100 * 1024; // the file takes 90 K; a screen is 24000 bytes, its indices up to 6000
  std::vector<std::vector<std::optional<std::uint64_t>>> seen;
  for (const gifcodec_tool::Limits& limits : {roomy, tight})
    for (const int threads : {1, 8}) {
      GifCodec::SetDecodeThreads(threads);
      const gifcodec_tool::FileReport r = gifcodec_tool::DescribeFile(path.string(), limits);
      ASSERT_EQ(r.frames.size(), frames.size());
      std::vector<std::optional<std::uint64_t>> hashes;
      for (const gifcodec_tool::FrameReport& f : r.frames) {
        hashes.push_back(f.indexHash);
        hashes.push_back(f.canvasHash);
        hashes.push_back(f.corrupted);
      }
      EXPECT_TRUE(r.frames[11].decodeError.has_value());
      EXPECT_TRUE(r.frames[12].canvasHash.has_value());
      seen.push_back(hashes);
    }
  GifCodec::SetDecodeThreads(0);
  std::filesystem::remove(path);
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_EQ(seen[k], seen[0]) << k;
}

} // namespace
