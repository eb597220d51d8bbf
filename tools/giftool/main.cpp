// giftool: describe and convert GIF files with the codec of the viewer.

#include <exception>
#include <iostream>
#include <string>

#include "Commands.h"

namespace giftool {

// Prints and nothing more; the command that calls it chooses the exit status, as DecodeCommand
// does by returning 1 afterwards.
void ReportError(const std::string& file, const std::string& message) {
  std::cerr << "giftool: " << file << ": " << message << "\n";
}

// Hands back 2 so that a command can return the call directly. The usage text follows on a new
// line and must bring its own line ends.
int UsageError(const std::string& message, const char* usage) {
  std::cerr << "giftool: " << message << "\n" << usage;
  return 2;
}

} // namespace giftool

namespace {

constexpr const char* Usage =
    "usage: giftool COMMAND [ARGS]\n"
    "commands:\n"
    "  info [--json] FILE...               describe GIF files frame by frame\n"
    "  decode FILE -o OUT.bmp|OUT.png [--frame N] [--format F]\n"
    "                                      write one frame as BMP or PNG\n"
    "  encode IN... -o OUT.gif [--method M] [--delay MS] [--loop [N]]\n"
    "                                      make a GIF from BMP or PNG pictures\n"
    "  copy IN.gif -o OUT.gif              read and write again\n"
    "  gray IN.gif -o OUT.gif              turn every frame grey\n"
    "options of every command:\n"
    "  --max-pixels N                      refuse a frame or picture of more than N pixels,\n"
    "                                      and a file of more than 16 N (default 128M)\n"
    "  --max-memory SIZE                   refuse what needs more than SIZE bytes at once\n"
    "                                      (default 1G)\n"
    "Input and output files may be - for standard input and output.\n"
    "Run giftool COMMAND --help for details; giftool --version for the version.\n";

} // namespace

// Exit status is the command's own result, 2 for a missing or unknown command and 1 for an
// exception that a command did not catch.
int main(int argc, char** argv) {
  // Guards the two lines after it: without a command argv[1] is null, and a string cannot be made
  // from that.
  if (argc < 2) {
    std::cerr << Usage;
    return 2;
  }
  const std::string command = argv[1];
  // Commands see only what follows their name: "giftool copy a.gif -o b.gif" passes a.gif, -o and
  // b.gif.
  const giftool::Args args(argv + 2, argv + argc);
  try {
    if (command == "info") return giftool::InfoCommand(args);
    if (command == "decode") return giftool::DecodeCommand(args);
    if (command == "encode") return giftool::EncodeCommand(args);
    if (command == "copy") return giftool::CopyCommand(args);
    if (command == "gray") return giftool::GrayCommand(args);
    if (command == "--version") {
      std::cout << "giftool " << VELMORA_VERSION << "\n";
      return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << Usage;
      return 0;
    }
  } catch (const std::exception& e) {
    // DecodeCommand catches its own reading and writing errors and names the file; what arrives
    // here has no file name to show.
    std::cerr << "giftool: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "giftool: unknown command " << command << "\n" << Usage;
  return 2;
}
