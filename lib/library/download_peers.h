#pragma once

#include "library/download_run.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace hv {

struct ModelOffer;

// What the model downloads use besides the hub. Empty members take the product's peers: the
// Kovrin engine's own installer and cancel; without `ensureVedorud` the Vedorud engine is
// installed when a model first needs it.
struct DownloadPeers
{
    using KovrinInstall = std::function<QCoro::Task<void>(ModelOffer,
                                                          std::function<bool()> stillWanted,
                                                          std::function<void(qint64, qint64)>)>;
    KovrinInstall installKovrin{};
    std::function<void(const QString &offerId)> cancelKovrin{};
    std::function<QCoro::Task<void>()> ensureVedorud{};
    DownloadPace pace{};
};

} // namespace hv
