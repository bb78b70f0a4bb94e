/*
 * Picks the engine for a model path from the bound runtime name, from words in the path and from
 * what lies on disk. Each uses… test first rules out the engines ahead of it, so at most one of
 * them is true for a given path and engineOf can ask them in turn, with llama as what remains.
 * Nothing is cached: the folder tests read the file system on every call, so the answer can change
 * once files appear or go.
 */
#include "runtime/engine_choice.h"

#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Whether one of the folder's own entries (not its subfolders) is a file ending in ".gguf";
// nothing when the folder cannot be listed.
std::optional<bool> _holdsGguf(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable()) {
        return std::nullopt;
    }
    // Hidden and System widen the listing to dot files and, on Unix, to broken symbolic links, so
    // a .gguf link whose target is gone still counts.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(entries.cbegin(), entries.cend(), [](const QFileInfo &entry) {
        return entry.fileName().endsWith(u".gguf"_s, Qt::CaseInsensitive);
    });
}

bool _isFolder(const QString &path)
{
    return !isBlank(path) && QFileInfo(path).isDir();
}

} // namespace

bool EngineChoice::looksLikeKovrin(const QString &path)
{
    if (isBlank(path)) {
        return false;
    }
    // Lower case and forward slashes let "C:\Models\Kovrin\x" match as "c:/models/kovrin/x". The
    // slashes in the patterns demand a whole folder name, so "/models/kovrin-old" does not match
    // here.
    QString lower = path.toLower();
    lower.replace(u'\\', u'/');
    if (lower.contains(u"/kovrin/"_s) || lower.endsWith(u"/kovrin"_s)
        || lower.contains(u"/kovrin-data/"_s)) {
        return true;
    }
    // The marker is looked up with the path as given, because the lowered copy could name nothing
    // on a case-sensitive file system.
    return QFileInfo::exists(QDir(path).filePath(u".halvetor-ready"_s));
}

bool EngineChoice::looksLikeVedorud(const QString &path)
{
    if (isBlank(path) || looksLikeKovrin(path)) {
        return false;
    }
    const QString lower = path.toLower();
    if (lower.endsWith(u".gguf"_s) || !_isFolder(path)) {
        return false;
    }
    // A folder that cannot be listed counts here as one without GGUF files, so the name tests
    // below still apply; usesMlx takes the same empty result as a refusal.
    if (_holdsGguf(path).value_or(false)) {
        return false;
    }
    if (lower.contains(u"vedorud"_s) || lower.contains(u"olmoe-1b-7b"_s)
        || lower.contains(u"inkling-vedorud"_s)) {
        return true;
    }
    // These model names also occur on GGUF conversions, so a path such as "kimi-k3-gguf" is not
    // accepted by name and has to pass the file tests below.
    if (!lower.contains(u"gguf"_s)
        && (lower.contains(u"kimi-k3"_s) || lower.contains(u"qwen3.8-flash-next"_s)
            || lower.contains(u"deepseek-v4"_s))) {
        return true;
    }
    const QDir dir(path);
    if (QFileInfo::exists(dir.filePath(u"out-00000.safetensors"_s))
        || QFileInfo::exists(dir.filePath(u".coli_usage"_s))) {
        return true;
    }
    QFile config(dir.filePath(u"config.json"_s));
    if (!config.exists() || !config.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A config file is small; a huge one is not read whole.
    const QString text = QString::fromUtf8(config.read(4 * 1024 * 1024));
    return text.contains(u"glm_moe_dsa"_s) || text.contains(u"GlmMoeDsa"_s)
           || text.contains(u"glm5_next"_s);
}

bool EngineChoice::usesKovrin(const QString &path, const QString &runtime)
{
    return engineKindOf(runtime) == EngineKind::kovrin || looksLikeKovrin(path);
}

bool EngineChoice::usesVedorud(const QString &path, const QString &runtime)
{
    return !usesKovrin(path, runtime)
           && (engineKindOf(runtime) == EngineKind::vedorud || looksLikeVedorud(path));
}

bool EngineChoice::usesMlx(const QString &path, const QString &runtime)
{
    const std::optional<EngineKind> bound = engineKindOf(runtime);
    // The path outranks an MLX binding: a folder that looks like Kovrin or Vedorud is refused even
    // when runtime names MLX.
    if (usesKovrin(path, runtime) || bound == EngineKind::vedorud || looksLikeVedorud(path)) {
        return false;
    }
    if (bound == EngineKind::mlx) {
        return true;
    }
    if (!_isFolder(path)) {
        return false;
    }
    const std::optional<bool> gguf = _holdsGguf(path);
    // Without a binding, MLX needs a listable folder with no GGUF file and with a config.json;
    // anything less falls through to llama in engineOf.
    return gguf.has_value() && !*gguf && QFileInfo(QDir(path).filePath(u"config.json"_s)).isFile();
}

EngineKind EngineChoice::engineOf(const QString &path, const QString &runtime)
{
    if (usesKovrin(path, runtime)) {
        return EngineKind::kovrin;
    }
    if (usesVedorud(path, runtime)) {
        return EngineKind::vedorud;
    }
    if (usesMlx(path, runtime)) {
        return EngineKind::mlx;
    }
    return EngineKind::llama;
}

int EngineChoice::clampContext(EngineKind engine, int size)
{
    // A maxContext of 0 means no upper bound. With limits of, say, 4096 and 32768, a wanted 1000
    // becomes 4096 and 100000 becomes 32768.
    const EngineTraits &traits = engineTraits(engine);
    const int raised = std::max(size, traits.minContext);
    return traits.maxContext > 0 ? std::min(raised, traits.maxContext) : raised;
}

} // namespace hv
