#pragma once
// Output as a careful tool writes it. A regular file appears whole or not at all: the bytes go
// to a temporary file beside it, which is renamed over it once everything is written, with the
// file's mode (and, where allowed, its owner) kept. A symbolic link is followed and its target
// replaced that way, so the link stays. A FIFO, a device or anything else that is not a regular
// file is written to directly and never replaced. "-" is standard output.

#include <span>
#include <string>

namespace gifcodec_tool {

// How an output is named in messages: "standard output" for "-".
std::string OutputName(const std::string& path);

// Throws std::runtime_error with the system's reason when the output cannot be written.
void WriteOutput(const std::string& path, std::span<const unsigned char> bytes);

} // namespace gifcodec_tool
