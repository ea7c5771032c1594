#include "draw/FileWriting.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace kardelo {
namespace {

QString Failure(const QString& what, const QString& path, const QString& reason) {
  return QStringLiteral("Cannot write %1 to \"%2\": %3.").arg(what, path, reason.isEmpty() ? QStringLiteral("the output failed") : reason);
}

// What a writer writes to, passed on to the file unbuffered: a write the
// system takes only in part (a full disk, a file size limit) fails at once
// and keeps the system's reason. A file device alone would report such a
// short write as success to writers that do not count (an SVG or PDF
// writer), and its own buffer would hide the failure until a flush.
class CheckedDevice : public QIODevice {
 public:
  explicit CheckedDevice(QFileDevice& target) : target_(target) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool Failed() const { return failed_; }
  QString Reason() const {
    if (error_number_ != 0) return QString::fromLocal8Bit(std::strerror(error_number_));
    return target_.error() != QFileDevice::NoError ? target_.errorString() : QString();
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (failed_) return -1;
    errno = 0;
    const qint64 written = target_.write(data, size);
    if (written != size) {
      failed_ = true;
      error_number_ = errno;
      return -1;
    }
    return written;
  }

 private:
  QFileDevice& target_;
  bool failed_ = false;
  int error_number_ = 0;
};

// Runs the writer on `file` (open, unbuffered); false with the reason when
// it failed or the file did not take every byte.
bool WriteChecked(QFileDevice& file, const std::function<bool(QIODevice& device)>& write, QString& reason) {
  CheckedDevice checked(file);
  const bool written = write(checked);
  if (written && !checked.Failed() && file.error() == QFileDevice::NoError) return true;
  reason = checked.Reason();
  return false;
}

}  // namespace

QString WriteWholeFile(const QString& path, const QString& what, const std::function<bool(QIODevice& device)>& write) {
  const QFileInfo info(path);
  if (info.exists() && info.isDir()) return Failure(what, path, QStringLiteral("it is a folder"));
  QString reason;
  if (info.exists() && !info.isFile()) {
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Failure(what, path, device.errorString());
    if (!WriteChecked(device, write, reason)) return Failure(what, path, reason);
    device.close();
    return device.error() == QFileDevice::NoError ? QString() : Failure(what, path, device.errorString());
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Failure(what, path, file.errorString());
  // Every byte is taken by the system, and checked, before the temporary
  // file may replace the old one: QSaveFile::commit would rename a short
  // file when its own flush fails.
  if (!WriteChecked(file, write, reason)) {
    file.cancelWriting();
    return Failure(what, path, reason);
  }
  if (!file.commit()) return Failure(what, path, file.errorString());
  return {};
}

}  // namespace kardelo
