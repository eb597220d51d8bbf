#pragma once
// Inputs as a careful tool reads them: "-" is standard input, and whatever is named is read
// whole into memory first, so that pipes, FIFOs and /dev/stdin work as files do, and writing
// over the input afterwards is safe.

#include <cstdint>
#include <string>
#include <vector>

namespace gifcodec_tool {

// How an input is named in messages: "standard input" for "-".
std::string InputName(const std::string& path);

// All the bytes of path. A folder fails with "is a directory" before anything is read; more
// than maxBytes fails before more is kept; a file that cannot be read fails with the system's
// reason. Throws std::runtime_error.
std::vector<std::uint8_t> ReadInput(const std::string& path, std::int64_t maxBytes);

} // namespace gifcodec_tool
