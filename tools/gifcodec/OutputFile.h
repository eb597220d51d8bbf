#pragma once
// Output files appear whole or not at all: bytes go to a temporary file beside the target,
// which is renamed over it only when everything was written.

#include <span>
#include <string>

namespace gifcodec_tool {

// Throws std::runtime_error with the system's reason when the file cannot be written.
void WriteFileAtomically(const std::string& path, std::span<const unsigned char> bytes);

} // namespace gifcodec_tool
