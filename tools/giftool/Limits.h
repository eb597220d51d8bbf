#pragma once
// How much a file may make giftool decode and hold: the pixels of one frame and the memory of
// one file's pictures. The defaults keep a few hostile bytes from taking more than about 1 GiB
// or running for minutes; --max-pixels and --max-memory raise or lower them.

#include <cstdint>
#include <string>
#include <vector>

namespace GifCodec {
class TGIFImage;
}

namespace giftool {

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
};

// The usage lines of the two options, shared by every command's help.
extern const char* const LimitsUsage;

// A whole number with an optional suffix K, M, G or T (powers of 1024, "KiB" and "KB" alike).
bool ParseSize(const std::string& text, std::int64_t& out);

// A refusal by a limit, with the option that raises that limit.
std::string WithLimitHint(const std::string& message);

} // namespace giftool
