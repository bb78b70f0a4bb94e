#pragma once

#include "base/model_offer.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace hv {

// The built-in offers, read once at start-up from assets/catalog.json in the resources folder.
class Catalog final
{
public:
    Catalog() = delete;

    // Empty until load() has run, and empty when the asset could not be read whole.
    [[nodiscard]] static QList<ModelOffer> all();
    static QCoro::Task<void> load();
    // The same from a given file: all rows or none; a failure is not reported.
    static QCoro::Task<void> loadFrom(QString file);
    // An array of offer objects; empty when anything in it is not a valid offer.
    [[nodiscard]] static QList<ModelOffer> decode(QByteArrayView text);

    // Forgets the loaded offers.
    static void resetForTests();
};

} // namespace hv
