/*
 * Carries text from an ostream to a file with every write checked. PendingFile's stream fills a
 * CheckedStreamBuf, whose Drain hands full buffers to WriteAll, and the first error stops
 * everything after it. For a regular or new file the bytes go to a temporary neighbour, which
 * Finish flushes, syncs and closes and Commit renames over the target. Commit calls Finish itself,
 * and nothing may be written to the stream once Finish has run.
 */
#include "core/formats/FileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kardelo {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// Writes every byte to `fd`; the errno of the first failure, or 0.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the loop goes on with the rest; a call interrupted
    // by a signal is simply repeated.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero return sets no errno, and trying again could loop forever, so it is reported as an
    // I/O error.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The file a write to `path` lands in: where a symbolic link points, or
// the path itself.
std::string Destination(const std::string& path) {
  // Renaming onto a symbolic link would replace the link itself, so it is resolved first.
  // weakly_canonical also accepts a link whose target does not exist yet.
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

}  // namespace

CheckedStreamBuf::CheckedStreamBuf(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

CheckedStreamBuf::CheckedStreamBuf(std::streambuf* target) : target_(target), buffer_(new char[kBufferSize]) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

std::string CheckedStreamBuf::Reason() const { return error_ != 0 ? std::strerror(error_) : "the output failed"; }

// Keeps the first failure only. With the put area gone, each later character has to pass through
// overflow or xsputn, which refuse it.
void CheckedStreamBuf::Fail(int error) {
  if (failed_) return;
  failed_ = true;
  error_ = error;
  setp(nullptr, nullptr);
}

bool CheckedStreamBuf::Drain() {
  if (failed_) return false;
  const std::string_view bytes(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  if (!bytes.empty()) {
    if (target_) {
      // A target buffer need not set errno when it fails; clearing it first keeps an older,
      // unrelated error from being reported as the reason.
      errno = 0;
      const std::streamsize taken = target_->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (taken != static_cast<std::streamsize>(bytes.size())) {
        Fail(errno);
        return false;
      }
    } else if (const int error = WriteAll(fd_, bytes); error != 0) {
      Fail(error);
      return false;
    }
  }
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return true;
}

CheckedStreamBuf::int_type CheckedStreamBuf::overflow(int_type ch) {
  if (!Drain()) return traits_type::eof();
  // An eof argument asks only for a flush, and not_eof answers with a value that does not read as
  // failure.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

// Copies in pieces that fit the buffer. From an empty buffer, 150,000 bytes go as 65,536, a drain,
// 65,536, a drain, and 18,928 that stay buffered. A count short of the request makes the ostream
// go bad.
std::streamsize CheckedStreamBuf::xsputn(const char* data, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    if (failed_) return done;
    if (pptr() == epptr() && !Drain()) return done;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize step = std::min(room, count - done);
    std::memcpy(pptr(), data + done, static_cast<std::size_t>(step));
    pbump(static_cast<int>(step));
    done += step;
  }
  return done;
}

int CheckedStreamBuf::sync() {
  if (!Drain()) return -1;
  // Drain only moved the bytes into the target's own buffer, so that is flushed too. A descriptor
  // has no such second buffer.
  if (target_) {
    errno = 0;
    if (target_->pubsync() != 0) {
      Fail(errno);
      return -1;
    }
  }
  return 0;
}

PendingFile::PendingFile(std::string path) : path_(std::move(path)), stream_(nullptr) {
  target_ = Destination(path_);
  struct stat info {};
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    problem_ = "cannot write \"" + path_ + "\": it is a folder";
  } else if (exists && !S_ISREG(info.st_mode)) {
    // A device or pipe is opened in place, without creating or truncating it. temporary_ stays
    // empty, which tells Finish and Commit that there is nothing to sync or rename.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) problem_ = Failure(errno);
  } else {
    // The file keeps the permissions it had, and a new one gets those a
    // new file would (mkstemp makes it 0600).
    if (exists) {
      mode_ = info.st_mode & 07777;
    } else {
      // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives a
      // new file mode 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode_ = 0666 & ~mask;
    }
    const std::filesystem::path place(target_);
    // The temporary must be in the target's folder, since rename does not work across file
    // systems. For out/table.csv the pattern is out/.table.csv.XXXXXX, and mkstemp writes the real
    // name over the X's in temporary_.
    temporary_ = (place.parent_path().empty() ? std::filesystem::path(".") : place.parent_path()).string() + "/." +
                 place.filename().string() + ".XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
      problem_ = Failure(errno);
      temporary_.clear();
    }
  }
  if (fd_ >= 0) {
    buffer_ = std::make_unique<CheckedStreamBuf>(fd_);
    stream_.rdbuf(buffer_.get());
  } else {
    stream_.setstate(std::ios::badbit);
  }
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

std::string PendingFile::Failure(int error) const {
  return "cannot write \"" + path_ + "\": " + (error != 0 ? std::strerror(error) : "the output failed");
}

Status PendingFile::Finish() {
  if (!problem_.empty()) return Status::Failure(problem_);
  if (finished_) return Status::Done();
  // pubsync has to come first: it pushes out the last buffered bytes, and only then do the failure
  // flags cover the whole text.
  const bool bad = buffer_->pubsync() != 0 || buffer_->Failed() || !stream_;
  int error = bad ? (buffer_->Error() != 0 ? buffer_->Error() : EIO) : 0;
  // Syncing before the rename keeps the target's name from pointing at data that has not reached
  // the disk.
  if (error == 0 && !temporary_.empty() && ::fsync(fd_) != 0) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  // Marks the descriptor closed even after an error, so the destructor does not close it a second
  // time.
  fd_ = -1;
  if (error == 0 && !temporary_.empty()) ::chmod(temporary_.c_str(), static_cast<mode_t>(mode_));
  if (error != 0) {
    // Storing the message makes later calls return the same failure without touching the closed
    // file.
    problem_ = Failure(error);
    return Status::Failure(problem_);
  }
  finished_ = true;
  return Status::Done();
}

Status PendingFile::Commit() {
  if (Status finished = Finish(); !finished) return finished;
  if (committed_ || temporary_.empty()) {
    committed_ = true;
    return Status::Done();
  }
  // rename swaps the new file in as one step. If it fails, committed_ stays false and the
  // destructor removes the temporary.
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Status::Failure(Failure(errno));
  committed_ = true;
  return Status::Done();
}

Status WriteFileWhole(const std::string& path, std::string_view bytes) {
  PendingFile file(path);
  // The write's result is not tested here because Commit reports a failed open or write.
  file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.Commit();
}

}  // namespace kardelo
