#pragma once
// Writing files without Qt, the batch command's own: each file is written
// as it is produced, never built whole in memory first, every write is
// checked, and a file is replaced only when every byte of the new one was
// taken.
//
// A symbolic link is written through: the file it points to is replaced
// (as the report and the graph are written by Qt), and the link stays.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/Outcome.h"

namespace kardelo {

// A stream buffer that sends what is written to a file descriptor, or on
// to another stream buffer, and keeps the system's reason for the first
// write that could not be completed (errno, taken at once). After a
// failure it takes nothing more, so the stream writing to it goes bad.
class CheckedStreamBuf : public std::streambuf {
 public:
  explicit CheckedStreamBuf(int fd);
  explicit CheckedStreamBuf(std::streambuf* target);
  CheckedStreamBuf(const CheckedStreamBuf&) = delete;
  CheckedStreamBuf& operator=(const CheckedStreamBuf&) = delete;

  bool Failed() const { return failed_; }
  // The errno of the first failed write; 0 when it failed without one.
  int Error() const { return error_; }
  // Why the writing failed, in words ("No space left on device").
  std::string Reason() const;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool Drain();
  void Fail(int error);

  int fd_ = -1;
  std::streambuf* target_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool failed_ = false;
  int error_ = 0;
};

// A file being written: to a temporary file beside its place (taken over
// by Commit), or, when the place holds something other than a regular
// file (a device, a pipe), straight to it.
class PendingFile {
 public:
  explicit PendingFile(std::string path);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where the text goes; a bad stream when the file could not be opened.
  std::ostream& Stream() { return stream_; }
  // Flushes what was written to the disk and closes the file; a failure
  // says what went wrong with the system's reason:
  // "cannot write \"out/table.csv\": No space left on device".
  Status Finish();
  // Puts the finished file in its place; a failure says what went wrong.
  Status Commit();
  const std::string& Path() const { return path_; }

 private:
  std::string Failure(int error) const;

  std::string path_;       // as given, for messages
  std::string target_;     // the file replaced: the path, or where its link points
  std::string temporary_;  // empty when written straight
  std::string problem_;    // why it could not be opened
  int fd_ = -1;
  unsigned mode_ = 0;
  bool finished_ = false;
  bool committed_ = false;
  std::unique_ptr<CheckedStreamBuf> buffer_;
  std::ostream stream_;
};

// Writes `bytes` to `path` through a PendingFile: a full disk leaves an
// earlier file as it was. A failure says what went wrong.
Status WriteFileWhole(const std::string& path, std::string_view bytes);

}  // namespace kardelo
