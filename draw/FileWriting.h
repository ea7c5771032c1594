#pragma once
// Writing a file whole or not at all.

#include <QIODevice>
#include <QString>
#include <functional>

namespace kardelo {

// Writes into `path` what `write` puts on the device it is given (false:
// the writer failed). A regular file, or a new one, is written to a
// temporary file beside it that replaces it only when every byte has been
// taken by the system: a full disk leaves an earlier file as it was. An
// existing file that is not regular (a device, a pipe) is written straight,
// never replaced, so that /dev/stdout pipes and /dev/null stays a device.
// Returns an empty text, or what went wrong with the system's reason, with
// `what` naming the contents: "Cannot write the report to \"path\": No
// space left on device."
QString WriteWholeFile(const QString& path, const QString& what, const std::function<bool(QIODevice& device)>& write);

}  // namespace kardelo
