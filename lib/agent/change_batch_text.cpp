#include "agent/change_batch_text.h"

#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/file_patch.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString &_defaultComment()
{
    static const QString text = u"Подготовил файлы."_s;
    return text;
}

// A copy of a file instead of a text to write; an empty source writes the text, as the
// workspace does.
bool _copiesFile(const FileMutation &mutation)
{
    return mutation.sourcePath && !isBlank(*mutation.sourcePath);
}

bool _writesText(const FileMutation &mutation)
{
    return !_copiesFile(mutation) && mutation.kind != MutationKind::mkdir
           && !isBlank(mutation.after);
}

QString _quotedList(const QStringList &paths)
{
    QStringList quoted;
    for (const QString &path : paths) {
        quoted.append(u'`' + path + u'`');
    }
    return quoted.join(u", "_s);
}

} // namespace

bool ChangeBatchText::_opensMarkup(const QString &line)
{
    const QString lowered = line.toLower();
    return lowered.contains(u"<!doctype") || lowered.startsWith(u"<html")
           || (line.startsWith(u'<') && line.contains(u'>')) || FencedFileReply::looksLikeCss(line);
}

bool ChangeBatchText::_namesFileOnly(const QString &line)
{
    if (line.toLower().startsWith(u"эталон")) {
        return true;
    }
    static const QRegularExpression fileHeading
        = ecmaRegex(u"^#{1,6}\\s*[`*_]*[\\w./-]+\\.[a-z0-9]{1,8}[`*_]*:?$"_s, EcmaFlag::ignoreCase);
    return fileHeading.match(line).hasMatch();
}

QString ChangeBatchText::toDialog(const QList<FileMutation> &mutations,
                                  const QString &comment,
                                  const std::optional<QString> &project)
{
    return _batchDialog(mutations, comment, project, {});
}

QString ChangeBatchText::_batchDialog(const QList<FileMutation> &mutations,
                                      const QString &comment,
                                      const std::optional<QString> &project,
                                      const QString &after)
{
    QList<FilePiece> pieces;
    QStringList images;
    for (const FileMutation &mutation : mutations) {
        if (_copiesFile(mutation)) {
            images.append(mutation.path);
        } else if (_writesText(mutation)) {
            pieces.append({mutation.path, mutation.after});
        }
    }
    return formatDialog(pieces, comment, images, project, after);
}

QString ChangeBatchText::replyDialog(const QString &reply,
                                     const QList<FileMutation> &mutations,
                                     const std::optional<QString> &project)
{
    enum class Reading { prose, fence, block, markup };
    const QString text = FencedFileReply::stripThink(FilePatch::normalizeNewlines(reply));
    QStringList before;
    QStringList after;
    bool codeSeen = false;
    Reading reading = Reading::prose;
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        const QString line = trimmed(rawLine);
        if (line.startsWith(u"%%%halvetor", Qt::CaseInsensitive)) {
            const bool end = trimmed(line.sliced(11)).compare(u"end", Qt::CaseInsensitive) == 0;
            reading = end ? Reading::prose : Reading::block;
            codeSeen = true;
            continue;
        }
        if (reading == Reading::block) {
            continue;
        }
        if (line.startsWith(u"```")) {
            reading = reading == Reading::fence ? Reading::prose : Reading::fence;
            codeSeen = true;
            continue;
        }
        if (reading == Reading::prose && _opensMarkup(line)) {
            reading = Reading::markup;
            codeSeen = true;
        }
        if (reading != Reading::prose || _namesFileOnly(line)) {
            continue;
        }
        QStringList &prose = codeSeen ? after : before;
        // Runs of blank lines, and blank lines where code was cut out, become one.
        if (line.isEmpty() && (prose.isEmpty() || prose.last().isEmpty())) {
            continue;
        }
        prose.append(trimmedEnd(rawLine));
    }
    return _batchDialog(mutations, trimmed(before.join(u'\n')), project, trimmed(after.join(u'\n')));
}

QString ChangeBatchText::formatDialog(const QList<FilePiece> &pieces,
                                      const QString &comment,
                                      const QStringList &images,
                                      const std::optional<QString> &project,
                                      const QString &after)
{
    const QString lead = trimmed(comment);
    QString text = (lead.isEmpty() ? _defaultComment() : lead) + u"\n\n"_s;
    QStringList paths;
    for (const FilePiece &piece : pieces) {
        const qsizetype dot = piece.path.lastIndexOf(u'.');
        const QString language = dot < 0 ? QString() : piece.path.sliced(dot + 1).toLower() + u' ';
        text += u"```"_s + language + piece.path + u'\n' + trimmedEnd(piece.text) + u"\n```\n\n"_s;
        paths.append(piece.path);
    }
    if (!images.isEmpty()) {
        text += u"Картинки эталона: "_s + _quotedList(images) + u".\n\n"_s;
        paths += images;
    }
    if (const QString rest = trimmed(after); !rest.isEmpty()) {
        text += rest + u"\n\n"_s;
    }
    if (project && !paths.isEmpty()) {
        text += u"Чтобы записать в «"_s + *project + u"»: "_s + _quotedList(paths)
                + u". Нажмите «Разрешить»."_s;
    }
    return trimmed(text);
}

QString ChangeBatchText::commentOf(const QString &reply)
{
    const QString text = FilePatch::normalizeNewlines(reply);
    QString collected;
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        const QString line = trimmed(rawLine);
        const QString lowered = line.toLower();
        if (line.startsWith(u"```") || lowered.startsWith(u"%%%halvetor") || _opensMarkup(line)) {
            break;
        }
        if (lowered.startsWith(u"эталон") || lowered.startsWith(u"<!-- etalon")
            || line.startsWith(u"### ")) {
            continue;
        }
        if (line.isEmpty()) {
            if (collected.isEmpty()) {
                continue;
            }
            break;
        }
        if (collected.size() + line.size() > maxCommentChars) {
            break;
        }
        collected += collected.isEmpty() ? line : u' ' + line;
    }
    collected = trimmed(collected);
    return collected.isEmpty() ? _defaultComment() : collected;
}

std::optional<QString> ChangeBatchText::wrapLooseAsFences(const QString &reply)
{
    const QString text = trimmed(FilePatch::normalizeNewlines(reply));
    if (text.contains(u"```") || text.contains(u"%%%HALVETOR", Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const QList<FilePiece> pieces = FencedFileReply::splitLoose(text);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    return formatDialog(pieces, commentOf(text));
}

QString ChangeBatchText::dialogText(const QString &journal,
                                    const QList<FileMutation> &mutations,
                                    bool announce,
                                    const QString &comment,
                                    const std::optional<QString> &project)
{
    QList<FileMutation> visible;
    for (const FileMutation &mutation : mutations) {
        if (!_copiesFile(mutation) && !isBlank(mutation.after)) {
            visible.append(mutation);
        }
    }
    QStringList parts;
    const QString steps = trimmed(journal);
    if (!steps.isEmpty()) {
        parts.append(steps);
    }
    // The loop's last step line may already be its comment (the model's own words when it gave
    // no tool call): the text says it once.
    QString said = trimmed(comment);
    if (!said.isEmpty() && (steps == said || steps.endsWith(u'\n' + said))) {
        said.clear();
    }
    if (!visible.isEmpty()) {
        if (announce) {
            parts.append(toDialog(visible, said, project));
        } else {
            // A zero-width space keeps the default comment out; the closing line waits for the
            // end of the run.
            parts.append(toDialog(visible, said.isEmpty() ? u"\u200B"_s : said, std::nullopt));
        }
    } else if (!said.isEmpty()) {
        parts.append(said);
    }
    return parts.join(u"\n\n"_s);
}

} // namespace hv
