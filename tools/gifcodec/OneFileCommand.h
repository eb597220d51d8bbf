#pragma once
// The command line of a command that reads one GIF and writes what it makes to -o: "--",
// "--help", "-o", the limits, --threads, and the command's own flags.

#include <functional>
#include <string>

#include "Commands.h"
#include "Limits.h"

namespace gifcodec_tool {

struct OneFileLine {
  std::string input, output;
  Limits limits;
  int threads = 0;
};

// Fills Line from Args. Own is asked about every other option and says whether it took it.
// Returns -1 when the command goes on; otherwise the exit status: 0 after --help, 2 after a
// usage error, said as "<command>: ..." with Help. OutputValue names what -o takes in its
// message ("a file"), OutputHint the form the missing -o is shown in ("OUT.gif").
int ParseOneFileLine(const Args& args, const std::string& command, const char* help, const std::string& outputValue,
                     const std::string& outputHint, const std::function<bool(const std::string&)>& own,
                     OneFileLine& line);

} // namespace gifcodec_tool
