/*
 * Picks the project files related to one target, packs slices of them into a prompt block, and
 * lists the project's text files as a tree. pack normalises the unsaved texts, has _rank score the
 * paths, then walks the ranking from the best down, fetching each text through _read and
 * shortening it with _slice until a limit stops it. _rank draws its points from the target's own
 * links, the plan, the words of the request and the file types. Paths are matched as plain
 * strings, so they go through FilePatch::normalize before they are looked up. No results are kept
 * between calls.
 */
#include "agent/project_read.h"

#include "core/ecma_regex.h"
#include "core/paths.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Marks a path without a folder. Callers compare against it by value, so _folderOf must return
// exactly this string for a top-level file.
const QString _root = u"."_s;

QString _folderOf(const QString &path)
{
    // "pages/about.html" gives "pages"; "about.html" has no slash and gives the root marker, as
    // does an empty target.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? _root : path.first(slash);
}

// The written map with its keys normalised; rejected keys are dropped.
ProjectRead::Written _normalizedWritten(const ProjectRead::Written &written)
{
    ProjectRead::Written out;
    // The map is walked in key order, so when two spellings normalise to one path, the later key's
    // text replaces the earlier one.
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QString path = FilePatch::normalize(it.key());
        if (!path.isEmpty()) {
            out.insert(path, it.value());
        }
    }
    return out;
}

} // namespace

bool ProjectRead::_secret(const QString &path)
{
    return isSecretFile(path);
}

QStringList ProjectRead::_tokens(const QString &request)
{
    // The dot counts as part of a word, so a file name stays one token: "Fix nav in index.html"
    // gives "fix", "nav" and "index.html", while "in" falls to the length test.
    static const QRegularExpression separators = ecmaRegex(u"[^0-9a-zа-яё.]+"_s,
                                                           EcmaFlag::ignoreCase);
    QStringList tokens;
    for (QString &piece : request.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (piece.size() >= 3) {
            tokens.append(std::move(piece));
        }
    }
    return tokens;
}

QStringList ProjectRead::_references(const QString &target, const QString &text)
{
    if (isBlank(text)) {
        return {};
    }
    static const std::array<QRegularExpression, 5> patterns{
        ecmaRegex(u"href\\s*=\\s*['\"]([^'\"]+)['\"]"_s, EcmaFlag::ignoreCase),
        ecmaRegex(u"src\\s*=\\s*['\"]([^'\"]+)['\"]"_s, EcmaFlag::ignoreCase),
        ecmaRegex(u"(?:include|require)(?:_once)?\\s*\\(?\\s*['\"]([^'\"]+)['\"]"_s,
                  EcmaFlag::ignoreCase),
        ecmaRegex(u"(?:from|import)\\s+['\"]([^'\"]+)['\"]"_s),
        ecmaRegex(u"require\\(\\s*['\"]([^'\"]+)['\"]"_s),
    };
    const QString folder = _folderOf(target);
    QStringList found;
    // One call can match two patterns, as require('./a.js') does; without this set its path would
    // earn the reference points twice in _rank.
    QSet<QString> seen;
    for (const QRegularExpression &pattern : patterns) {
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            QString value = trimmed(it.next().captured(1));
            if (value.startsWith(u'#') || value.startsWith(u"http") || value.startsWith(u"data:")) {
                continue;
            }
            if (const qsizetype query = value.indexOf(u'?'); query >= 0) {
                value.truncate(query);
            }
            if (const qsizetype anchor = value.indexOf(u'#'); anchor >= 0) {
                value.truncate(anchor);
            }
            // An href of only a query, such as "?p=2", is empty by now, and joining it would yield
            // the folder itself. For a target in "pages", "../css/a.css" becomes "css/a.css".
            if (!value.isEmpty() && folder != _root) {
                // Resolves "../" against the target's folder; a step above the root stays and
                // is refused below.
                value = QDir::cleanPath(folder + u'/' + value);
            }
            const QString path = FilePatch::normalize(value);
            if (!path.isEmpty() && !seen.contains(path)) {
                seen.insert(path);
                found.append(path);
            }
        }
    }
    return found;
}

// The relation runs one way, from the target: a page pairs with scripts, but a script target
// reaches the final return and pairs with nothing.
bool ProjectRead::_pair(const QString &target, const QString &other)
{
    const QString from = lowerExtension(target);
    const QString to = lowerExtension(other);
    const QString name = lastSegment(other).toLower();
    if (from == u"html" || from == u"htm" || from == u"php") {
        return to == u"css" || to == u"js" || name == u"index.html" || name == u"index.php";
    }
    if (from == u"css") {
        return to == u"html" || to == u"htm" || name == u"index.html";
    }
    if (from == u"py") {
        return to == u"py" || name == u"requirements.txt";
    }
    if (from == u"go") {
        return to == u"go" || name == u"go.mod";
    }
    if (from == u"dart") {
        return to == u"dart" || name == u"pubspec.yaml";
    }
    return false;
}

QString ProjectRead::_read(const Workspace &workspace, const Written &written, const QString &path)
{
    // The lookup is exact, so both the keys and `path` must be normalised. A blank entry falls
    // through to the workspace, and a file that cannot be read comes back as an empty string,
    // which pack skips.
    if (const auto entry = written.constFind(path); entry != written.cend() && !isBlank(*entry)) {
        return *entry;
    }
    return workspace.readTextForModel(path).value_or(QString());
}

QString ProjectRead::_slice(const QString &path, const QString &text)
{
    const QString extension = lowerExtension(path);
    // Limits count UTF-16 units. This one holds for the extensions not named below, such as html
    // or py.
    qsizetype limit = 1200;
    if (extension == u"js" || extension == u"mjs") {
        limit = 800;
    } else if (extension == u"css") {
        limit = 900;
    } else if (extension == u"json" || extension == u"md") {
        limit = 700;
    }
    if (text.size() <= limit) {
        return trimmed(text);
    }
    if (extension == u"css") {
        // The design tokens matter more than the first rules: keep the first :root block whole.
        static const QRegularExpression rootBlock = ecmaRegex(u":root\\s*\\{[^}]*\\}"_s);
        if (const QRegularExpressionMatch block = rootBlock.match(text); block.hasMatch()) {
            // The one unit taken off is the newline after the block. A 300-unit block leaves 900 -
            // 300 - 1 = 599 for the rules that follow it; whatever stood before the block is
            // dropped.
            const qsizetype room = limit - block.capturedLength() - 1;
            // An 850-unit block leaves 49, too little for a useful rest, so the block goes alone.
            // A block longer than the limit is also returned uncut, so a css slice can exceed 900.
            if (room <= 80) {
                return block.captured(0);
            }
            return block.captured(0) + u'\n'
                   + trimmed(cutUtf16(QStringView(text).sliced(block.capturedEnd()), room));
        }
    }
    return trimmed(cutUtf16(text, limit));
}

QStringList ProjectRead::_rank(const QString &target,
                               const QStringList &planPaths,
                               const QString &request,
                               const Workspace &workspace,
                               const Written &written)
{
    QSet<QString> candidates;
    QStringList order; // candidates in the order they were met, for a stable walk
    // Only the index is filtered by isText; written and planned paths enter without that test. The
    // target itself is refused, since the pack is about its neighbours.
    const auto addCandidate = [&](const QString &raw) {
        const QString path = FilePatch::normalize(raw);
        if (path.isEmpty() || path == target || _secret(path) || candidates.contains(path)) {
            return;
        }
        candidates.insert(path);
        order.append(path);
    };
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        addCandidate(it.key());
    }
    for (const QString &path : planPaths) {
        addCandidate(path);
    }
    for (const IndexedFile &file : workspace.files()) {
        if (file.isText) {
            addCandidate(file.relPath);
        }
    }

    const QString targetText = target.isEmpty() ? QString() : _read(workspace, written, target);
    const QStringList references = _references(target, targetText);
    const QStringList tokens = _tokens(request);
    const QString folder = _folderOf(target);

    QHash<QString, int> scores;
    // Repeats the checks of addCandidate because references arrive here without having passed it.
    // Planned paths are already candidates, so they score even before they exist; pack later skips
    // them if they have no text.
    const auto bump = [&](const QString &raw, int points) {
        const QString path = FilePatch::normalize(raw);
        if (path.isEmpty() || path == target || _secret(path)) {
            return;
        }
        // A path outside the index counts when it can be read: one read proves it exists.
        if (!candidates.contains(path) && !written.contains(path)
            && !workspace.readTextForModel(path)) {
            return;
        }
        scores[path] += points;
    };

    // A linked sheet shows how points add up: for "site/index.html" linking to an indexed
    // "site/style.css", 12 for the link, 4 for the shared folder and 8 for the pair make 24, and a
    // request with the word "style" adds 5.
    for (const QString &reference : references) {
        bump(reference, 12);
    }
    for (const QString &path : planPaths) {
        bump(path, 3);
    }
    static const QStringList entryNames{u"index.html"_s, u"index.php"_s, u"main.py"_s, u"app.py"_s};
    for (const QString &candidate : std::as_const(order)) {
        int points = 0;
        // At the root the shared folder earns nothing, otherwise every top-level file would gain
        // the same points.
        if (folder != _root && _folderOf(candidate) == folder) {
            points += 4;
        }
        if (entryNames.contains(lastSegment(candidate))) {
            points += 3;
        }
        if (_pair(target, candidate)) {
            points += 8;
        }
        const QString lowered = candidate.toLower();
        // One matching token is enough, and further matches add nothing, so a long request does
        // not outweigh a real link.
        if (std::any_of(tokens.cbegin(), tokens.cend(), [&lowered](const QString &token) {
                return lowered.contains(token);
            })) {
            points += 5;
        }
        if (points > 0) {
            bump(candidate, points);
        }
    }

    QList<std::pair<QString, int>> ranked;
    for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
        if (it.value() > 0) {
            ranked.append({it.key(), it.value()});
        }
    }
    // A QHash has no defined order, so equal scores are settled by path to give the same ranking
    // on each run.
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList paths;
    for (const auto &[path, score] : ranked) {
        paths.append(path);
    }
    return paths;
}

QString ProjectRead::pack(const QString &target,
                          const QStringList &planPaths,
                          const QString &request,
                          const Workspace &workspace,
                          const Written &written)
{
    const Written texts = _normalizedWritten(written);
    const QStringList ranked
        = _rank(FilePatch::normalize(target), planPaths, request, workspace, texts);
    QStringList pieces;
    qsizetype length = 0;
    for (const QString &path : ranked) {
        // Blank files were never appended, so they do not use up one of the six places.
        if (pieces.size() >= maxPieces || length >= maxPackChars) {
            break;
        }
        const QString text = _read(workspace, texts, path);
        if (isBlank(text)) {
            continue;
        }
        QString piece = u"--- "_s + path + u'\n' + _slice(path, text);
        // The length covers path lines and slices, not the heading or the blank lines between
        // pieces. With pieces of 1220, three make 3660 and a fourth would make 4880, so the pack
        // ends at three; smaller files further down are not tried.
        length += piece.size();
        if (length > maxPackChars && !pieces.isEmpty()) {
            break;
        }
        pieces.append(std::move(piece));
    }
    if (pieces.isEmpty()) {
        return {};
    }
    return u"Открытые для сверки файлы проекта (не весь репозиторий, только связанные):\n"_s
           + pieces.join(u"\n\n"_s);
}

QString ProjectRead::tree(const Workspace &workspace)
{
    QStringList visible;
    for (const IndexedFile &file : workspace.files()) {
        if (file.isText && !_secret(file.relPath)) {
            visible.append(file.relPath);
        }
    }
    if (visible.isEmpty()) {
        return {};
    }
    // The heading carries the full count even when fewer paths follow. With 100 visible files it
    // says 100, lists 80, and the last line reports the other 20. The min is needed because
    // first() must not be asked for more elements than the list holds.
    QString text = u"Дерево проекта ("_s + QString::number(visible.size()) + u"):\n"_s
                   + visible.first(std::min(visible.size(), maxTreePaths)).join(u'\n');
    if (visible.size() > maxTreePaths) {
        text += u"\n… ещё "_s + QString::number(visible.size() - maxTreePaths);
    }
    return text;
}

} // namespace hv
