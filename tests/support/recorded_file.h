#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hv::test {

// A stand-in executable that records how it was called: an executable shell script at `path`
// that writes each argument on a line of its own to `record`. It writes a temporary name and
// renames it into place (with /bin/mv: the tests narrow PATH), so a reader sees the whole record or none of it.
void writeArgumentRecorder(const QString &path, const QString &record);

// Waits until `path` exists and returns what it holds, read anew; nullopt when it did not appear
// within `ms`. For a file another process writes whole under a temporary name and renames.
[[nodiscard]] std::optional<QByteArray> awaitFile(const QString &path, int ms = 10000);

} // namespace hv::test
