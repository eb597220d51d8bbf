#pragma once
// How much a file may make gifcodec decode and hold: the pixels of one frame and the memory of
// one file's pictures. The defaults keep a few hostile bytes from taking more than about 1 GiB
// or running for minutes; --max-pixels and --max-memory raise or lower them.

#include <cstdint>
#include <string>
#include <vector>

namespace GifCodec {
class TGIFImage;
}

namespace gifcodec_tool {

struct Limits {
  static constexpr std::int64_t DefaultMaxPixels = std::int64_t{1} << 27; // 128 Mi, e.g. 16384 x 8192
  static constexpr std::int64_t DefaultMaxMemory = std::int64_t{1} << 30; // 1 GiB

  std::int64_t maxPixels = DefaultMaxPixels; // of one frame or picture
  std::int64_t maxMemory = DefaultMaxMemory; // an input file, one buffer of pixels, a GIF's frames at once

  // Takes "--max-pixels N" or "--max-memory SIZE" at args[i], moving i onto the value. Returns
  // false when args[i] is neither; sets error when the value is missing or bad.
  bool Parse(const std::vector<std::string>& args, std::size_t& i, std::string& error);
  // The image's frame pixel limit and memory budget.
  void Apply(GifCodec::TGIFImage& image) const;
  // The process-wide raster limit, for every buffer of pixels the codec sizes.
  void ApplyToProcess() const;

  // What the frames of one file may hold together: 16 frames of the largest size, so that a
  // few bytes declaring hundreds of frames just below the limit cannot keep a command busy
  // for minutes either.
  std::int64_t FilePixels() const { return maxPixels > INT64_MAX / 16 ? INT64_MAX : maxPixels * 16; }
};

// The pixels of one file's frames, counted as they are decoded.
class PixelTally {
public:
  explicit PixelTally(const Limits& limits) : frameLimit_(limits.maxPixels), limit_(limits.FilePixels()) {}
  // Counts a W x H frame, or refuses it with Platform::EImageTooLarge when the file's frames
  // would hold more than the limit; a refused frame is not counted, nor is one above the limit
  // for one frame, which that limit refuses.
  void Add(int frame, std::int64_t w, std::int64_t h);

private:
  std::int64_t frameLimit_;
  std::int64_t limit_;
  std::int64_t total_ = 0;
};

// The usage lines of the two options, shared by every command's help.
extern const char* const LimitsUsage;

// A whole number with an optional suffix K, M, G or T (powers of 1024, "KiB" and "KB" alike).
bool ParseSize(const std::string& text, std::int64_t& out);

// A refusal by a limit, with the option that raises that limit.
std::string WithLimitHint(const std::string& message);

} // namespace gifcodec_tool
