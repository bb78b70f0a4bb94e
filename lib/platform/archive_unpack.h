#pragma once

#include "core/result.h"
#include "platform/process_run.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace hv {

// Unpacks a gzip-compressed tar archive into `folder` with the system's tar, after checking its
// listing: every member must stay inside the folder (no absolute names, no "..", no member
// below a link), links must point inside it, and only files, folders and links are allowed.
// Nothing is unpacked from an archive that fails the check. Each tar run is watched by `watch`;
// the unpacking names the members as it goes, so that its silence watch sees it work.
[[nodiscard]] QCoro::Task<Result<void>> unpackTarGz(QString archive,
                                                    QString folder,
                                                    std::chrono::milliseconds limit,
                                                    ProcessWatch watch = {});

// The check alone, over the outputs of `tar -tzf` (names) and `tar -tvzf` (long listing), line
// for line; the error names the first member that fails.
[[nodiscard]] Result<void> checkTarListing(const QStringList &names, const QStringList &longLines);

} // namespace hv
