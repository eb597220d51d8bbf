/*
 * Parses the two limit options, hands their values to the decoder, and keeps count of the pixels
 * in one file. Parse reads a value through ParseSize; Apply then sets the limits of one image, and
 * ApplyToProcess the raster limit shared by the whole process. PixelTally adds up frames against
 * the file's total, and WithLimitHint names the option behind a refusal.
 */
#include "Limits.h"

#include <algorithm>
#include <cctype>

#include "gif/GifCodec.h"
#include "platform/Exceptions.h"

namespace gifcodec_tool {

const char* const LimitsUsage =
    "  --max-pixels N      refuse a frame or picture of more than N pixels, and a file whose\n"
    "                      frames hold more than 16 N together (default 128M)\n"
    "  --max-memory SIZE   refuse what needs more than SIZE bytes at once (default 1G)\n";

bool ParseSize(const std::string& text, std::int64_t& out) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // Eighteen digits stay below INT64_MAX, so stoll cannot overflow. A sign is no digit and is
  // refused here; zero passes.
  if (digits == 0 || digits > 18) return false;
  std::int64_t value = std::stoll(text.substr(0, digits));
  std::string suffix = text.substr(digits);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  int shift = 0;
  if (!suffix.empty()) {
    const std::string units = "KMGT";
    const std::size_t unit = units.find(suffix[0]);
    const std::string rest = suffix.substr(1);
    // A suffix has to start with a unit, so "512B" is refused while "512MB" and "512mib" pass.
    if (unit == std::string::npos || !(rest.empty() || rest == "B" || rest == "IB")) return false;
    // M is at index 1, which gives a shift of 20: "512M" is 512 << 20, or 536870912.
    shift = 10 * static_cast<int>(unit + 1);
  }
  // Compared before shifting, since the shifted value could overflow; with T the largest number
  // accepted is 8388607.
  if (value > (INT64_MAX >> shift)) return false;
  out = value << shift;
  return true;
}

bool Limits::Parse(const std::vector<std::string>& args, std::size_t& i, std::string& error) {
  const std::string& option = args[i];
  if (option != "--max-pixels" && option != "--max-memory") return false;
  std::int64_t value = 0;
  if (i + 1 >= args.size() || !ParseSize(args[i + 1], value)) {
    error = option + " needs a number, such as 100000000 or 512M";
    // True means the option was recognised, even with a bad value; the caller has to look at error
    // to tell the two apart.
    return true;
  }
  ++i;
  (option == "--max-pixels" ? maxPixels : maxMemory) = value;
  return true;
}

void Limits::Apply(GifCodec::TGIFImage& image) const {
  image.SetFramePixelLimit(maxPixels);
  image.SetMemoryBudget(maxMemory);
}

void Limits::ApplyToProcess() const { Platform::SetRasterLimit(std::min<std::int64_t>(maxMemory, Platform::MaxImageBytes)); }

void PixelTally::Add(int frame, std::int64_t w, std::int64_t h) {
  const std::int64_t pixels = w * h;
  if (pixels > frameLimit_) return;
  // Subtracting from the limit avoids overflowing a sum. total_ never passes limit_, so the
  // difference is not negative.
  if (pixels > limit_ - total_)
    throw Platform::EImageTooLarge("Frame " + std::to_string(frame) + " (" + std::to_string(w) + " x " +
                                   std::to_string(h) + ") would take this file's frames to " +
                                   std::to_string(total_ + pixels) + " pixels, above the limit of " +
                                   std::to_string(limit_) + " for one file (16 times --max-pixels)");
  total_ += pixels;
}

std::string WithLimitHint(const std::string& message) {
  // Matches the wording of the exception texts, so a change to that wording drops the hint.
  if (message.find("pixels for one frame") != std::string::npos) return message + " (see --max-pixels)";
  if (message.find("memory budget") != std::string::npos || message.find("bytes of pixels exceed the limit") != std::string::npos)
    return message + " (see --max-memory)";
  return message;
}

} // namespace gifcodec_tool
