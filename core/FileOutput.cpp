/*
 * Saves a byte string under a path and reports failure as text. WriteFileWhole asks stat what the
 * path is: a folder is refused, a device or pipe is opened and fed in place, and anything else
 * goes through a temporary file that is renamed last. Both routes send their bytes through
 * WriteAll. Errors travel as errno values, 0 for success, until Failure words them.
 */
#include "core/FileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kardelo {
namespace {

std::string Failure(const std::string& path, int error_number) {
  return "cannot write \"" + path + "\": " + (error_number != 0 ? std::strerror(error_number) : "the output failed");
}

// Writes every byte to `fd`; the errno of the first failure, or 0.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal came before any byte was taken, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, a write that takes nothing would repeat forever.
    if (written == 0) return EIO;
    // A write may take only part: after 4 of 10 bytes, the last 6 go next.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::string WriteFileWhole(const std::string& path, std::string_view bytes) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    if (S_ISDIR(info.st_mode)) return "cannot write \"" + path + "\": it is a folder";
    if (!S_ISREG(info.st_mode)) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return Failure(path, errno);
      const int error_number = WriteAll(fd, bytes);
      const int closed = ::close(fd) == 0 ? 0 : errno;
      if (error_number != 0 || closed != 0) return Failure(path, error_number != 0 ? error_number : closed);
      return {};
    }
  }
  const std::filesystem::path target(path);
  // The folder is the target's own because rename cannot cross file systems. "table.csv" gives
  // "./.table.csv.XXXXXX"; mkstemp fills in the X's in place, so the string then names the real
  // file.
  std::string temporary = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()).string() + "/." +
                          target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Failure(path, errno);
  int error_number = WriteAll(fd, bytes);
  if (error_number == 0 && ::fsync(fd) != 0) error_number = errno;
  // Closed even after a failure, but the first error is the one kept.
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  // The file keeps the permissions it had, and a new one gets those a new
  // file would (mkstemp makes it 0600).
  if (error_number == 0) {
    mode_t mode = info.st_mode & 07777;
    if (!exists) {
      // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
      // 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::chmod(temporary.c_str(), mode);
  }
  if (error_number == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error_number = errno;
  if (error_number != 0) {
    ::unlink(temporary.c_str());
    return Failure(path, error_number);
  }
  return {};
}

}  // namespace kardelo
