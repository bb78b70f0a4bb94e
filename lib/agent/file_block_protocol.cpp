#include "agent/file_block_protocol.h"

#include "core/ecma_regex.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct Block
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString operation; // upper case
    QString path;      // as written
    QStringView body;  // in the text the block was found in
};

// Every match of `whole` in reply order, as a global search would find them, but started only
// where `head` (a prefix of `whole`, whose every match begins with `lead`) matches. The head is
// tried only where `lead` stands, found by a plain search, so the whole reply is never run
// through a pattern. Once `whole` fails where its head matched, it fails at every later head too
// (the lazy body of the patterns here would have reached the same closing text), so the search
// stops there instead of rescanning the rest of the text from each later head: that keeps a long
// reply with many unclosed openers linear. A text that is no valid UTF-16 matches nothing, as
// the patterns' own check would find; it is made once, and no match repeats it.
QList<QRegularExpressionMatch> _matchesFromHeads(const QString &text,
                                                 QStringView lead,
                                                 const QRegularExpression &head,
                                                 const QRegularExpression &whole)
{
    QList<QRegularExpressionMatch> found;
    if (findLiteral(text, lead) < 0 || !QStringView(text).isValidUtf16()) {
        return found;
    }
    const auto checked = QRegularExpression::DontCheckSubjectStringMatchOption;
    qsizetype position = 0;
    while (position <= text.size()) {
        const qsizetype at = findLiteral(text, lead, position);
        if (at < 0) {
            break;
        }
        const QRegularExpressionMatch opening
            = head.match(text,
                         at,
                         QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption | checked);
        if (!opening.hasMatch()) {
            position = at + 1;
            continue;
        }
        QRegularExpressionMatch match = whole.match(text,
                                                    at,
                                                    QRegularExpression::NormalMatch,
                                                    QRegularExpression::AnchorAtOffsetMatchOption
                                                        | checked);
        if (!match.hasMatch()) {
            break;
        }
        position = match.capturedEnd() > match.capturedStart() ? match.capturedEnd()
                                                               : match.capturedEnd() + 1;
        found.append(std::move(match));
    }
    return found;
}

// The blocks of a reply, as a global search for
// "%%%HALVETOR\s+(OP)\s*:?\s*([^\n]+)\n([\s\S]*?)%%%HALVETOR\s+END" would find them. The
// pattern runs only on a block's opening line; its body is the text up to the first closing
// marker after that line, found by a plain search (the lazy body stops at the same place). Only
// where no closing marker follows is the whole pattern tried, for what its backtracking may
// still find; where it fails, it fails at every later opening too.
QList<Block> _blocks(const QString &text)
{
    static const QRegularExpression head
        = ecmaRegex(u"%%%HALVETOR\\s+(CREATE|UPDATE|PATCH|DELETE|MKDIR)"_s, EcmaFlag::ignoreCase);
    static const QRegularExpression opening
        = ecmaRegex(u"%%%HALVETOR\\s+(CREATE|UPDATE|PATCH|DELETE|MKDIR)\\s*:?\\s*([^\\n]+)\\n"_s,
                    EcmaFlag::ignoreCase);
    static const QRegularExpression closing = ecmaRegex(u"%%%HALVETOR\\s+END"_s,
                                                        EcmaFlag::ignoreCase);
    static const QRegularExpression whole
        = ecmaRegex(u"%%%HALVETOR\\s+(CREATE|UPDATE|PATCH|DELETE|MKDIR)\\s*:?\\s*([^\\n]+)\\n"
                    u"([\\s\\S]*?)%%%HALVETOR\\s+END"_s,
                    EcmaFlag::ignoreCase);
    static const QString marker = u"%%%"_s;
    QList<Block> blocks;
    if (findLiteral(text, marker) < 0 || !QStringView(text).isValidUtf16()) {
        return blocks; // no marker, or a text that no pattern matches
    }
    const auto options = QRegularExpression::AnchorAtOffsetMatchOption
                         | QRegularExpression::DontCheckSubjectStringMatchOption;
    const auto at = [&](const QRegularExpression &re, qsizetype offset) {
        return re.match(text, offset, QRegularExpression::NormalMatch, options);
    };
    qsizetype position = 0;
    for (qsizetype start = findLiteral(text, marker, position); start >= 0;
         start = findLiteral(text, marker, position)) {
        if (!at(head, start).hasMatch()) {
            position = start + 1;
            continue;
        }
        const QRegularExpressionMatch open = at(opening, start);
        qsizetype close = -1;
        qsizetype end = -1;
        if (open.hasMatch()) {
            for (qsizetype mark = findLiteral(text, marker, open.capturedEnd()); mark >= 0;
                 mark = findLiteral(text, marker, mark + 1)) {
                if (const QRegularExpressionMatch found = at(closing, mark); found.hasMatch()) {
                    close = mark;
                    end = found.capturedEnd();
                    break;
                }
            }
        }
        if (close >= 0) {
            blocks.append(
                {start,
                 end - start,
                 open.captured(1).toUpper(),
                 open.captured(2),
                 QStringView(text).sliced(open.capturedEnd(), close - open.capturedEnd())});
        } else if (const QRegularExpressionMatch m = at(whole, start); m.hasMatch()) {
            blocks.append({start,
                           m.capturedLength(),
                           m.captured(1).toUpper(),
                           m.captured(2),
                           m.capturedView(3)});
            end = m.capturedEnd();
        } else {
            break;
        }
        position = end;
    }
    return blocks;
}

QString _cut(const QString &text, const QList<Block> &blocks)
{
    QString kept;
    qsizetype position = 0;
    for (const Block &block : blocks) {
        kept += QStringView(text).sliced(position, block.start - position);
        position = block.start + block.length;
    }
    kept += QStringView(text).sliced(position);
    return kept;
}

std::optional<QString> _applyHunks(const QString &current, const QString &body)
{
    static const QRegularExpression head = ecmaRegex(u"<<{3,}\\s*SEARCH\\s*\\n"_s,
                                                     EcmaFlag::ignoreCase);
    static const QRegularExpression whole
        = ecmaRegex(u"<<{3,}\\s*SEARCH\\s*\\n([\\s\\S]*?)\\n?={3,}\\s*\\n([\\s\\S]*?)\\n?>{3,}\\s*"
                    u"REPLACE"_s,
                    EcmaFlag::ignoreCase);
    const QList<QRegularExpressionMatch> hunks = _matchesFromHeads(body, u"<<<<", head, whole);
    if (hunks.isEmpty()) {
        return std::nullopt;
    }
    QString text = current;
    int applied = 0;
    for (const QRegularExpressionMatch &hunk : hunks) {
        const QString search = hunk.captured(1);
        const qsizetype at = search.isEmpty() ? -1 : text.indexOf(search);
        if (at < 0) {
            continue;
        }
        text.replace(at, search.size(), hunk.captured(2));
        ++applied;
    }
    if (applied == 0) {
        return std::nullopt;
    }
    return text;
}

std::optional<FileMutation> _mutation(const QString &operation,
                                      const QString &rawPath,
                                      QStringView bodyView,
                                      const std::optional<WriteScope> &scope)
{
    const QString path = FilePatch::normalize(rawPath);
    if (path.isEmpty() || !scope || !scope->allows(path) || isSecretFile(path)
        || bodyView.size() > FileBlockProtocol::maxBodyChars) {
        return std::nullopt;
    }
    const QString body = bodyView.toString();
    if (operation == u"CREATE") {
        // A create over an existing file records what it replaces, like an update.
        const std::optional<QString> target = scope->urlFor(path);
        if (!target || !QFileInfo::exists(*target)) {
            return FileMutation{path, MutationKind::create, {}, body, std::nullopt};
        }
        return FileBlockProtocol::replacing(path, body, *scope);
    }
    if (operation == u"UPDATE") {
        return FileBlockProtocol::replacing(path, body, *scope);
    }
    if (operation == u"PATCH") {
        const std::optional<QString> current = scope->readText(path);
        if (!current) {
            return std::nullopt;
        }
        const std::optional<QString> patched = _applyHunks(*current, body);
        if (!patched || *patched == *current) {
            return std::nullopt;
        }
        return FileMutation{path, MutationKind::update, *current, *patched, std::nullopt};
    }
    if (operation == u"DELETE") {
        return FileMutation{path,
                            MutationKind::delete_,
                            scope->readText(path).value_or(QString()),
                            {},
                            std::nullopt};
    }
    return FileMutation{path, MutationKind::mkdir, {}, {}, std::nullopt};
}

} // namespace

std::optional<FileMutation> FileBlockProtocol::replacing(const QString &path,
                                                         const QString &after,
                                                         const WriteScope &scope)
{
    if (const std::optional<QString> current = scope.readText(path)) {
        if (*current == after) {
            return std::nullopt;
        }
        const MutationKind kind = current->isEmpty() ? MutationKind::create : MutationKind::update;
        return FileMutation{path, kind, *current, after, std::nullopt};
    }
    // A file that cannot be read as text (binary, too large) is still replaced: say so.
    const bool occupied = scope.holdsFile(path);
    if (!occupied && after.isEmpty()) {
        return std::nullopt;
    }
    return FileMutation{path,
                        occupied ? MutationKind::update : MutationKind::create,
                        {},
                        after,
                        std::nullopt};
}

QString FileBlockProtocol::withoutBlocks(const QString &text)
{
    const QString normalized = FilePatch::normalizeNewlines(text);
    const QList<Block> blocks = _blocks(normalized);
    if (blocks.isEmpty()) {
        return normalized;
    }
    return _cut(normalized, blocks);
}

PatchResult FileBlockProtocol::parse(const QString &reply, const Workspace &workspace, bool preview)
{
    const QString text = FilePatch::normalizeNewlines(reply);
    const QList<Block> blocks = _blocks(text);
    if (blocks.isEmpty()) {
        return {text, {}};
    }

    // Whether the project may be changed is decided once for all the blocks.
    const std::optional<WriteScope> scope = workspace.writeScope();
    QList<FileMutation> mutations;
    QSet<QString> ids;
    for (qsizetype i = 0; i < blocks.size() && i < maxBlocks; ++i) {
        const Block &block = blocks[i];
        std::optional<FileMutation> mutation
            = _mutation(block.operation, block.path, block.body, scope);
        if (!mutation || ids.contains(mutation->id())) {
            continue;
        }
        ids.insert(mutation->id());
        mutations.append(std::move(*mutation));
    }

    const QString rest = trimmed(_cut(text, blocks));

    if (rest.isEmpty()) {
        return {preview ? u"Подготовил пакет правок. Нажмите «Разрешить», чтобы записать их в "
                          u"выбранный проект."_s
                        : u"Записал файлы в проект."_s,
                mutations};
    }
    if (mutations.isEmpty()) {
        return {rest, mutations};
    }
    return {rest
                + (preview ? u"\n\nПакет правок готов — нажмите «Разрешить», чтобы записать файлы "
                             u"в выбранный проект."_s
                           : u"\n\nФайлы записаны в проект. Можно отменить пакет ниже."_s),
            mutations};
}

} // namespace hv
