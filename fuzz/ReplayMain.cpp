// Runs a fuzz target over inputs without libFuzzer, so that an ordinary build replays the seeds
// and every past finding as a test. Arguments are files or folders (every file in a folder, in
// name order); options in libFuzzer's form (-name=value) are ignored.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

bool Replay(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "cannot read %s\n", File.c_str());
    return false;
  }
  const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In), {}};
  // A finding aborts inside the call; the name says which input it was.
  std::fprintf(stderr, "%s\n", File.c_str());
  LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
  return true;
}

} // namespace

int main(int Argc, char** Argv) {
  LLVMFuzzerInitialize(&Argc, &Argv);
  std::size_t Count = 0;
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    if (Arg.starts_with("-")) continue;
    std::vector<std::filesystem::path> Files;
    std::error_code Error;
    if (std::filesystem::is_directory(Arg, Error)) {
      for (const auto& Entry : std::filesystem::directory_iterator(Arg))
        if (Entry.is_regular_file()) Files.push_back(Entry.path());
      std::sort(Files.begin(), Files.end());
    } else {
      Files.push_back(Arg);
    }
    for (const auto& File : Files) {
      if (!Replay(File)) return 1;
      ++Count;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", Count);
  return 0;
}
