// gifcodec: describe and convert GIF files with the codec of the viewer.

#include <exception>
#include <iostream>
#include <string>

#include "Commands.h"
#include "Messages.h"

namespace gifcodec_tool {

// Only prints: the caller still has to return its own exit status. The text passes through
// InEnglish first, which UsageError does not do with its message.
void ReportError(const std::string& file, const std::string& message) {
  std::cerr << "gifcodec: " << file << ": " << InEnglish(message) << "\n";
}

// Returns the exit status for a wrong command line, so a command can end with "return
// UsageError(...)". Status 2 keeps such mistakes apart from the 1 that main returns for an
// exception.
int UsageError(const std::string& message, const char* usage) {
  std::cerr << "gifcodec: " << message << "\n" << usage;
  return 2;
}

} // namespace gifcodec_tool

namespace {

// One literal made of adjacent pieces, so each line needs its own \n. Options and defaults are
// plain text here: nothing ties them to the code that parses them, and a change there must be
// repeated by hand.
constexpr const char* Usage =
    "usage: gifcodec COMMAND [ARGS]\n"
    "commands:\n"
    "  info [--json] [--frames LIST] [--threads N] FILE...\n"
    "                                      describe GIF files frame by frame\n"
    "  decode FILE -o OUT.bmp|OUT.png [--frame N] [--frames LIST] [--format F] [--coalesce]\n"
    "         [--threads N]\n"
    "                                      write frames, or the screens after them, as BMP or PNG\n"
    "  explode IN.gif -o PATTERN [--coalesce] [--threads N]\n"
    "                                      write every frame, or every screen, as a picture\n"
    "  encode [--delay MS] IN... -o OUT.gif [--method M] [--colors N] [--dither D] [--loop [N]]\n"
    "                                      make a GIF from BMP, PNG or GIF pictures\n"
    "  copy IN.gif -o OUT.gif              read and write again\n"
    "  gray IN.gif -o OUT.gif              turn every frame grey\n"
    "  optimize IN.gif -o OUT.gif [-O1|-O2|-O3] [--no-verify] [--threads N]\n"
    "                                      write an animation again in fewer bytes\n"
    "options of every command:\n"
    "  --max-pixels N                      refuse a frame or picture of more than N pixels,\n"
    "                                      and a file of more than 16 N (default 128M)\n"
    "  --max-memory SIZE                   refuse what needs more than SIZE bytes at once\n"
    "                                      (default 1G)\n"
    "Input and output files may be - for standard input and output.\n"
    "examples:\n"
    "    gifcodec info --json anim.gif                  one JSON object per file, a line each\n"
    "    gifcodec decode anim.gif --frame 2 -o f2.png   extract a frame\n"
    "    gifcodec decode anim.gif --frames 0- -o f%03d.png\n"
    "                                                   every frame, f000.png, f001.png, ...\n"
    "    gifcodec encode --delay 2000 title.png --delay 500 a.png b.png -o talk.gif --loop\n"
    "                                                   an animation with delays, looping\n"
    "    gifcodec encode photo.png -o photo.gif --colors 64 --dither floyd-steinberg\n"
    "    gifcodec explode --coalesce anim.gif -o screen-%03d.png\n"
    "                                                   every screen as it shows\n"
    "    gifcodec optimize anim.gif -o small.gif -O3    the same frames in fewer bytes\n"
    "    gifcodec gray photo.gif -o grey.gif\n"
    "Run gifcodec COMMAND --help for details; gifcodec --version for the version.\n";

} // namespace

// The command's return value becomes the exit status unchanged. Names are compared exactly, so
// "Info" is an unknown command.
int main(int argc, char** argv) {
  // Must come before argv[1] is made into a string and before args is built: with argc 1 the range
  // from argv + 2 to argv + 1 would run backwards.
  if (argc < 2) {
    std::cerr << Usage;
    return 2;
  }
  const std::string command = argv[1];
  // The program and command names are left out: "gifcodec info a.gif" has argc 3 and gives the
  // single argument a.gif. With argc 2 the range is empty.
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
    // Last stop for what a command lets escape; without it the program would terminate instead of
    // returning 1. No file is named, because main does not know which one was in hand.
    std::cerr << "gifcodec: " << gifcodec_tool::InEnglish(e.what()) << "\n";
    return 1;
  }
  // Reached only when no name matched, since each branch above returns. The usage goes to standard
  // error here but to standard output when help was asked for.
  std::cerr << "gifcodec: unknown command " << command << "\n" << Usage;
  return 2;
}
