#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gifcodec_tool {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " " + OutputName(path) + ": " + std::strerror(err));
}

// 0, or the error that stopped the writing.
int WriteAll(int fd, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What path names once its symbolic links are followed: the name to write or replace. A link
// to nothing names the file it would create.
std::string FollowLinks(std::string path) {
  for (int depth = 0;; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (depth == 40) Fail("cannot write", path, ELOOP);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) Fail("cannot write", path, errno);
    const std::string to(target, static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : Folder(path) + "/" + to;
  }
}

void WriteInPlace(const std::string& path, std::span<const unsigned char> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail("cannot open", path, errno);
  if (const int err = WriteAll(fd, bytes)) {
    ::close(fd);
    Fail("cannot write", path, err);
  }
  if (::close(fd) != 0) Fail("cannot write", path, errno);
}

// The temporary file beside target, renamed over it. Existing tells the mode and owner to keep.
void Replace(const std::string& target, const struct stat* existing, std::span<const unsigned char> bytes,
             const std::string& shown) {
  std::string tmp = target + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) Fail("cannot create a file beside", shown, errno);
  const auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    Fail(what, shown, err);
  };
  if (const int err = WriteAll(fd, bytes)) fail("cannot write", err);
  // mkstemp makes the file private. A new file gets the usual mode; one that is replaced keeps
  // its own (less set-user and set-group, which a picture has no business with) and, when this
  // process may give it, its owner.
  mode_t mode = 0;
  if (existing) {
    mode = existing->st_mode & 01777;
    if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
      // Not ours to give: the file becomes ours, as any rewrite by its other users makes it.
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("cannot write", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail("cannot write", shown, err);
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail("cannot write", shown, err);
  }
}

} // namespace

std::string OutputName(const std::string& path) { return path == "-" ? "standard output" : path; }

void WriteOutput(const std::string& path, std::span<const unsigned char> bytes) {
  if (path == "-") {
    if (const int err = WriteAll(STDOUT_FILENO, bytes)) Fail("cannot write", path, err);
    return;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) Fail("cannot write", path, errno);
    // Nothing there yet, or a link to nothing: the file is made where the links lead.
    Replace(FollowLinks(path), nullptr, bytes, path);
    return;
  }
  if (S_ISDIR(info.st_mode)) Fail("cannot write", path, EISDIR);
  // Opened through the name, so that the system follows the links, /proc's included.
  if (!S_ISREG(info.st_mode)) {
    WriteInPlace(path, bytes);
    return;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) Fail("cannot write", path, errno);
  const std::string target = real;
  std::free(real);
  Replace(target, &info, bytes, path);
}

} // namespace gifcodec_tool
