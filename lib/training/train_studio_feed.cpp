/*
 * Turns stored training examples into guidance for web page requests and completes the file
 * changes that an answer left out. Examples come from the agent folder beside an adapter or,
 * failing that, from the studio's own list, and they feed both the prompt pack and the search for
 * a reference folder. The completing methods take a mutation list and return additions for missing
 * style sheets, folders, images and fonts, asking the workspace about each target path first. They
 * read the disk but only describe changes, leaving the applying to the caller. Asset copies depend
 * on the style sheets in the list they receive, so the sheets have to be added before the assets
 * are worked out.
 */
#include "agent/fenced_file_reply.h"
#include "core/atomic_file.h"
#include "core/ecma_regex.h"
#include "core/paths.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Training data and agent descriptions larger than this are not the studio's own files.
constexpr qint64 maxAgentFileBytes = 64LL * 1024 * 1024;
// These limits count UTF-16 units, not bytes or tokens. The first two cap one example's answer,
// the third caps all example blocks of a pack together; the introduction and the layout text are
// not counted.
constexpr qsizetype trainedAnswerLimit = 6000;
constexpr qsizetype cueAnswerLimit = 2200;
constexpr qsizetype packBudget = 14000;
// How many entries of the project's parent folder may hold the reference assets.
constexpr int parentEntriesLooked = 41;

// The agent folder of a trained offer: the parent of its adapter folder.
std::optional<QString> _agentDir(const std::optional<ModelOffer> &offer)
{
    // A missing offer, a missing adapter path and a blank one all mean "no agent", which sends
    // callers to the studio's own data.
    if (!offer || !offer->adapterPath || isBlank(*offer->adapterPath)) {
        return std::nullopt;
    }
    // Cleaning comes first because a trailing slash would hide the real last segment:
    // "/m/agent/adapter/" becomes "/m/agent/adapter", whose parent is "/m/agent".
    return parentPath(QDir::cleanPath(trimmed(*offer->adapterPath)));
}

std::optional<Json> _readJsonObject(const QString &path)
{
    return readAgentJson(path);
}

std::optional<EtalonLayout> _layoutOf(const std::optional<Json> &object)
{
    return agentLayoutOf(object);
}

// The trimmed "sourceRoot" of the agent's meta.json, when it names one.
std::optional<QString> _metaSourceRoot(const QString &agentDir)
{
    const std::optional<Json> meta = _readJsonObject(agentDir + u"/meta.json"_s);
    if (!meta) {
        return std::nullopt;
    }
    // A missing key, a value that is not text and a blank text give the same empty result as a
    // missing file, so callers have one case to test.
    const auto it = meta->find("sourceRoot");
    if (it == meta->end() || !it->is_string()) {
        return std::nullopt;
    }
    const QString root = trimmed(json::text(*it));
    return root.isEmpty() ? std::nullopt : std::optional<QString>(root);
}

// A text or null under `key`; anything else makes the entry unreadable.
bool _readText(const Json &object, std::string_view key, QString &into)
{
    // An absent key and a null both succeed with an empty text, and `into` is cleared so no older
    // value survives. Whether an empty text is acceptable is decided later by readChatJsonl.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        into.clear();
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    into = json::text(*it);
    return true;
}

QString _cutAnswer(const QString &answer, qsizetype limit)
{
    if (answer.size() <= limit) {
        return answer;
    }
    // The mark is added after the cut, so a shortened answer can be two units longer than `limit`.
    return cutUtf16(answer, limit) + u"\n…"_s;
}

bool _isHtmlPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(u".html"_s) || lower.endsWith(u".htm"_s);
}

// The comparison is exact, including case and any "./" prefix, so a path has to be in the same
// form as the mutation paths before it is looked up.
bool _hasPath(const QList<FileMutation> &mutations, const QString &path)
{
    return std::any_of(mutations.begin(), mutations.end(), [&](const FileMutation &mutation) {
        return mutation.path == path;
    });
}

// Counts how many of the references exist as files below the folder. A folder that does not exist
// scores 0, the same as one without a single hit, so locateAssetRoot can pass in candidates
// unchecked.
int _scoreFolder(const QString &folder, const QStringList &refs)
{
    if (!QFileInfo(folder).isDir()) {
        return 0;
    }
    int score = 0;
    for (const QString &ref : refs) {
        if (QFileInfo(folder + u'/' + ref).isFile()) {
            ++score;
        }
    }
    return score;
}

} // namespace

// Reads one example per line and drops lines it cannot use, so a damaged record costs only itself.
// A missing or unreadable file gives an empty list, which examplesFor takes as the signal to fall
// back.
QList<TrainExample> TrainStudio::readChatJsonl(const QString &file)
{
    QList<TrainExample> examples;
    if (!QFileInfo(file).isFile()) {
        return examples;
    }
    const Result<QByteArray> bytes = readFileBytes(file, maxAgentFileBytes);
    if (!bytes) {
        return examples;
    }
    // Ids join a hash of the cleaned path with the position among accepted examples. An unchanged
    // file therefore gives the same ids on each read, and skipped lines leave no gaps in the
    // numbering.
    const QString idStem = QString::number(stableTextHash(QDir::cleanPath(file)));
    const QList<QByteArray> lines = bytes->split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const std::optional<Json> record = json::parse(line);
        if (!record || !record->is_object()) {
            continue;
        }
        const auto messages = record->find("messages");
        if (messages != record->end() && !messages->is_null() && !messages->is_array()) {
            continue;
        }
        QString system;
        QString user;
        QString assistant;
        bool readable = true;
        if (messages != record->end() && messages->is_array()) {
            for (const Json &entry : *messages) {
                if (!entry.is_object()) {
                    continue;
                }
                QString role;
                QString content;
                // A role or content of the wrong type rejects the whole record, while an entry
                // that is not an object is merely passed over.
                if (!_readText(entry, "role", role) || !_readText(entry, "content", content)) {
                    readable = false;
                    break;
                }
                // Each role keeps its last text, so a conversation of several turns becomes one
                // example made from its final user and assistant messages. Other roles are
                // ignored.
                if (role == u"system"_s) {
                    system = content;
                } else if (role == u"user"_s) {
                    user = content;
                } else if (role == u"assistant"_s) {
                    assistant = content;
                }
            }
        }
        // Both sides of the pair are required; the system text may stay empty.
        if (!readable || isBlank(user) || isBlank(assistant)) {
            continue;
        }
        examples.append(
            TrainExample{idStem + u'-' + QString::number(examples.size()), user, assistant, system});
    }
    return examples;
}

QList<TrainExample> TrainStudio::examplesFor(const std::optional<ModelOffer> &offer) const
{
    const std::optional<QString> agentDir = _agentDir(offer);
    if (!agentDir) {
        return _examples;
    }
    // The agent's file replaces the studio's list and is never merged with it. It is read anew on
    // each call, so assetMutations can read it a second time through layoutFor.
    QList<TrainExample> read = readChatJsonl(*agentDir + u"/data/train.jsonl"_s);
    return read.isEmpty() ? _examples : read;
}

bool TrainStudio::looksLikeWeb(const QList<TrainExample> &examples)
{
    return std::any_of(examples.begin(), examples.end(), [](const TrainExample &example) {
        const QString text = (example.user + u'\n' + example.assistant).toLower();
        if (text.contains(u"<html"_s) || text.contains(u"<!doctype"_s)
            || text.contains(u"</body>"_s)) {
            return true;
        }
        // A brace alone is too common in JSON and program code, so it counts only together with a
        // typical CSS word: "body { margin: 0 }" is web, {"a": 1} is not.
        return text.contains(u'{')
               && (text.contains(u"margin"_s) || text.contains(u"font-"_s)
                   || text.contains(u"#wrap"_s));
    });
}

QString TrainStudio::dialogCue() const
{
    return trimmed(_userDraft);
}

bool TrainStudio::cueHits(const QString &request) const
{
    const QString cue = dialogCue().toLower();
    // An empty cue would be found in every request, and a single letter in nearly all, so anything
    // under two characters never hits.
    if (cue.size() < 2) {
        return false;
    }
    return request.toLower().contains(cue);
}

std::optional<QString> TrainStudio::stylePackFor(const QString &request,
                                                 const std::optional<ModelOffer> &offer,
                                                 const QList<TrainExample> &examples,
                                                 bool trained,
                                                 const Workspace &workspace) const
{
    // A trained offer gets the pack for any request as long as there are examples. Without
    // training, the request must contain the text typed as the user draft, compared without regard
    // to case.
    if (examples.isEmpty() || (!trained && !cueHits(request))) {
        return std::nullopt;
    }
    QString text;
    if (trained) {
        text += u"Эталоны только для школы вёрстки. Не цитируй этот блок в ответе. Сразу два "
                "отдельных файла: ```html index.html и ```css style.css. HTML и CSS нельзя "
                "склеивать в один кусок. CSS обязателен, путь как в эталоне (обычно style.css). "
                "Не подменяй на Tailwind-лендинг. Тема и тексты — из запроса, если их задали.\n"_s;
        const EtalonLayout layout = layoutFor(offer, workspace);
        if (!layout.isEmpty()) {
            text += u"\nСтруктура эталона. Создай все папки и файлы:\n"_s + layout.describe()
                    + u'\n';
        }
    } else {
        text += u"Эталоны на запрос «"_s + dialogCue()
                + u"». Держи ту же школу вёрстки, сетки, CSS и приёмов. Тему, тексты и число "
                  "страниц возьми из текущего задания, не копируй названия старых проектов.\n"_s;
    }
    const qsizetype limit = trained ? trainedAnswerLimit : cueAnswerLimit;
    qsizetype used = 0;
    for (const TrainExample &example : examples) {
        // Requests built from files carry the path in backticks, which makes them useful as
        // headings. Other requests are replaced by a neutral word, so an old task's wording does
        // not end up above its answer.
        const QString heading = example.user.contains(u'`') ? example.user : u"эталон"_s;
        const QString block = u"\n### "_s + heading + u"\n```\n"_s
                              + _cutAnswer(example.assistant, limit) + u"\n```\n"_s;
        // The first block that would overflow ends the pack, and later, shorter ones are not
        // tried. With the neutral heading, a cut trained answer makes a block of about 6023 units,
        // so two fit (12046) and a third does not; cut cue answers take about 2223 each, so six
        // fit.
        if (used + block.size() > packBudget) {
            break;
        }
        used += block.size();
        text += block;
    }
    return text;
}

EtalonLayout TrainStudio::layoutFor(const std::optional<ModelOffer> &offer,
                                    const Workspace &workspace) const
{
    // Sources are tried from the most specific to the vaguest, and an empty layout counts as a
    // miss. Recorded layouts come before scans because they do not depend on the original folder
    // still being on this disk.
    if (const std::optional<QString> agentDir = _agentDir(offer)) {
        if (const auto tree = _layoutOf(_readJsonObject(*agentDir + u"/tree.json"_s));
            tree && !tree->isEmpty()) {
            return *tree;
        }
        if (const auto meta = _layoutOf(_readJsonObject(*agentDir + u"/meta.json"_s));
            meta && !meta->isEmpty()) {
            return *meta;
        }
        if (const std::optional<QString> source = _metaSourceRoot(*agentDir)) {
            EtalonLayout scanned = EtalonLayout::scan(*source);
            if (!scanned.isEmpty()) {
                return scanned;
            }
        }
        const QString assets = *agentDir + u"/assets"_s;
        if (QFileInfo(assets).isDir()) {
            EtalonLayout scanned = EtalonLayout::scan(assets);
            if (!scanned.isEmpty()) {
                return scanned;
            }
        }
    }
    if (!_layout.isEmpty()) {
        return _layout;
    }
    // Last resort: the images and fonts named in the examples point to a folder that holds at
    // least one of them, and that folder is scanned.
    QStringList refs;
    for (const TrainExample &example : examplesFor(offer)) {
        refs += assetRefsOf(example.assistant);
    }
    if (const std::optional<QString> root = locateAssetRoot(offer, workspace, refs)) {
        EtalonLayout scanned = EtalonLayout::scan(*root);
        if (!scanned.isEmpty()) {
            return scanned;
        }
    }
    // The member is known to be empty here, so this returns "no layout", which callers test with
    // isEmpty().
    return _layout;
}

QList<FileMutation> TrainStudio::ensureEtalonStyles(QList<FileMutation> mutations,
                                                    const Workspace &workspace,
                                                    const QList<TrainExample> &examples) const
{
    // These pointers refer to elements of `mutations`, and appending may move those elements. They
    // must not be used once the loop at the end starts to append.
    QList<const FileMutation *> pages;
    for (const FileMutation &mutation : mutations) {
        if (_isHtmlPath(mutation.path)) {
            pages.append(&mutation);
        }
    }
    // Without an HTML page in the answer there is nothing to style, so a change to other files
    // passes through untouched.
    if (pages.isEmpty() || examples.isEmpty()) {
        return mutations;
    }
    // The closing quote must follow ".css" directly, so "style.css" is captured while
    // "style.css?v=2" is not. The pattern is static and is built only once.
    static const QRegularExpression linkPattern
        = ecmaRegex(u"<link[^>]*href\\s*=\\s*['\"]([^'\"]+\\.css)['\"]"_s, EcmaFlag::ignoreCase);
    QStringList links;
    for (const FileMutation *page : std::as_const(pages)) {
        // One match is taken per page, the first link of this form in its text.
        const QRegularExpressionMatch match = linkPattern.match(page->after);
        if (!match.hasMatch()) {
            continue;
        }
        const QString link = FilePatch::normalize(match.captured(1));
        // Addresses on the web cannot be supplied as project files, and a sheet shared by several
        // pages is listed once.
        if (!link.isEmpty() && !link.startsWith(u"http"_s) && !links.contains(link)) {
            links.append(link);
        }
    }
    // A page that links only sheets on the web still needs the reference sheet.
    if (links.isEmpty()) {
        links.append(u"style.css"_s);
    }
    QStringList missing;
    for (const QString &link : std::as_const(links)) {
        if (!_hasPath(mutations, link)) {
            missing.append(link);
        }
    }
    // If the answer already writes each linked sheet, it is left exactly as it came.
    if (missing.isEmpty()) {
        return mutations;
    }
    // The first example whose request names a ".css" file wins and ends the search. Until one is
    // found, each later answer that looks like CSS replaces the earlier choice, so without a named
    // sheet the last such answer is used.
    const TrainExample *sheet = nullptr;
    for (const TrainExample &example : examples) {
        const bool namesCss = example.user.toLower().contains(u".css"_s);
        if (!namesCss && !FencedFileReply::looksLikeCss(example.assistant)) {
            continue;
        }
        // Answers under 40 characters are too short to serve as a style sheet, even when the
        // request names one.
        if (trimmed(example.assistant).size() < 40) {
            continue;
        }
        sheet = &example;
        if (namesCss) {
            break;
        }
    }
    if (!sheet) {
        return mutations;
    }
    const QString body = trimmed(sheet->assistant);
    // Each missing link receives the same body. A path for which the workspace gives no writable
    // target is skipped, and the remaining ones are still handled.
    for (const QString &link : std::as_const(missing)) {
        const std::optional<QString> target = workspace.writableUrlFor(link);
        if (!target) {
            continue;
        }
        // A sheet can be on disk although the answer does not write it. It then becomes an update
        // whose `before` holds the old text, or an empty text if that cannot be read.
        const bool present = QFileInfo::exists(*target);
        FileMutation added;
        added.path = link;
        added.kind = present ? MutationKind::update : MutationKind::create;
        added.before = workspace.readText(link).value_or(QString());
        added.after = body;
        mutations.append(std::move(added));
    }
    return mutations;
}

QList<FileMutation> TrainStudio::ensureEtalonLayout(QList<FileMutation> mutations,
                                                    const Workspace &workspace,
                                                    const std::optional<ModelOffer> &offer) const
{
    const EtalonLayout layout = layoutFor(offer, workspace);
    if (layout.isEmpty()) {
        return mutations;
    }
    QList<FileMutation> folders;
    // Starts with the paths the answer already uses and then collects the folders handled here, so
    // a folder listed twice in the layout is processed once.
    QSet<QString> named;
    for (const FileMutation &mutation : std::as_const(mutations)) {
        named.insert(mutation.path);
    }
    for (const QString &dir : layout.dirs) {
        if (named.contains(dir)) {
            continue;
        }
        named.insert(dir);
        const std::optional<QString> target = workspace.writableUrlFor(dir);
        // Anything already at that path, folder or file, is left alone.
        if (!target || QFileInfo::exists(*target)) {
            continue;
        }
        FileMutation mkdir;
        mkdir.path = dir;
        mkdir.kind = MutationKind::mkdir;
        folders.append(std::move(mkdir));
    }
    if (folders.isEmpty()) {
        return mutations;
    }
    // Folders go in front so that a list applied in order creates them before the files that
    // belong inside.
    return folders + mutations;
}

QStringList TrainStudio::assetRefsOf(const QString &text)
{
    // Finds local image and font references in CSS url() and in src or href attributes; the two
    // lookaheads exclude web addresses and inline data. The match ends at the extension, so
    // url(img/bg.png?v=2) yields "img/bg.png".
    static const QRegularExpression assetRef
        = ecmaRegex(u"(?:url\\s*\\(\\s*['\"]?|(?:src|href)\\s*=\\s*['\"])(?!https?:)(?!data:)"
                    "([^'\")\\s]+\\.(?:png|jpe?g|gif|webp|svg|ico|bmp|woff2?|ttf|otf))"_s,
                    EcmaFlag::ignoreCase);
    QStringList refs;
    QRegularExpressionMatchIterator matches = assetRef.globalMatch(text);
    while (matches.hasNext()) {
        QString ref = trimmed(matches.next().captured(1));
        // Slashes are unified before the prefixes are removed, so ".\img\a.png", "./img/a.png" and
        // "/img/a.png" all become "img/a.png" and count as one reference.
        ref.replace(u'\\', u'/');
        if (ref.startsWith(u"./"_s)) {
            ref.remove(0, 2);
        }
        while (ref.startsWith(u'/')) {
            ref.remove(0, 1);
        }
        // References are later joined to a folder path, and ".." could lead out of that folder, so
        // any text containing it is dropped.
        if (ref.isEmpty() || ref.contains(u".."_s) || refs.contains(ref)) {
            continue;
        }
        refs.append(ref);
    }
    // Sorting makes the result independent of where the references stand in the text.
    std::sort(refs.begin(), refs.end());
    return refs;
}

QStringList TrainStudio::assetDestsFor(const QString &ref, const QStringList &cssPaths)
{
    // A page looks for an asset from its own place, but url() in a style sheet is resolved from
    // the sheet's folder, so both places are offered. For "img/a.png" and "css/style.css" the
    // result is "css/img/a.png" and "img/a.png".
    QStringList dests{ref};
    for (const QString &css : cssPaths) {
        const QString folder = parentPath(QString(css).replace(u'\\', u'/'));
        // A sheet in the project root adds nothing, since the plain reference already covers that
        // place.
        if (folder.isEmpty() || folder == u"."_s) {
            continue;
        }
        const QString dest = folder + u'/' + ref;
        if (!dests.contains(dest)) {
            dests.append(dest);
        }
    }
    std::sort(dests.begin(), dests.end());
    return dests;
}

std::optional<QString> TrainStudio::locateAssetRoot(const std::optional<ModelOffer> &offer,
                                                    const Workspace &workspace,
                                                    const QStringList &refs) const
{
    if (refs.isEmpty()) {
        return std::nullopt;
    }
    // The order matters because it settles ties: the agent's folders come first, then remembered
    // sources, the open project and the source named in meta.json.
    QStringList candidates;
    const std::optional<QString> agentDir = _agentDir(offer);
    if (agentDir) {
        candidates << *agentDir + u"/assets"_s << *agentDir;
    }
    if (_sourceRoot) {
        candidates << *_sourceRoot;
    }
    candidates << _assetFolders;
    if (workspace.root()) {
        candidates << *workspace.root();
    }
    if (agentDir) {
        if (const std::optional<QString> source = _metaSourceRoot(*agentDir)) {
            candidates << *source;
        }
    }
    std::optional<QString> best;
    int bestScore = 0;
    const auto consider = [&](const QString &folder) {
        const int score = _scoreFolder(folder, refs);
        // Only a strictly higher score replaces the current best, so with equal hits the earlier
        // candidate stays.
        if (score > bestScore) {
            best = folder;
            bestScore = score;
        }
    };
    for (const QString &candidate : std::as_const(candidates)) {
        consider(candidate);
    }
    if (workspace.root()) {
        const QString parent = parentPath(QDir::cleanPath(*workspace.root()));
        if (!parent.isEmpty() && QFileInfo(parent).isDir()) {
            // The project's neighbours are tried last. Files use up the limit of entries too, and
            // the iterator promises no order, so in a crowded parent folder some neighbours may go
            // unvisited. The project itself can turn up again, but an equal score changes nothing.
            QDirIterator entries(parent,
                                 QDir::AllEntries | QDir::Hidden | QDir::System
                                     | QDir::NoDotAndDotDot);
            for (int looked = 0; looked < parentEntriesLooked && entries.hasNext(); ++looked) {
                entries.next();
                const QFileInfo info = entries.fileInfo();
                if (info.isDir() && !info.isSymLink()) {
                    consider(info.filePath());
                }
            }
        }
    }
    // One matching file is enough to accept a folder, so callers must expect other references to
    // be absent from it.
    return bestScore >= 1 ? best : std::nullopt;
}

QList<FileMutation> TrainStudio::assetMutations(const std::optional<ModelOffer> &offer,
                                                const Workspace &workspace,
                                                const QList<FileMutation> &mutations) const
{
    QList<FileMutation> added;
    // References are gathered from the examples, from the texts of the current changes and from
    // the layout, and each is kept once.
    QStringList refs;
    const auto take = [&refs](const QStringList &found) {
        for (const QString &ref : found) {
            if (!refs.contains(ref)) {
                refs.append(ref);
            }
        }
    };
    for (const TrainExample &example : examplesFor(offer)) {
        take(assetRefsOf(example.assistant));
    }
    for (const FileMutation &mutation : mutations) {
        take(assetRefsOf(mutation.after));
    }
    take(layoutFor(offer, workspace).assets());
    if (refs.isEmpty()) {
        return added;
    }
    const std::optional<QString> root = locateAssetRoot(offer, workspace, refs);
    if (!root) {
        return added;
    }
    // Only sheets in the list passed in are seen. Those added by ensureEtalonStyles get assets
    // beside them only if its result is what arrives here.
    QStringList cssPaths;
    QSet<QString> taken;
    for (const FileMutation &mutation : mutations) {
        if (mutation.path.toLower().endsWith(u".css"_s)) {
            cssPaths.append(mutation.path);
        }
        // Paths the answer writes itself are reserved, so an asset copy never competes with them.
        taken.insert(mutation.path);
    }
    for (const QString &ref : std::as_const(refs)) {
        const QFileInfo source(*root + u'/' + ref);
        if (!source.isFile()) {
            continue;
        }
        for (const QString &dest : assetDestsFor(ref, cssPaths)) {
            if (taken.contains(dest)) {
                continue;
            }
            taken.insert(dest);
            const std::optional<QString> target = workspace.writableUrlFor(dest);
            if (!target) {
                continue;
            }
            const QFileInfo present(*target);
            // An existing file of equal size is taken as already copied; the contents are not
            // compared.
            if (present.isFile() && present.size() == source.size()) {
                continue;
            }
            FileMutation copy;
            copy.path = dest;
            copy.kind = present.exists() ? MutationKind::update : MutationKind::create;
            // The change carries the path of the file to copy and leaves the text fields empty,
            // because images and fonts cannot travel as text.
            copy.sourcePath = source.absoluteFilePath();
            added.append(std::move(copy));
        }
    }
    return added;
}

} // namespace hv
