/*
 * Reads a named input whole into memory, with a byte limit that holds whether or not the input
 * tells its size. ReadInput opens the path, or takes descriptor 0 for "-", asks fstat what it is,
 * then reads in 64 KiB pieces until the end. Failures leave as std::runtime_error without the
 * path, so a caller adds the name InputName gives.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gifcodec_tool {

namespace {

std::runtime_error SystemError() { return std::runtime_error(std::strerror(errno)); }

std::runtime_error TooLarge(std::int64_t maxBytes) {
  return std::runtime_error("larger than " + std::to_string(maxBytes) + " bytes (see --max-memory)");
}

// Closes what was opened, and leaves standard input open.
struct Descriptor {
  int fd;
  bool owned;
  ~Descriptor() {
    if (owned && fd >= 0) ::close(fd);
  }
};

} // namespace

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::vector<std::uint8_t> ReadInput(const std::string& path, std::int64_t maxBytes) {
  const Descriptor in{path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY), path != "-"};
  if (in.fd < 0) throw SystemError();
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) throw SystemError();
  if (S_ISDIR(info.st_mode)) throw std::runtime_error("is a directory");

  std::vector<std::uint8_t> bytes;
  // A regular file says its size; a pipe, a FIFO or a device is read until it ends.
  if (S_ISREG(info.st_mode)) {
    if (info.st_size > maxBytes) throw TooLarge(maxBytes);
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The exception copies errno's text before unwinding runs the Descriptor's close, which
      // could change errno.
      throw SystemError();
    }
    if (n == 0) break;
    // Checked again for regular files too, since one can grow after fstat; nothing of the piece
    // that crosses the limit is kept.
    if (static_cast<std::int64_t>(bytes.size()) + n > maxBytes) throw TooLarge(maxBytes);
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

} // namespace gifcodec_tool
