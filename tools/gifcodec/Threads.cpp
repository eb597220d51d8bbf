/*
 * Turns the text of a --threads option into a count and hands it to the codec. ParseThreads only
 * stores the number, so ApplyThreads has to run before decoding starts for it to count.
 */
#include "Threads.h"

#include "gif/GifCodec.h"

namespace gifcodec_tool {

const char* const ThreadsUsage =
    "  --threads N         decode frames on N threads at once, 1 to 256 (default: one a core;\n"
    "                      0 says the same); the output is the same for every N\n";

bool ParseThreads(const std::vector<std::string>& args, std::size_t& i, int& threads, std::string& error) {
  if (args[i] != "--threads") return false;
  const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
  bool digits = !value.empty() && value.size() <= 3;
  int n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') digits = false;
    else n = n * 10 + (c - '0');
  }
  if (!digits || n > GifCodec::MaxDecodeThreads) {
    error = "--threads needs a number from 1 to " + std::to_string(GifCodec::MaxDecodeThreads) + ", or 0 for one a core";
    // True here too, since the option was recognised: callers must look at error as well. i and
    // threads stay unchanged.
    return true;
  }
  ++i;
  threads = n;
  return true;
}

void ApplyThreads(int threads) { GifCodec::SetDecodeThreads(threads); }

} // namespace gifcodec_tool
