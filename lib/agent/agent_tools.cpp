#include "agent/agent_tools.h"

#include "agent/fenced_file_reply.h"
#include "agent/project_read.h"
#include "agent/tool_call_json.h"
#include "core/ecma_regex.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString _askOnly = u"Запись в режиме вопроса запрещена."_s;
const QString _needPath = u"Нужен path."_s;
const QString _fileRefused = u"Файл недоступен."_s;

ToolResult _say(QString text, QString status = {})
{
    return ToolResult{std::move(text), std::move(status), std::nullopt, false};
}

ToolResult _change(FileMutation mutation, QString text, QString status)
{
    return ToolResult{std::move(text), std::move(status), std::move(mutation), false};
}

bool _isSyntax(char32_t c)
{
    return QStringView(u"^$\\.*+?()[]{}|/-").contains(QChar(c));
}

// A pattern that matches `text` literally; the syntax characters are escaped.
QString _literal(QStringView text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (_isSyntax(c.unicode())) {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

// Builds a pattern of literal pieces and optional white space between them. Runs of white space
// are one `\s*` however many places ask for one, and none stands at either end: two `\s*` next
// to each other, or one before the first literal, would let a long run of white space make
// matching quadratic, and an end gap would take the white space around the match into the span.
class FlexPattern final
{
public:
    void gap() { _gap = !_pattern.isEmpty(); }
    void literal(QStringView text)
    {
        if (_gap) {
            _pattern += u"\\s*"_s;
            _gap = false;
        }
        _pattern += _literal(text);
    }
    [[nodiscard]] const QString &pattern() const { return _pattern; }

private:
    QString _pattern;
    bool _gap = false;
};

// A word whose punctuation may have white space around it, or none.
void _flexToken(FlexPattern &pattern, QStringView word)
{
    static const QStringView punctuation = u"{}()[];,:=";
    qsizetype i = 0;
    while (i < word.size()) {
        // Whole code points: a surrogate pair stays together.
        const qsizetype length = word[i].isHighSurrogate() && i + 1 < word.size()
                                         && word[i + 1].isLowSurrogate()
                                     ? 2
                                     : 1;
        const QStringView point = word.sliced(i, length);
        if (length == 1 && punctuation.contains(point.front())) {
            pattern.gap();
            pattern.literal(point);
            pattern.gap();
        } else {
            pattern.literal(point);
        }
        i += length;
    }
}

std::optional<std::pair<qsizetype, qsizetype>> _spanWithin(const QString &text,
                                                           const QString &pattern,
                                                           qsizetype maxLength)
{
    const QRegularExpressionMatch m = ecmaRegex(pattern).match(text);
    if (!m.hasMatch() || m.capturedLength() > maxLength) {
        return std::nullopt;
    }
    return std::pair{m.capturedStart(), m.capturedLength()};
}

} // namespace

void PendingTexts::set(const QString &path, const QString &text)
{
    if (!_texts.contains(path)) {
        _paths.append(path);
    }
    _texts.insert(path, text);
}

std::optional<QString> PendingTexts::text(const QString &path) const
{
    const auto it = _texts.constFind(path);
    return it == _texts.cend() ? std::nullopt : std::optional<QString>(*it);
}

QString AgentTools::clip(const QString &text, qsizetype limit)
{
    if (text.size() <= limit) {
        return text;
    }
    return cutUtf16(text, limit) + u"\n… обрезано"_s;
}

bool AgentTools::_blocked(const Workspace &workspace, const QString &path, bool writable)
{
    if (path.isEmpty() || isSecretFile(path)) {
        return true;
    }
    return writable ? !workspace.writableUrlFor(path) : !workspace.urlFor(path);
}

std::optional<QString> AgentTools::_current(const QString &path,
                                            const PendingTexts &pending,
                                            const Workspace &workspace)
{
    if (std::optional<QString> prepared = pending.text(path)) {
        return prepared;
    }
    // Judged by the file actually read: a link or a second name of a secret file gives nothing.
    return workspace.readTextForModel(path);
}

std::optional<ToolResult> AgentTools::_refusePath(const AgentCall &call,
                                                  const QString &path,
                                                  const Workspace &workspace,
                                                  bool writable,
                                                  const QString &refused)
{
    // No path at all asks for one; a path that the path rules refused ("..", wildcards) is
    // refused like a blocked one.
    if (path.isEmpty()) {
        return _say(call.hasPath() ? refused : _needPath);
    }
    if (_blocked(workspace, path, writable)) {
        return _say(refused);
    }
    return std::nullopt;
}

ToolResult AgentTools::exec(bool writing,
                            const AgentCall &call,
                            const PendingTexts &pending,
                            const Workspace &workspace)
{
    const QString &tool = call.tool;
    if (tool == u"tree") {
        return _tree(workspace);
    }
    if (tool == u"read") {
        return _read(call, pending, workspace);
    }
    if (tool == u"search") {
        return _search(call, pending, workspace);
    }
    if (tool == u"ask" || tool == u"done") {
        const QString comment = call.comment();
        const QString fallback = tool == u"ask" ? u"Нужно уточнение."_s : u"Готово."_s;
        return ToolResult{isBlank(comment) ? fallback : comment, {}, std::nullopt, true};
    }
    if (tool == u"mkdir" || tool == u"write" || tool == u"patch") {
        if (!writing) {
            return _say(_askOnly);
        }
        if (tool == u"mkdir") {
            return _folder(call, workspace);
        }
        return tool == u"write" ? _write(call, pending, workspace)
                                : _patch(call, pending, workspace);
    }
    return _say(u"Неизвестный tool «"_s + tool + u"»."_s);
}

ToolResult AgentTools::_tree(const Workspace &workspace)
{
    const QString tree = ProjectRead::tree(workspace);
    return _say(tree.isEmpty() ? u"В проекте нет текстовых файлов."_s : tree, u"Смотрю дерево"_s);
}

ToolResult AgentTools::_read(const AgentCall &call,
                             const PendingTexts &pending,
                             const Workspace &workspace)
{
    const QString path = call.path();
    if (std::optional<ToolResult> refusal = _refusePath(call, path, workspace, false, _fileRefused)) {
        return *std::move(refusal);
    }
    const std::optional<QString> text = _current(path, pending, workspace);
    if (!text) {
        return _say(u"Нет файла "_s + path + u'.', u"Нет "_s + path);
    }
    return _say(clip(*text, maxReadChars), u"Читаю "_s + path);
}

ToolResult AgentTools::_search(const AgentCall &call,
                               const PendingTexts &pending,
                               const Workspace &workspace)
{
    const QString query = trimmed(call.query());
    if (query.isEmpty()) {
        return _say(u"Нужен query."_s);
    }
    QStringList candidates = pending.paths();
    QSet<QString> seen(candidates.cbegin(), candidates.cend());
    for (const IndexedFile &file : workspace.files()) {
        const QString path = FilePatch::normalize(file.relPath);
        if (file.isText && !seen.contains(path)) {
            seen.insert(path);
            candidates.append(path);
        }
    }
    const QString needle = query.toLower();
    QStringList hits;
    for (const QString &path : std::as_const(candidates)) {
        if (path.isEmpty() || isSecretFile(path) || !workspace.urlFor(path)) {
            continue;
        }
        const std::optional<QString> text = _current(path, pending, workspace);
        if (!text) {
            continue;
        }
        const QString lowered = text->toLower();
        const qsizetype at = lowered.indexOf(needle);
        if (at < 0) {
            continue;
        }
        // Lower-casing may change lengths: the hit's line is found by its number.
        const qsizetype breaks = QStringView(lowered).first(at).count(u'\n');
        qsizetype lineStart = 0;
        for (qsizetype n = 0; n < breaks; ++n) {
            lineStart = text->indexOf(u'\n', lineStart) + 1;
        }
        hits.append(path + u':' + QString::number(breaks + 1) + u':' + _lineText(*text, lineStart));
        if (hits.size() >= maxSearchHits) {
            break;
        }
    }
    return _say(hits.isEmpty() ? u"Нет вхождений «"_s + query + u"»."_s : hits.join(u'\n'),
                u"Ищу «"_s + query + u"»"_s);
}

ToolResult AgentTools::_patch(const AgentCall &call,
                              const PendingTexts &pending,
                              const Workspace &workspace)
{
    const QString path = call.path();
    if (std::optional<ToolResult> refusal = _refusePath(call, path, workspace, true, _fileRefused)) {
        return *std::move(refusal);
    }
    const QString search = call.search();
    if (search.isEmpty()) {
        return _say(u"Нужен search."_s);
    }
    const std::optional<QString> current = _current(path, pending, workspace);
    if (!current) {
        return _say(u"Нет файла "_s + path + u". Сначала read или write."_s);
    }
    if (std::optional<QString> patched = applyPatch(*current, search, call.replace())) {
        return _change(FileMutation{path, MutationKind::update, *current, *std::move(patched), {}},
                       u"Правка "_s + path + u" применена."_s,
                       u"Правка "_s + path);
    }
    QString text = u"Фрагмент не найден в "_s + path + u'.';
    if (const std::optional<QString> hint = _nearestHint(*current, search)) {
        text += u" Близко: "_s + *hint;
    }
    return _say(text + u" Прочитай файл и повтори patch."_s);
}

ToolResult AgentTools::_write(const AgentCall &call,
                              const PendingTexts &pending,
                              const Workspace &workspace)
{
    const QString path = call.path();
    if (std::optional<ToolResult> refusal = _refusePath(call, path, workspace, true, _fileRefused)) {
        return *std::move(refusal);
    }
    const QString content = trimmed(FencedFileReply::unwrapFence(call.content()));
    if (content.isEmpty()) {
        return _say(u"Пустой content. Для нового файла после JSON дай забор ```."_s);
    }
    // A fence that repeats the call itself is no file text: the model forgot the file.
    if (const std::optional<AgentCall> echoed = ToolCallJson::objectCall(content);
        echoed && echoed->tool == u"write" && echoed->path() == path) {
        return _say(u"В content попал сам вызов write, а не текст файла. Дай код файла после "
                    u"JSON в заборе ```."_s);
    }
    const QString previous = _current(path, pending, workspace).value_or(QString());
    const MutationKind kind = previous.isEmpty() ? MutationKind::create : MutationKind::update;
    return _change(FileMutation{path, kind, previous, content, {}},
                   u"Записал "_s + path + u" ("_s + QString::number(content.size())
                       + u" символов)."_s,
                   u"Пишу "_s + path);
}

ToolResult AgentTools::_folder(const AgentCall &call, const Workspace &workspace)
{
    const QString path = call.path();
    if (std::optional<ToolResult> refusal
        = _refusePath(call, path, workspace, true, u"Папка недоступна."_s)) {
        return *std::move(refusal);
    }
    return _change(FileMutation{path, MutationKind::mkdir, {}, {}, {}},
                   u"Папка "_s + path + u" в пакете."_s,
                   u"Папка "_s + path);
}

std::optional<QString> AgentTools::applyPatch(const QString &text,
                                              const QString &search,
                                              const QString &replace)
{
    if (search.isEmpty()) {
        return std::nullopt;
    }
    const auto replaced = [&text](qsizetype at, qsizetype length, const QString &with) {
        QString out = text;
        out.replace(at, length, with);
        return out == text ? std::nullopt : std::optional<QString>(std::move(out));
    };
    if (const qsizetype at = text.indexOf(search); at >= 0) {
        return replaced(at, search.size(), replace);
    }
    const QString needle = trimmed(search);
    if (!needle.isEmpty() && needle != search) {
        if (const qsizetype at = text.indexOf(needle); at >= 0) {
            return replaced(at, needle.size(), trimmed(replace));
        }
    }
    if (const auto span = _fuzzySpan(text, search)) {
        return replaced(span->first, span->second, replace);
    }
    return std::nullopt;
}

std::optional<std::pair<qsizetype, qsizetype>> AgentTools::_fuzzySpan(const QString &text,
                                                                      const QString &search)
{
    static const QRegularExpression spaces = ecmaRegex(u"\\s+"_s);
    const QString needle = trimmed(search);
    if (needle.size() < minFuzzyChars) {
        return std::nullopt;
    }
    const QStringList words = needle.split(spaces, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return std::nullopt;
    }
    QStringList literals;
    for (const QString &word : words) {
        literals.append(_literal(word));
    }
    if (auto span = _spanWithin(text, literals.join(u"\\s+"_s), 4 * needle.size())) {
        return span;
    }
    FlexPattern flexible;
    for (const QString &word : words) {
        flexible.gap();
        _flexToken(flexible, word);
    }
    return _spanWithin(text, flexible.pattern(), 6 * needle.size());
}

std::optional<QString> AgentTools::_nearestHint(const QString &text, const QString &search)
{
    static const QRegularExpression separators = ecmaRegex(u"[^0-9a-zа-яё]+"_s,
                                                           EcmaFlag::ignoreCase);
    QStringList words;
    for (QString &word : search.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (word.size() >= 3) {
            words.append(std::move(word));
        }
    }
    if (words.isEmpty()) {
        return std::nullopt;
    }
    qsizetype bestCount = 0;
    QStringView bestLine;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QString lowered = line.toString().toLower();
        qsizetype count = 0;
        for (const QString &word : std::as_const(words)) {
            if (lowered.contains(word)) {
                ++count;
            }
        }
        if (count > bestCount) {
            bestCount = count;
            bestLine = line;
        }
    }
    const QString line = trimmed(bestLine);
    if (bestCount == 0 || line.isEmpty()) {
        return std::nullopt;
    }
    return clip(line, maxHintChars);
}

QString AgentTools::_lineText(const QString &text, qsizetype position)
{
    const qsizetype start = position > 0 ? text.lastIndexOf(u'\n', position - 1) + 1 : 0;
    qsizetype end = text.indexOf(u'\n', position);
    if (end < 0) {
        end = text.size();
    }
    return trimmed(QStringView(text).sliced(start, end - start));
}

} // namespace hv
