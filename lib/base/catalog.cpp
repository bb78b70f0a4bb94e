/*
 * Keeps one process-wide list of model offers, filled from a JSON file. Loading reads the bytes,
 * decodes them and replaces the list as a whole; callers receive a copy, so a later load does not
 * change what they hold.
 */
#include "base/catalog.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

Q_LOGGING_CATEGORY(_log, "hv.catalog")

// The shipped asset is a few kilobytes; anything far larger is not ours.
constexpr qint64 _assetCap = 8 * 1024 * 1024;

// A function-local static is built at first use, and nothing here locks it.
QList<ModelOffer> &_offers()
{
    static QList<ModelOffer> offers;
    return offers;
}

} // namespace

QList<ModelOffer> Catalog::all()
{
    return _offers();
}

QCoro::Task<void> Catalog::load()
{
    co_await loadFrom(AppPaths::resourcesDir() + u"/assets/catalog.json"_s);
}

QCoro::Task<void> Catalog::loadFrom(QString file)
{
    const Result<QByteArray> bytes = readFileBytes(file, _assetCap);
    if (!bytes) {
        qCWarning(_log).noquote() << "catalogue not read:" << bytes.error();
        // A failed read also drops offers from an earlier load, so stale rows never remain.
        _offers().clear();
        co_return;
    }
    _offers() = decode(*bytes);
    co_return;
}

QList<ModelOffer> Catalog::decode(QByteArrayView text)
{
    const std::optional<Json> document = json::parse(text);
    if (!document || !document->is_array()) {
        return {};
    }
    QList<ModelOffer> offers;
    offers.reserve(static_cast<qsizetype>(document->size()));
    // One bad row voids the list: if the third of five throws, the two already appended are
    // discarded too.
    try {
        for (const Json &row : *document) {
            if (!row.is_object()) {
                return {};
            }
            offers.append(ModelOffer::fromJson(row));
        }
    } catch (const json::TypeError &error) {
        qCWarning(_log) << "catalogue row rejected:" << error.what();
        return {};
    }
    return offers;
}

void Catalog::resetForTests()
{
    _offers().clear();
}

} // namespace hv
