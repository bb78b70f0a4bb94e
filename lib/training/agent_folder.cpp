#include "training/agent_folder.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/text.h"
#include "training/etalon_layout.h"
#include "training/train_studio.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr qsizetype maxSlugChars = 40;
// How many numbered folders a name's slug is tried with before a fresh one is made.
constexpr int maxFolderTries = 999;
// Training data and agent descriptions larger than this are not the studio's own files.
constexpr qint64 maxAgentJsonBytes = 64LL * 1024 * 1024;

bool _isSlugLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool _isNameLetter(QChar c)
{
    return _isSlugLetter(c) || (c >= u'а' && c <= u'я') || c == u'ё';
}

// Every run of characters that `keep` refuses becomes one "-"; no "-" at either end.
QString _dashed(const QString &text, bool (*keep)(QChar))
{
    QString out;
    out.reserve(text.size());
    bool dash = false;
    for (const QChar c : text) {
        if (keep(c)) {
            if (dash && !out.isEmpty()) {
                out += u'-';
            }
            dash = false;
            out += c;
        } else {
            dash = true;
        }
    }
    return out;
}

} // namespace

qint64 stableTextHash(const QString &text)
{
    // FNV-1a, 32 bits, over the UTF-8 bytes.
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= quint32(quint8(byte));
        hash *= 16777619u;
    }
    return qint64(hash);
}

QString agentKey(const QString &name)
{
    return _dashed(trimmed(name).toLower(), _isNameLetter);
}

QString agentSlug(const QString &name)
{
    const QString words = agentKey(name);
    // Other letters drop out without leaving a dash: only the dashes between words stay.
    QString kept;
    kept.reserve(words.size());
    for (const QChar c : words) {
        if (_isSlugLetter(c) || c == u'-') {
            kept += c;
        }
    }
    const QString latin = _dashed(kept, _isSlugLetter);
    if (!latin.isEmpty()) {
        return latin.left(maxSlugChars);
    }
    if (words.isEmpty()) {
        return u"model"_s;
    }
    return u"model-"_s + QString::number(stableTextHash(words));
}

bool AgentFolder::takenByOther(const QString &dir, const QString &name)
{
    const QFileInfo info(dir);
    if (info.isSymLink()) {
        return true;
    }
    if (!info.exists()) {
        return false;
    }
    if (!info.isDir()) {
        return true;
    }
    const AgentFolder folder{dir};
    const bool described = QFileInfo::exists(folder.metaFile());
    if (!described && !QFileInfo(folder.adapterFile()).isFile()) {
        // Neither a description nor an adapter: no agent's folder yet.
        return false;
    }
    // The agent is the one its description names; without a readable name, the folder's own
    // name stands for it, as the agent lists show it.
    QString owner = info.fileName();
    if (const std::optional<Json> meta = readAgentJson(folder.metaFile())) {
        try {
            const std::optional<QString> named = json::textOrNull(*meta, "name");
            if (named && !isBlank(*named)) {
                owner = *named;
            }
        } catch (const json::TypeError &) {
            // A description whose name is not text names nobody.
        }
    }
    return agentKey(owner) != agentKey(name);
}

AgentFolder AgentFolder::forName(const QString &name)
{
    const QString first = AppPaths::training() + u'/' + agentSlug(name);
    for (int n = 1; n <= maxFolderTries; ++n) {
        const QString dir = n == 1 ? first : first + u'-' + QString::number(n);
        if (!takenByOther(dir, name)) {
            return AgentFolder{dir};
        }
    }
    // Only a flood of agents of one folder name gets here: a fresh folder, never another's.
    return AgentFolder{first + u'-' + uniqueMicrosText()};
}

QString TrainingJsonl::defaultSystem()
{
    return u"Ты пишешь код. В ответе — готовые файлы или рабочий фрагмент, без воды и без "
           "markdown вокруг."_s;
}

QByteArray TrainingJsonl::encode(const QList<TrainExample> &examples)
{
    QByteArray lines;
    for (const TrainExample &example : examples) {
        lines += json::dump(example.toChatJson()) + '\n';
    }
    return lines;
}

Json AgentMeta::toJson(const EtalonLayout &layout) const
{
    Json object = Json::object();
    object["name"] = json::from(name);
    object["baseId"] = json::from(baseId);
    object["baseName"] = json::from(baseName);
    object["filename"] = json::from(filename);
    object["examples"] = examples;
    object["cue"] = json::from(cue);
    if (sourceRoot) {
        object["sourceRoot"] = json::from(*sourceRoot);
    }
    object["dirs"] = json::from(layout.dirs);
    object["files"] = json::from(layout.files);
    return object;
}

std::optional<Json> readAgentJson(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    const Result<QByteArray> bytes = readFileBytes(path, maxAgentJsonBytes);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<Json> value = json::parse(*bytes);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

std::optional<EtalonLayout> agentLayoutOf(const std::optional<Json> &object)
{
    if (!object) {
        return std::nullopt;
    }
    try {
        return EtalonLayout::fromJson(*object);
    } catch (const json::TypeError &) {
        return std::nullopt;
    }
}

} // namespace hv
