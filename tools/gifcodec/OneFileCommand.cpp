/*
 * Walks the arguments once, filling the line and stopping at the first error or at --help. The
 * limit and thread parsers look at each argument first, then the options handled here, and the
 * command's own callback gets what is left. Input and output are checked only after the loop, so
 * their order does not matter.
 */
#include "OneFileCommand.h"

#include <iostream>

#include "Threads.h"

namespace gifcodec_tool {

int ParseOneFileLine(const Args& args, const std::string& command, const char* help, const std::string& outputValue,
                     const std::string& outputHint, const std::function<bool(const std::string&)>& own,
                     OneFileLine& line) {
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string limitError;
    if (!optionsDone && (line.limits.Parse(args, i, limitError) || ParseThreads(args, i, line.threads, limitError))) {
      // Both parsers return true for a bad value as well, so the text decides.
      if (!limitError.empty()) return UsageError(command + ": " + limitError, help);
      continue;
    }
    // A lone "-" is too short to be an option and becomes the input name.
    if (!optionsDone && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsDone = true;
      } else if (a == "--help" || a == "-h") {
        std::cout << help;
        return 0;
      } else if (a == "-o") {
        if (i + 1 >= args.size()) return UsageError(command + ": -o needs " + outputValue, help);
        line.output = args[++i];
      } else if (!own(a)) {
        return UsageError(command + ": unknown option " + a, help);
      }
      continue;
    }
    if (!line.input.empty()) return UsageError(command + ": only one input file", help);
    line.input = a;
  }
  if (line.input.empty()) return UsageError(command + ": no input file", help);
  if (line.output.empty()) return UsageError(command + ": no output file (-o " + outputHint + ")", help);
  return -1;
}

} // namespace gifcodec_tool
