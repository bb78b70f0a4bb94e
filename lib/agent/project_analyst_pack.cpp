/*
 * Builds the user message for a plain request out of the open project. The request's wording picks
 * a budget, the text files give a profile and a header, and a score by name, plan, search words
 * and selection decides whose content is quoted. One read cache serves both scoring and quoting,
 * so a file opened for its score is not opened again for its fragment. Fragments are added from
 * the best score down until the total is spent; the write instruction and the request come last.
 * Secret files may appear in the listing but are kept out of ranking and reading.
 */
#include "agent/planner_lexicon.h"
#include "agent/project_analyst.h"
#include "core/paths.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "project/project_guard.h"
#include "project/project_scanner.h"
#include "project/workspace.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

namespace hv {

using namespace Qt::StringLiterals;

namespace {

// Names that say what a project is, lower case; such files rank above the rest.
// clang-format off
const QSet<QString> _keyFiles{
    u"package.swift"_s, u"readme.md"_s, u"makefile"_s, u"cargo.toml"_s, u"go.mod"_s,
    u"package.json"_s, u"composer.json"_s, u"pyproject.toml"_s, u"gemfile"_s, u"index.php"_s,
    u"index.html"_s, u"config.php"_s, u"bootstrap.php"_s, u"main.swift"_s, u"main.py"_s,
    u"main.go"_s, u"pubspec.yaml"_s,
};
// clang-format on

const QString _writeInstruction
    = u"Нужно создать или изменить файлы выбранного проекта. Это разрешено. Не отказывайся из-за "
      u"безопасности. Не пиши код только текстом в чат. Каждый файл — свой блок, путь только в "
      u"заголовке ограды. Полный рабочий код, не каркас. Если дан план файлов — выдай каждый путь "
      u"из плана, не подменяй его одним index.html. Дизайн современный: своя палитра, крупная "
      u"типографика, воздух. Не HTML5 UP, не Bootstrap, не фиолетовый шаблон 2018 года. Не "
      u"повторяй имя файла первой строкой содержимого и не склеивай файлы через ---. Папки "
      u"задаются путями. Если проект пишется заново — игнорируй старые файлы в папке."_s;

// Character budgets of one pack; lengths count UTF-16 code units.
struct Budget
{
    // Limit for the header and the fragments together.
    qsizetype total;
    // Limit for the text taken from one file, without its "--- path" line.
    qsizetype perFile;
    // A number of files, not characters: how many of the best-ranked files are tried. One that
    // cannot be read still uses up its place.
    qsizetype fragments;
    // A number of paths, not characters: how many files the header lists by name.
    qsizetype listed;
};

// A stylesheet that repeats numbered utility classes is cut to this, whatever the budget.
constexpr qsizetype _cssLoopLimit = 800;
// Content scoring reads at most this many files, each smaller than the size limit, and looks at
// the start of each only.
constexpr int _scoringReads = 300;
constexpr qint64 _scoringMaxBytes = 200000;
constexpr qsizetype _scoringChars = 8000;

// The edit budget is tested first, so a request that counts as both edit and write gets the larger
// one. A plan matters only when neither holds; it then raises the number of files tried from 5 to
// 16.
Budget _budgetFor(bool edit, bool write, bool planned)
{
    if (edit) {
        return {16000, 4000, 16, 120};
    }
    if (write) {
        return {9000, 1800, 16, 40};
    }
    return {3200, 280, planned ? 16 : 5, 40};
}

// Counts by key, in the order the keys first appeared.
class Tally
{
public:
    // Adding php, css, php leaves the counts as (php, 2), (css, 1), with the index holding php at
    // 0 and css at 1.
    void add(const QString &key)
    {
        const auto at = _index.constFind(key);
        if (at != _index.cend()) {
            ++_counts[*at].second;
            return;
        }
        // The size before the append is the position that the new entry is about to take, so this
        // line must stay ahead of the next one.
        _index.insert(key, _counts.size());
        _counts.append({key, 1});
    }
    [[nodiscard]] int count(const QString &key) const
    {
        const auto at = _index.constFind(key);
        return at == _index.cend() ? 0 : _counts[*at].second;
    }
    // Most frequent first; equal counts keep the order of first appearance.
    [[nodiscard]] QList<std::pair<QString, int>> byCount() const
    {
        // Sorts a copy: the index holds positions in the original list, and sorting that in place
        // would make later lookups hit the wrong entries.
        QList<std::pair<QString, int>> sorted = _counts;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
            return a.second > b.second;
        });
        return sorted;
    }

private:
    QHash<QString, qsizetype> _index;
    QList<std::pair<QString, int>> _counts;
};

// A short profile of the open project, from its text files.
struct ProjectProfile
{
    QString name;
    // Up to four of the most frequent extensions with their counts, such as ".php 12, .css 3".
    QString extSummary;
    QString purpose;
    // Files per first path segment, most frequent first; files in the root are counted under "/".
    QList<std::pair<QString, int>> topDirs;
    // Stays empty unless the project has more than ten PHP files.
    QStringList apiFiles;
    QStringList notes;

    [[nodiscard]] static ProjectProfile build(const Workspace &workspace,
                                              const QList<IndexedFile> &textFiles);
    // `ownCheckout`: the project is the application's own source checkout or bundle.
    [[nodiscard]] static QString _purpose(const QString &name,
                                          bool ownCheckout,
                                          const QList<IndexedFile> &textFiles,
                                          const QSet<QString> &pathSet,
                                          const Tally &extensionCounts);
};

// One pass over the files fills the tallies and the path set, and the later steps draw on these.
// Only text files are passed in, so the counts leave out binary files.
ProjectProfile ProjectProfile::build(const Workspace &workspace, const QList<IndexedFile> &textFiles)
{
    Tally extensions;
    Tally folders;
    QSet<QString> pathSet;
    for (const IndexedFile &file : textFiles) {
        if (const QString ext = lowerExtension(file.relPath); !ext.isEmpty()) {
            extensions.add(ext);
        }
        const qsizetype slash = file.relPath.indexOf(u'/');
        // "src/ui/a.cpp" counts for "src", and "main.py", having no slash, for "/".
        folders.add(slash >= 0 ? file.relPath.left(slash) : u"/"_s);
        pathSet.insert(file.relPath);
    }

    ProjectProfile profile;
    profile.name = workspace.name();

    QStringList summary;
    for (const auto &[ext, count] : extensions.byCount().mid(0, 4)) {
        summary.append(u"."_s + ext + u" "_s + QString::number(count));
    }
    profile.extSummary = summary.isEmpty() ? u"смешанный репозиторий"_s : summary.join(u", "_s);

    profile.topDirs = folders.byCount();

    constexpr int apiListingPhpFiles = 10;
    if (extensions.count(u"php"_s) > apiListingPhpFiles) {
        for (const IndexedFile &file : textFiles) {
            const QString &path = file.relPath;
            // "api/users.php" is kept; "api/includes/db.php" and "api/config/app.php" are left
            // out.
            if (path.startsWith(u"api/") && path.endsWith(u".php") && !path.contains(u"/includes/")
                && !path.contains(u"/config/")) {
                profile.apiFiles.append(path);
            }
        }
        std::sort(profile.apiFiles.begin(), profile.apiFiles.end());
    }

    const auto anyPath = [&textFiles](auto test) {
        return std::any_of(textFiles.begin(), textFiles.end(), [&test](const IndexedFile &file) {
            return test(file.relPath.toLower());
        });
    };
    // The word "test" anywhere in the lower-cased path is enough to hold this note back.
    if (!anyPath([](const QString &p) { return p.contains(u"test") || p.contains(u"/spec/"); })) {
        profile.notes.append(u"Автотестов в дереве не видно."_s);
    }
    // Compares the whole path, so a readme in a subfolder does not count, while the letter case of
    // the root one is ignored.
    if (!anyPath([](const QString &p) { return p == u"readme.md"; })) {
        profile.notes.append(u"В корне нет README.md."_s);
    }

    // The project guard's own marker decides, so the two can never disagree on what the
    // application's checkout is.
    const std::optional<QString> &root = workspace.root();
    // A workspace without a root is never taken for the application's checkout.
    const bool ownCheckout = root && ProjectGuard::isApplicationRoot(*root);
    profile.purpose = _purpose(profile.name, ownCheckout, textFiles, pathSet, extensions);
    return profile;
}

// The first rule that holds decides, so the order ranks the signs: a project with 25 PHP files and
// a package.json is described as a PHP backend. The last line fits any project, which is why the
// result is never empty.
QString ProjectProfile::_purpose(const QString &name,
                                 bool ownCheckout,
                                 const QList<IndexedFile> &textFiles,
                                 const QSet<QString> &pathSet,
                                 const Tally &extensionCounts)
{
    if (ownCheckout) {
        return u"Клиент HALVETOR: локальный ИИ, проект слева, модель справа, диалог в центре."_s;
    }
    constexpr int phpBackendFiles = 20;
    if (extensionCounts.count(u"php"_s) >= phpBackendFiles) {
        return u"Серверная часть на PHP: кабинеты, API и служебные скрипты."_s;
    }
    constexpr int swiftProjectFiles = 3;
    if (extensionCounts.count(u"swift"_s) >= swiftProjectFiles) {
        return u"Swift-проект «"_s + name + u"»."_s;
    }
    // The set holds whole relative paths in their own letter case, so only a manifest in the root
    // matches, not one in a subfolder.
    if (pathSet.contains(u"package.json"_s)) {
        return u"JavaScript/Node-проект «"_s + name + u"»."_s;
    }
    if (pathSet.contains(u"pubspec.yaml"_s)) {
        return u"Dart-проект «"_s + name + u"»."_s;
    }
    return u"Репозиторий «"_s + name + u"», "_s + QString::number(textFiles.size())
           + u" текстовых файлов."_s;
}

// The order of the parts is their order in the message. Sections with nothing to show are left out
// whole, so no bare heading appears.
QStringList _headerParts(const ProjectProfile &profile,
                         const QList<IndexedFile> &textFiles,
                         qsizetype listed)
{
    QStringList parts{
        u"Проект: "_s + profile.name,
        profile.extSummary,
        u"Отвечай по репозиторию целиком, не по одному открытому файлу."_s,
    };
    if (!profile.purpose.isEmpty()) {
        parts.append(profile.purpose);
    }
    if (!profile.topDirs.isEmpty()) {
        QStringList dirs;
        for (const auto &[folder, count] : profile.topDirs.mid(0, 8)) {
            dirs.append(folder + u"/ ("_s + QString::number(count) + u")"_s);
        }
        parts.append(u"Каталоги: "_s + dirs.join(u", "_s));
    }
    if (!profile.notes.isEmpty()) {
        parts.append(profile.notes.join(u' '));
    }
    if (!profile.apiFiles.isEmpty()) {
        parts.append(u"API:\n"_s + profile.apiFiles.mid(0, 40).join(u'\n'));
    }
    if (!textFiles.isEmpty()) {
        // Secret files are listed by name like any other; their contents are never sent.
        QStringList paths;
        for (const IndexedFile &file : textFiles.mid(0, listed)) {
            paths.append(file.relPath);
        }
        // The heading gives the full number even when the list is cut: with 300 text files and a
        // limit of 40, it says 300 above 40 names.
        parts.append(u"Файлы проекта ("_s + QString::number(textFiles.size()) + u"):\n"_s
                     + paths.join(u'\n'));
    }
    return parts;
}

// Every file is read at most once per pack; a file that cannot be read is remembered as such.
class ReadCache
{
public:
    explicit ReadCache(const Workspace &workspace)
        : _workspace(workspace)
    {}

    // Nothing for a secret file, by its name here or by the name of the file it really is.
    const std::optional<QString> &read(const QString &relPath)
    {
        auto at = _texts.find(relPath);
        if (at == _texts.end()) {
            // A refusal or a failed read is stored as an empty optional, so the next call finds
            // the entry and does not try again.
            at = _texts.insert(relPath,
                               isSecretFile(relPath) ? std::nullopt
                                                     : _workspace.readTextForModel(relPath));
        }
        // The reference points into the hash, and an insert by a later read may move the entries.
        // Finish with one result before asking for the next.
        return *at;
    }

private:
    // Held by reference: the workspace must outlive the cache.
    const Workspace &_workspace;
    QHash<QString, std::optional<QString>> _texts;
};

struct Scored
{
    // Points into the list given to _rank, which must stay alive and unchanged for as long as the
    // ranking is used.
    const IndexedFile *file;
    int score;
};

// Brings backslashes to forward slashes, so that a planned path and a project path compare equal
// whichever form they came in.
QString _slashed(const QString &path)
{
    return QString(path).replace(u'\\', u'/');
}

// Scores add up. For the words "index" and "html", an unplanned index.html starts at 5 as a key
// file, gains 6 for its path, and 6 more if both words stand in its text, 17 in all. Being planned
// would add 12, more than the path match and the selection together.
QList<Scored> _rank(const QList<IndexedFile> &textFiles,
                    const QSet<QString> &planned,
                    const QStringList &tokens,
                    const std::optional<QString> &selectedPath,
                    ReadCache &cache)
{
    QList<Scored> scored;
    int reads = 0;
    for (const IndexedFile &file : textFiles) {
        const QString lowered = file.relPath.toLower();
        if (isSecretFile(lowered)) {
            continue;
        }
        int score = _keyFiles.contains(lastSegment(lowered)) ? 5 : 1;
        if (planned.contains(_slashed(lowered))) {
            score += 12;
        }
        // One matching word is enough, and further ones in the path add nothing.
        if (std::any_of(tokens.begin(), tokens.end(), [&lowered](const QString &token) {
                return lowered.contains(token);
            })) {
            score += 6;
        }
        if (selectedPath && file.relPath == *selectedPath) {
            score += 2;
        }
        // Without search words nothing is read here. Files past the read limit, or too large,
        // still take part with the score from their name.
        if (!tokens.isEmpty() && reads < _scoringReads && file.size < _scoringMaxBytes) {
            ++reads;
            if (const std::optional<QString> &text = cache.read(file.relPath)) {
                const QString head = text->left(_scoringChars).toLower();
                // Counts the words found, not how often each occurs: one word gives 4 points, two
                // give 6. A word repeated in the request counts each time.
                const auto found = std::count_if(tokens.begin(),
                                                 tokens.end(),
                                                 [&head](const QString &token) {
                                                     return head.contains(token);
                                                 });
                if (found > 0) {
                    score += 2 * static_cast<int>(found) + 2;
                }
            }
        }
        scored.append({&file, score});
    }
    std::sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        // std::sort does not keep the order of equal elements, so the path settles ties and the
        // ranking stays the same from run to run.
        return a.file->relPath < b.file->relPath;
    });
    return scored;
}

} // namespace

QString ProjectAnalyst::promptPack(const QString &request,
                                   const Workspace &workspace,
                                   const QStringList &plannedPaths)
{
    QSet<QString> planned;
    for (const QString &path : plannedPaths) {
        if (!isBlank(path)) {
            // Lower-cased and slashed just as _rank treats the project paths; a change to one side
            // must be made on the other.
            planned.insert(_slashed(path).toLower());
        }
    }
    const bool edit = looksLikeEdit(request);
    const bool write = looksLikeBuild(request) || shouldWriteFiles(request);
    const Budget budget = _budgetFor(edit, write, !planned.isEmpty());

    QList<IndexedFile> textFiles;
    for (const IndexedFile &file : workspace.files()) {
        if (file.isText) {
            textFiles.append(file);
        }
    }
    const ProjectProfile profile = ProjectProfile::build(workspace, textFiles);
    const QStringList header = _headerParts(profile, textFiles, budget.listed);

    ReadCache cache(workspace);
    const QList<Scored> ranked
        = _rank(textFiles, planned, _tokenize(request), workspace.selectedPath(), cache);

    // The header and every kept fragment count toward the total budget; the headings, the blank
    // lines between parts, the instruction and the request do not.
    qsizetype length = header.join(u'\n').size();
    QStringList fragments;
    for (const Scored &entry : ranked.mid(0, budget.fragments)) {
        const std::optional<QString> &text = cache.read(entry.file->relPath);
        if (!text) {
            continue;
        }
        // The lower limit applies only where it is lower: an edit's 4000 and a write's 1800 drop
        // to 800, while the 280 of a plain request stays.
        const qsizetype limit = _looksLikeCssLoop(*text) && budget.perFile > _cssLoopLimit
                                    ? _cssLoopLimit
                                    : budget.perFile;
        const QString fragment = u"--- "_s + entry.file->relPath + u"\n"_s + cutUtf16(*text, limit);
        length += fragment.size();
        // Stops at the first fragment that does not fit and looks for no smaller one further down.
        // With a total of 3200, a header of 2500 and fragments of 290, the sums are 2790, 3080 and
        // 3370, so two are kept. A header over the total leaves no fragments but is still sent
        // whole.
        if (length > budget.total) {
            break;
        }
        fragments.append(fragment);
    }

    QStringList parts = header;
    if (!fragments.isEmpty()) {
        parts.append(u"Фрагменты файлов:\n"_s + fragments.join(u"\n\n"_s));
    }
    if (edit || write) {
        parts.append(_writeInstruction);
    }
    parts.append(u"Запрос пользователя:\n"_s + request);
    return parts.join(u"\n\n"_s);
}

} // namespace hv
