#pragma once
// The gifcodec commands. Each takes its own arguments (after the command name) and returns the
// exit status: 0 all went well, 1 a file or frame failed, 2 a usage error.

#include <string>
#include <vector>

namespace gifcodec_tool {

using Args = std::vector<std::string>;

int InfoCommand(const Args& args);
int DecodeCommand(const Args& args);
int EncodeCommand(const Args& args);
int CopyCommand(const Args& args);
int GrayCommand(const Args& args);
int OptimizeCommand(const Args& args);
int ExplodeCommand(const Args& args);

// "gifcodec: FILE: message" on stderr, the codec's texts in it put into English.
void ReportError(const std::string& file, const std::string& message);
// "gifcodec: message" on stderr, then the usage hint; returns 2.
int UsageError(const std::string& message, const char* usage);

} // namespace gifcodec_tool
