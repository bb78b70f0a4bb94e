#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace hv {

struct EtalonLayout;
struct TrainExample;

// One agent on disk: <data root>/Training/<slug>/ with its training data (data/train.jsonl and
// data/valid.jsonl), the trainer's adapters/ folder, copied images and fonts in assets/, the
// reference layout (tree.json) and the description (meta.json).
struct AgentFolder
{
    QString root;

    // The folder of the agent of that name in the training folder: the name's slug folder,
    // unless another agent holds it (two names of other letters with the same digits share a
    // slug); then the first of "<slug>-2", "<slug>-3", … that is free or this agent's own.
    [[nodiscard]] static AgentFolder forName(const QString &name);
    // Whether the folder holds an agent other than the one of `name`, or is no folder the studio
    // may write into (a link, a plain file).
    [[nodiscard]] static bool takenByOther(const QString &dir, const QString &name);

    [[nodiscard]] QString data() const { return root + QStringLiteral("/data"); }
    [[nodiscard]] QString adapters() const { return root + QStringLiteral("/adapters"); }
    [[nodiscard]] QString assets() const { return root + QStringLiteral("/assets"); }
    [[nodiscard]] QString adapterFile() const
    {
        return adapters() + QStringLiteral("/adapters.safetensors");
    }
    [[nodiscard]] QString treeFile() const { return root + QStringLiteral("/tree.json"); }
    [[nodiscard]] QString metaFile() const { return root + QStringLiteral("/meta.json"); }
};

// The agent's folder name: Latin letters, digits and single dashes taken from the name, at most
// 40 characters; "model" for a name without letters or digits; "model-" and a stable number for
// a name of other letters only (Cyrillic), the same number in every run of every version.
[[nodiscard]] QString agentSlug(const QString &name);
// What makes two names one agent: the trimmed, lower-cased name with every run of characters
// other than Latin and Cyrillic letters and digits as one "-". Names that differ only in letter
// case or in the spaces and punctuation between their words are the same agent.
[[nodiscard]] QString agentKey(const QString &name);
// The number of that last form: a hash of the text's UTF-8 bytes that never changes between
// runs (unlike qHash, which is seeded per process), as a non-negative number.
[[nodiscard]] qint64 stableTextHash(const QString &text);

// The training data format: one compact chat record per line, UTF-8, each line ended by "\n".
struct TrainingJsonl
{
    // The system text of an example whose own is blank.
    [[nodiscard]] static QString defaultSystem();
    // The lines of the examples, in order.
    [[nodiscard]] static QByteArray encode(const QList<TrainExample> &examples);
};

// A JSON object of an agent's folder (meta.json, tree.json): nothing when the file is missing,
// larger than the studio writes, not JSON or not an object.
[[nodiscard]] std::optional<Json> readAgentJson(const QString &path);
// The reference layout of such an object ("dirs" and "files"); nothing when they are malformed.
[[nodiscard]] std::optional<EtalonLayout> agentLayoutOf(const std::optional<Json> &object);

// What meta.json says of an agent.
struct AgentMeta
{
    QString name;
    QString baseId;
    QString baseName;
    QString filename;
    int examples = 0;
    QString cue;
    std::optional<QString> sourceRoot;

    // The keys in their fixed order; "sourceRoot" only when there is one; the layout's "dirs"
    // and "files" last.
    [[nodiscard]] Json toJson(const EtalonLayout &layout) const;
};

} // namespace hv
