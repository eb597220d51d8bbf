// gifcodec: describe and convert GIF files with the codec of the viewer.

#include <exception>
#include <iostream>
#include <string>

#include "Commands.h"

namespace gifcodec_tool {

void ReportError(const std::string& file, const std::string& message) {
  std::cerr << "gifcodec: " << file << ": " << message << "\n";
}

int UsageError(const std::string& message, const char* usage) {
  std::cerr << "gifcodec: " << message << "\n" << usage;
  return 2;
}

} // namespace gifcodec_tool

namespace {

constexpr const char* Usage =
    "usage: gifcodec COMMAND [ARGS]\n"
    "commands:\n"
    "  info [--json] FILE...               describe GIF files frame by frame\n"
    "  decode FILE -o OUT.bmp|OUT.png [--frame N] [--coalesce]\n"
    "                                      write one frame, or the screen after it, as BMP or PNG\n"
    "  explode IN.gif -o PATTERN [--coalesce]\n"
    "                                      write every frame, or every screen, as a picture\n"
    "  encode IN... -o OUT.gif [--method M] [--delay MS] [--loop [N]]\n"
    "                                      make a GIF from BMP or PNG pictures\n"
    "  copy IN.gif -o OUT.gif              read and write again\n"
    "  gray IN.gif -o OUT.gif              turn every frame grey\n"
    "  optimize IN.gif -o OUT.gif [-O1|-O2|-O3] [--no-verify]\n"
    "                                      write an animation again in fewer bytes\n"
    "Run gifcodec COMMAND --help for details; gifcodec --version for the version.\n";

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << Usage;
    return 2;
  }
  const std::string command = argv[1];
  const gifcodec_tool::Args args(argv + 2, argv + argc);
  try {
    if (command == "info") return gifcodec_tool::InfoCommand(args);
    if (command == "decode") return gifcodec_tool::DecodeCommand(args);
    if (command == "encode") return gifcodec_tool::EncodeCommand(args);
    if (command == "copy") return gifcodec_tool::CopyCommand(args);
    if (command == "gray") return gifcodec_tool::GrayCommand(args);
    if (command == "optimize") return gifcodec_tool::OptimizeCommand(args);
    if (command == "explode") return gifcodec_tool::ExplodeCommand(args);
    if (command == "--version") {
      std::cout << "gifcodec " << VELMORA_VERSION << "\n";
      return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << Usage;
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "gifcodec: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "gifcodec: unknown command " << command << "\n" << Usage;
  return 2;
}
