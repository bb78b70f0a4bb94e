#pragma once

// The supervisor's and the installers' use of the HTTP transfer: health probes of a local
// engine and downloads of engine archives.

#include "runtime/engine_installer.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace hv {

// The status and body (at most `maxBody` bytes) of one GET, or nothing when it failed or
// `limit` passed. Never throws.
struct ProbeAnswer
{
    int status = 0;
    QByteArray body;
};
[[nodiscard]] QCoro::Task<std::optional<ProbeAnswer>> probeGet(QUrl url,
                                                               std::chrono::milliseconds limit,
                                                               qint64 maxBody = 64 * 1024);

// Downloads with the HTTP transfer: GET, redirects to other HTTPS servers allowed, proxies from
// the environment, the body streamed into the target file.
class TransferDownloader final : public EngineDownloader
{
public:
    QCoro::Task<int> download(QUrl url,
                              QString target,
                              std::chrono::milliseconds inactivity) override;
};

} // namespace hv
