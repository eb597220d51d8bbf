#pragma once
// A scratch folder per test, and gifcodec run as its users run it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velmora-tools-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Path(name);
  }

  static std::vector<std::uint8_t> Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string Slurp(const std::filesystem::path& p) {
    const std::vector<std::uint8_t> b = Read(p);
    return {b.begin(), b.end()};
  }

  ToolRun RunGifcodec(const std::string& args) { return Capture(std::string(GIFCODEC_PATH) + " " + args); }

  // A shell script run with $GIFCODEC naming the tool, for pipes and redirections.
  ToolRun Shell(const std::string& script) {
    {
      std::ofstream(dir_ / "script.sh") << "set -e\n" << script << "\n";
    }
    return Capture("GIFCODEC='" + std::string(GIFCODEC_PATH) + "' sh " + Path("script.sh"));
  }

  std::filesystem::path dir_;

private:
  // Runs a shell command line with its output and errors kept in files of the scratch folder.
  ToolRun Capture(const std::string& command) {
    const std::string out = Path("stdout"), err = Path("stderr");
    const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
};

} // namespace test
