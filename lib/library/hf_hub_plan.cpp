// Download plans: which file or files of a repository to fetch, and the names of split GGUF files.

#include "core/ecma_regex.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/format_error.h"
#include "library/hf_hub.h"
#include "library/hub_request.h"
#include "library/models_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The extension of the base name with its dot, lower-cased; empty when it has none.
QString _extension(const QString &path)
{
    // Taking the last segment first keeps a dot in a folder name from counting. "a/model.GGUF"
    // gives ".gguf", and ".gitattributes" gives nothing because its only dot is at position 0.
    const QString name = lastSegment(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot).toLower() : QString();
}

// Fills with zeros on the left, so 2 with width 5 becomes "00002". A number longer than the width
// is left as it is, not cut.
QString _padded(int number, int width)
{
    return QString::number(number).rightJustified(width, u'0');
}

// The bytes of all the files; absent when the sum does not fit. The sizes are the hub's word, so
// a negative one makes the answer unusable rather than a smaller total.
std::optional<qint64> _sizeOf(const QList<HubFile> &files)
{
    qint64 total = 0;
    for (const HubFile &file : files) {
        if (file.size < 0) {
            throw FormatError(hub_json::unreadableAnswer());
        }
        // The builtin returns true on overflow and leaves a wrapped value in total, so that value
        // must not be used and the sum is reported as absent.
        if (__builtin_add_overflow(total, file.size, &total)) {
            return std::nullopt;
        }
    }
    return total;
}

// Every path a plan hands to the download must stay inside the folder it lands in: the parts of
// a family land under their base names, a repository's files under their paths.
void _checkPaths(const HubPlan &plan, const HubFile &first)
{
    if (plan.isGguf) {
        // plan() leaves the file list empty for a GGUF in one piece, so in that case the chosen
        // file itself is checked.
        const QList<HubFile> parts = plan.files.isEmpty() ? QList<HubFile>{first} : plan.files;
        for (const HubFile &part : parts) {
            const QString name = lastSegment(part.path);
            if (!ModelsFolder::isPlainRelative(name)) {
                throw FormatError(ModelsFolder::refusal());
            }
        }
        return;
    }
    for (const HubFile &file : plan.files) {
        if (!ModelsFolder::isPlainRelative(file.path)) {
            throw FormatError(ModelsFolder::refusal());
        }
    }
}

} // namespace

// Reads the file tree once and decides in order: a repository of a picture or video model is
// refused, then the named GGUF is taken, then the best one by pickGguf(), and only without any
// GGUF the repository's own files. A plan is returned only after its size and its paths have been
// checked, and each refusal is a FormatError with a text for the user.
QCoro::Task<HubPlan> HfHub::plan(QString repo, QString filename, qint64 maxBytes)
{
    const QList<HubFile> tree = co_await _tree(repo);
    for (const HubFile &file : tree) {
        // The marker file counts in any folder. The test runs before a GGUF is chosen, so even a
        // GGUF asked for by name is refused in such a repository.
        if (lastSegment(file.path) == u"model_index.json"_s) {
            throw FormatError(
                u"Это модель картинок или видео. В HALVETOR пока запускаются текстовые модели."_s);
        }
    }
    std::optional<HubFile> chosen;
    const QString named = trimmed(filename);
    if (!named.isEmpty()) {
        // Only the base name is compared, without regard to case, and the first match in tree
        // order wins. A name that is not found, or is one that _skipGguf() rejects, is no error:
        // the choice falls to pickGguf().
        const QString wanted = lastSegment(named).toLower();
        for (const HubFile &file : tree) {
            if (lastSegment(file.path).toLower() == wanted && !_skipGguf(file.path)) {
                chosen = file;
                break;
            }
        }
    }
    if (!chosen) {
        chosen = pickGguf(tree);
    }
    HubPlan plan;
    if (chosen) {
        // The list must hold at least one file, since first() on an empty list is not allowed. The
        // reference below stays valid because parts lives until the plan is returned.
        const QList<HubFile> parts = splitFamily(tree, *chosen);
        const HubFile &first = parts.first();
        plan.isGguf = true;
        const std::optional<qint64> total = _sizeOf(parts);
        // A sum that does not fit is replaced by the largest value, so with a limit set it is
        // refused as too big. Without a limit the later test of total refuses it as an unreadable
        // answer.
        plan.totalBytes = total.value_or(std::numeric_limits<qint64>::max());
        // A maxBytes of zero or less switches the limit off. The messages carry 40 ГБ as fixed
        // text, so they have to be changed together with the value callers pass.
        if (maxBytes > 0 && plan.totalBytes > maxBytes) {
            if (parts.size() == 1) {
                throw FormatError(
                    u"GGUF больше 40 ГБ — для загрузки из Hugging Face слишком тяжёлый."_s);
            }
            // The message counts decimal gigabytes, rounded to the nearest: 61400000000 bytes are
            // shown as 61.
            const qint64 gigabytes = std::llround(double(plan.totalBytes) / 1e9);
            throw FormatError(u"Этот GGUF из "_s + QString::number(parts.size()) + u" частей ("_s
                              + QString::number(gigabytes)
                              + u" ГБ). Из Hugging Face HALVETOR качает до 40 ГБ — возьмите "
                                u"однофайловый квант или скачайте части вручную в папку Models."_s);
        }
        if (!total) {
            throw FormatError(hub_json::unreadableAnswer());
        }
        plan.filename = lastSegment(first.path);
        plan.url = fileUrl(repo, first.path);
        plan.sha256 = first.sha256;
        // The list is filled only for a real family. An empty list in a GGUF plan means one file,
        // described by filename, url and sha256, and _checkPaths() relies on that.
        if (parts.size() >= 2) {
            plan.files = parts;
        }
        _checkPaths(plan, first);
        co_return plan;
    }
    // Reached only when the tree offers no usable GGUF. This kind of plan is described by its file
    // list and total, and no filename, url or checksum is set for it.
    plan.files = textRepoFiles(tree);
    if (plan.files.isEmpty()) {
        throw FormatError(u"В репозитории нет GGUF или safetensors для локального запуска."_s);
    }
    const std::optional<qint64> total = _sizeOf(plan.files);
    plan.totalBytes = total.value_or(std::numeric_limits<qint64>::max());
    if (maxBytes > 0 && plan.totalBytes > maxBytes) {
        throw FormatError(u"Репозиторий больше 40 ГБ — для HALVETOR слишком тяжёлый."_s);
    }
    if (!total) {
        throw FormatError(hub_json::unreadableAnswer());
    }
    // The second argument is read only for a GGUF plan, so an empty file is enough here.
    _checkPaths(plan, {});
    co_return plan;
}

// Goes through the rules from the most to the least wanted and returns the smallest candidate of
// the first rule that matches. With a Q4_K_M of 5 GB and a Q4_K_S of 4 GB the former wins, because
// size decides only within one rule.
std::optional<HubFile> HfHub::pickGguf(const QList<HubFile> &tree)
{
    const QList<std::pair<HubFile, qint64>> candidates = _familyHeads(_modelGgufs(tree));
    // Builds a rule that matches when the path contains one of the marks. The path is lower-cased
    // first, so the marks must be written in lower case. Split files are turned away here and get
    // their turn in a later rule.
    const auto single = [](QStringList marks) {
        return [marks = std::move(marks)](const HubFile &file) {
            if (parseSplit(file.path)) {
                return false;
            }
            const QString lower = file.path.toLower();
            return std::any_of(marks.begin(), marks.end(), [&lower](const QString &mark) {
                return lower.contains(mark);
            });
        };
    };
    // The order of this array is the order of preference. A split family is considered only when
    // no single file carries one of the listed marks, and the last rule accepts whatever is left,
    // so the result is absent only when there are no candidates.
    const std::function<bool(const HubFile &)> rules[] = {
        single({u"q4_k_m"_s}),
        single({u"q4_k_s"_s}),
        single({u"q5_k_m"_s}),
        single({u"q4_0"_s, u"q4_1"_s, u"-q4"_s, u"_q4"_s}),
        [](const HubFile &file) { return parseSplit(file.path).has_value(); },
        [](const HubFile &) { return true; },
    };
    for (const auto &rule : rules) {
        std::optional<HubFile> best;
        qint64 bestBytes = 0;
        for (const auto &[candidate, bytes] : candidates) {
            if (!rule(candidate)) {
                continue;
            }
            // The comparison is strict, so of two candidates with equal sizes the earlier one
            // stays.
            if (!best || bytes < bestBytes) {
                best = candidate;
                bestBytes = bytes;
            }
        }
        if (best) {
            return best;
        }
    }
    return std::nullopt;
}

QList<HubFile> HfHub::textRepoFiles(const QList<HubFile> &tree)
{
    QList<HubFile> kept;
    for (const HubFile &file : tree) {
        if (_keepRepoFile(file.path)) {
            kept.append(file);
        }
    }
    return kept;
}

// Decides by base name and extension. "unet/config.json" is kept because its name is known in any
// folder, "notes.json" because it lies at the top, and "data/notes.json" is dropped.
bool HfHub::_keepRepoFile(const QString &path)
{
    static const QStringList rejected{u".bin"_s,
                                      u".h5"_s,
                                      u".onnx"_s,
                                      u".pt"_s,
                                      u".png"_s,
                                      u".jpg"_s,
                                      u".jpeg"_s,
                                      u".md"_s};
    static const QSet<QString> known{u"config.json"_s,
                                     u"generation_config.json"_s,
                                     u"tokenizer.json"_s,
                                     u"tokenizer_config.json"_s,
                                     u"special_tokens_map.json"_s,
                                     u"vocab.json"_s,
                                     u"merges.txt"_s,
                                     u"tokenizer.model"_s,
                                     u"added_tokens.json"_s,
                                     u"chat_template.jinja"_s,
                                     u"chat_template.json"_s,
                                     u"preprocessor_config.json"_s,
                                     u"configuration.json"_s,
                                     u"model.safetensors.index.json"_s,
                                     u"__init__.py"_s};
    static const QSet<QString> topLevel{u".safetensors"_s,
                                        u".json"_s,
                                        u".txt"_s,
                                        u".model"_s,
                                        u".jinja"_s,
                                        u".tiktoken"_s,
                                        u".py"_s};
    const QString name = lastSegment(path).toLower();
    // This comes before the lists of wanted names, so an ending listed as rejected also wins over
    // a name added to them later.
    for (const QString &ending : rejected) {
        if (name.endsWith(ending)) {
            return false;
        }
    }
    if (known.contains(name)) {
        return true;
    }
    const QString extension = _extension(path);
    if (extension == u".safetensors"_s) {
        return true;
    }
    // These general extensions count only at the top of the repository. Weights in safetensors
    // were already accepted above and may lie in a subfolder.
    return topLevel.contains(extension) && !path.contains(u'/');
}

// Turns "owner/name" into "owner__name", so that a repository takes one folder instead of two
// nested ones.
QString HfHub::folderName(const QString &repoId)
{
    return QString(repoId).replace(u'/', u"__"_s);
}

QString HfHub::fileUrl(const QString &repoId, const QString &path)
{
    // A name with "?", "#", "%" or a blank stays one segment of the address.
    const auto encoded = [](const QString &text) {
        // Splitting before encoding keeps the slashes as separators, since toPercentEncoding()
        // would turn them into "%2F". "a b/c#1.gguf" becomes "a%20b/c%231.gguf".
        QStringList segments = text.split(u'/');
        for (QString &segment : segments) {
            segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
        }
        return segments.join(u'/');
    };
    return HubRequest::hostBase() + u'/' + encoded(repoId) + u"/resolve/main/"_s + encoded(path)
           + u"?download=true"_s;
}

// Looks at the base name alone. "dir/m-00002-of-00003.gguf" gives the prefix "m", index 2, total 3
// and width 5. Absence means an ordinary file, and the other methods use it as that test.
std::optional<SplitName> HfHub::parseSplit(const QString &path)
{
    static const QRegularExpression pattern = ecmaRegex(u"^(.*)-(\\d+)-of-(\\d+)\\.gguf$"_s,
                                                        EcmaFlag::ignoreCase);
    const QRegularExpressionMatch match = pattern.match(lastSegment(path));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool indexOk = false;
    bool totalOk = false;
    SplitName split;
    split.index = match.captured(2).toInt(&indexOk);
    split.prefix = match.captured(1);
    split.total = match.captured(3).toInt(&totalOk);
    split.width = int(std::max(match.capturedLength(2), match.capturedLength(3)));
    if (!indexOk || !totalOk) {
        return std::nullopt; // part numbers beyond any real split file
    }
    return split;
}

namespace {

// The files of each part of a split family beside `path`, part 1 first, each part under every
// letter case it is found with: files named "…-00002-of-00003.GGUF" (or "-OF-") are the same
// family on a file system that tells the cases apart.
QList<QStringList> _partFiles(const QString &path, const SplitName &split)
{
    const QFileInfo given(path);
    const QDir folder = given.absoluteDir();
    QHash<QString, QStringList> byLowerName;
    // The folder is listed once and then searched by name. The hidden flag is needed for names
    // that begin with a dot.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System,
                                               QDir::Unsorted);
    for (const QString &name : names) {
        // The lower-cased name is the key, and its value is a list because a case-sensitive file
        // system can hold several spellings of one name.
        byLowerName[name.toLower()].append(folder.filePath(name));
    }
    QList<QStringList> parts;
    // The result has one entry for each part number, and a part that is not on the disk gets an
    // empty list. splitPartsExist() depends on these empty entries to notice a gap.
    for (int part = 1; part <= split.total; ++part) {
        const QString wanted = split.prefix + u'-' + _padded(part, split.width) + u"-of-"_s
                               + _padded(split.total, split.width) + u".gguf"_s;
        parts.append(byLowerName.value(wanted.toLower()));
    }
    return parts;
}

} // namespace

// Says whether the family of a split file is complete. A name that is not split gives true without
// a look at the disk, so this does not prove that an ordinary file exists.
bool HfHub::splitPartsExist(const QString &path)
{
    const std::optional<SplitName> split = parseSplit(path);
    if (!split) {
        return true;
    }
    const QList<QStringList> parts = _partFiles(path, *split);
    return std::all_of(parts.begin(), parts.end(), [](const QStringList &found) {
        // One good file per part is enough, whatever its letter case. For a missing part the list
        // is empty, any_of() gives false and the whole family counts as incomplete.
        return std::any_of(found.begin(), found.end(), [](const QString &file) {
            const QFileInfo info(file);
            // A part smaller than 1000 bytes does not count as present.
            return info.isFile() && info.size() >= 1000;
        });
    });
}

// Flattens the parts into one list in part order, with every spelling found. Missing parts leave
// no gap and raise no error, so completeness has to be asked of splitPartsExist(). A name that is
// not split gives an empty list, not the file itself.
QStringList HfHub::splitPartFiles(const QString &path)
{
    const std::optional<SplitName> split = parseSplit(path);
    if (!split) {
        return {};
    }
    QStringList files;
    for (const QStringList &found : _partFiles(path, *split)) {
        files.append(found);
    }
    return files;
}

} // namespace hv
