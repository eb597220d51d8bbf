#pragma once
// --threads N: how many threads decode a file's frames at once, for the commands that decode
// them (info, decode, explode, optimize). The output does not depend on it.

#include <string>
#include <vector>

namespace gifcodec_tool {

// The usage lines of the option.
extern const char* const ThreadsUsage;

// Takes "--threads N" at args[i], moving i onto the value. Returns false when args[i] is not
// that option; sets error when the value is missing or bad. N: 1 to 256, or 0 for as many as
// the machine has cores (the default).
bool ParseThreads(const std::vector<std::string>& args, std::size_t& i, int& threads, std::string& error);
// The codec's process-wide setting.
void ApplyThreads(int threads);

} // namespace gifcodec_tool
