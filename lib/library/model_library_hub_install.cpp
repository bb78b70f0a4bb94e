// The install of a hub hit: an offer that already holds its weights is selected; otherwise the
// hit is planned, recorded among the imported offers with its licence, and downloaded.

#include "base/app_settings.h"
#include "base/device_fit.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/hf_hub.h"
#include "library/hf_license.h"
#include "library/model_library.h"

#include <QFileInfo>
#include <QPointer>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

bool _sameFile(const ModelOffer &offer, const HubHit &hit)
{
    const QString file = lastSegment(trimmed(hit.filename)).toLower();
    return !file.isEmpty() && lastSegment(offer.filename).toLower() == file;
}

} // namespace

ModelOffer ModelLibrary::_hubOffer(const HubHit &hit, const HubPlan &plan)
{
    const HubLicense license = HubLicense::of(hit.license, hit.id, hit.gated);
    const QString quant = trimmed(hit.quant);
    const QString description = trimmed(hit.description);
    ModelOffer offer;
    offer.id = hubOfferId(hit.id, hit.filename);
    offer.name = hit.id;
    offer.shortName = lastSegment(hit.id) + (quant.isEmpty() ? QString() : u" · "_s + quant);
    offer.sizeBytes = plan.totalBytes;
    offer.ram = HubEstimate::ramLabel(plan.totalBytes);
    offer.ssd = HubEstimate::diskLabel(plan.totalBytes);
    offer.sourceLabel = u"Hugging Face"_s;
    offer.recommended = false;
    offer.origin = u"imported"_s;
    offer.repoId = hit.id;
    offer.licenseLabel = license.label;
    offer.licenseUrl = license.url;
    const QString folder = u"hub/"_s + HfHub::folderName(hit.id);
    if (plan.isGguf) {
        offer.runtime = u"llama"_s;
        offer.quant = quant.isEmpty() ? u"GGUF"_s : quant;
        offer.blurb = description.isEmpty() ? u"Hugging Face · "_s + offer.quant : description;
        offer.filename = folder + u'/' + plan.filename;
        offer.remoteURL = plan.url;
    } else {
        offer.runtime = u"mlx"_s;
        offer.quant = u"MLX"_s;
        offer.blurb = description.isEmpty() ? u"Hugging Face · MLX / safetensors"_s : description;
        offer.filename = folder;
    }
    return offer;
}

QCoro::Task<void> ModelLibrary::installHub(HubHit hit)
{
    const QString id = hubOfferId(hit.id, hit.filename);
    for (const ModelOffer &offer : offers()) {
        if (!isDownloading(offer.id) && (sameHubWeights(offer, hit) || _sameFile(offer, hit))
            && isInstalled(offer)) {
            // An architect offer holds it but is never selected: the install ends here anyway.
            select(offer);
            co_return;
        }
    }
    if (isBusy(id)) {
        co_return;
    }
    _errors.remove(id);
    _cancelled.remove(id);
    _preparing.insert(id);
    Q_EMIT changed();

    const QPointer<ModelLibrary> self(this);
    std::exception_ptr failure;
    try {
        const QString filename = trimmed(hit.filename);
        const HubPlan plan = co_await HfHub::plan(hit.id, filename);
        if (!self) {
            co_return;
        }
        // The user cancelled while the hub was asked: nothing is recorded.
        if (!_cancelled.remove(id)) {
            const ModelOffer offer = _hubOffer(hit, plan);
            _imported.removeIf([&id](const ModelOffer &entry) { return entry.id == id; });
            _imported.append(offer);
            _settings.imported = _imported;
            co_await _settings.save();
            if (!self) {
                co_return;
            }
            Q_EMIT changed();
            // A cancel while the settings were written stops the install before its download.
            if (!_cancelled.remove(id)) {
                co_await startDownload(offer);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && !_cancelled.remove(id)) {
        _errors.insert(id, _message(failure));
        Q_EMIT changed();
    }
    _preparing.remove(id);
    Q_EMIT changed();
}

} // namespace hv
