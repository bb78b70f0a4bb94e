// The architect model a parked request waits for.

#include "agent/project_architect.h"
#include "library/model_library.h"
#include "state/store.h"

using namespace Qt::StringLiterals;

namespace hv {

bool Store::needsArchitectDownload() const
{
    return _architectOffer && !_library.isInstalled(*_architectOffer);
}

QString Store::architectDownloadLabel() const
{
    if (!_architectOffer) {
        return u"Скачать архитектора"_s;
    }
    return u"Скачать "_s + _architectOffer->shortName + u" (~"_s
           + ProjectArchitect::gigabytes(_architectOffer->sizeBytes) + u" ГБ)"_s;
}

QCoro::Task<void> Store::downloadArchitect()
{
    if (!_architectOffer || _library.isBusy(_architectOffer->id) || _disposed) {
        co_return;
    }
    const ModelOffer offer = *_architectOffer;
    ModelLibrary &library = _library;
    _modelsOpen = true;
    _notify();
    auto downloading = library.startDownload(offer);
    co_await std::move(downloading);
}

QCoro::Task<void> Store::_resumeArchitect(QString request)
{
    co_await _answer(std::move(request), false);
}

} // namespace hv
