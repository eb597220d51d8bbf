#pragma once
// The file names decode and explode write a frame number into: %d, or %0Nd for N digits at
// least (N from 1 to 9), once, and %% for a %; nothing else of printf's is taken.

#include <optional>
#include <string>

namespace gifcodec_tool {

struct FramePattern {
  std::string before, after; // %% already turned into %
  int width = 0;             // digits at least, 0 padded
};

// Why a name is no pattern: it has no field, a field of another form, or more than one.
enum class PatternFault { noField, badField, fields };

// The pattern of the name; nullopt for any other, with Fault and Fields (the fields counted)
// set when given.
std::optional<FramePattern> ParseFramePattern(const std::string& pattern, PatternFault* fault = nullptr,
                                              int* fields = nullptr);
std::string FrameFileName(const FramePattern& pattern, int frame);

} // namespace gifcodec_tool
