#pragma once

#include "base/engine_kind.h"
#include "core/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace hv {

// One model the user can download, select, serve or delete: a catalogue row, an import from
// disk, a hub install or a trained agent. The same JSON form is a catalogue row and an element
// of the settings' imported list. Treated as an immutable value: a changed offer is a new record.
struct ModelOffer
{
    QString id;
    QString name;
    QString shortName;
    QString blurb;
    QString quant;
    qint64 sizeBytes = 0;
    QString ram; // memory need as display text
    QString sourceLabel;
    std::optional<QString> remoteURL;
    QString filename; // path under the models folder (file for GGUF, folder for MLX and Vedorud)
    bool recommended = false;
    QString origin = QStringLiteral("catalog"); // "catalog" or "imported"
    std::optional<QString> purpose;
    // The engine's name as the JSON form holds it (engineKindName); engine() reads it.
    QString runtime = QStringLiteral("llama");
    std::optional<QString> repoId;
    std::optional<QString> adapterPath;
    std::optional<QString> mmprojURL;
    std::optional<QString> mmprojFilename;
    std::optional<QString> ssd; // disk need as display text
    std::optional<QString> licenseLabel;
    std::optional<QString> licenseUrl;

    // Throws json::TypeError when "id" is missing or not text, or a known key holds a value of
    // the wrong type. Unknown keys are ignored.
    [[nodiscard]] static ModelOffer fromJson(const Json &object);
    // Keys in a fixed order; optional keys are left out when null (or blank where noted).
    [[nodiscard]] Json toJson() const;

    // "imported" for imported offers; else the declared purpose when known; else a guess.
    [[nodiscard]] QString purposeId() const;
    // The engine that runs it; llama.cpp for a runtime name this program does not know.
    [[nodiscard]] EngineKind engine() const;
    [[nodiscard]] bool vision() const;
    [[nodiscard]] bool isTrained() const;
    [[nodiscard]] QString fullName() const;
    [[nodiscard]] QString listName() const;
    // Size in binary units: "4.5 ГБ" or "954 МБ".
    [[nodiscard]] QString sizeLabel() const;
    // Disk need: the ssd text, else a label from the size in decimal units rounded up.
    [[nodiscard]] QString ssdLabel() const;

    friend bool operator==(const ModelOffer &, const ModelOffer &) = default;
};

} // namespace hv
