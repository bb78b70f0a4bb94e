/*
 * Condenses the look already settled by a project's files into a few lines of text for the next
 * file's prompt. syncDigest gathers candidate stylesheets and pages in order of preference, reads
 * each through one lookup that puts freshly written text before the disk, and takes the first
 * palette, the first menu and up to eight titles. The small helpers reduce markup to short
 * single-line text with regular expressions, not a parser. The patterns that do not depend on an
 * argument are static, so they are compiled once.
 */
#include "agent/project_build.h"
#include "agent/project_planner.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/workspace.h"

#include <QRegularExpression>
#include <QStringList>

// The digest that keeps the files of one build alike: the palette of the first stylesheet, the
// menu of the first page and the titles of the pages written so far.

namespace hv {

using namespace Qt::StringLiterals;

namespace {

QString _oneLine(const QString &text)
{
    static const QRegularExpression spaces = ecmaRegex(u"\\s+"_s);
    QString out = text;
    out.replace(spaces, u" "_s);
    return trimmed(out);
}

// A path keeps its first position, which makes the order of the calls the order of preference.
void _appendOnce(QStringList &list, const QString &path)
{
    if (!list.contains(path)) {
        list.append(path);
    }
}

} // namespace

QString ProjectBuild::_clip(const QString &text, qsizetype limit)
{
    return cutUtf16(text, limit);
}

QString ProjectBuild::_stripTags(const QString &html)
{
    static const QRegularExpression tags = ecmaRegex(u"<[^>]*>"_s);
    QString out = html;
    // A blank instead of nothing keeps words apart that only a tag separated: "Home", a line break
    // tag and "page" give "Home page", not "Homepage".
    out.replace(tags, u" "_s);
    return _oneLine(out);
}

QString ProjectBuild::_tagText(const QString &html, const QString &tag)
{
    const QString name = QRegularExpression::escape(tag);
    // The word boundary stops the name from matching a longer tag that begins with it, and the
    // lazy middle part ends at the first closing tag, even several lines down. The tag is escaped,
    // so it is matched literally.
    const QRegularExpression element = ecmaRegex(u"<"_s + name + u"\\b[^>]*>([\\s\\S]*?)</"_s + name
                                                     + u"\\s*>"_s,
                                                 EcmaFlag::ignoreCase);
    const QRegularExpressionMatch match = element.match(html);
    return match.hasMatch() ? _stripTags(match.captured(1)) : QString();
}

QString ProjectBuild::_compressNav(const QString &element)
{
    // The blank required before href keeps attributes such as data-href out. Double-quoted
    // addresses land in group 1, single-quoted ones in group 2; an unquoted address does not
    // match.
    static const QRegularExpression links = ecmaRegex(
        u"<a\\b[^>]*?\\shref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')[^>]*>([\\s\\S]*?)</a\\s*>"_s,
        EcmaFlag::ignoreCase);
    QStringList entries;
    // The limit counts accepted entries, so icon links without a text label are skipped without
    // using up one of the ten places.
    for (auto it = links.globalMatch(element); it.hasNext() && entries.size() < 10;) {
        const QRegularExpressionMatch match = it.next();
        const QString label = _stripTags(match.captured(3));
        if (label.isEmpty()) {
            continue;
        }
        // Asking for the start of group 1 tells an empty double-quoted address, which did take
        // part in the match, from a single-quoted one, where group 1 is unset and its start is -1.
        const QString address = match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
        entries.append(label + u" → "_s + address);
    }
    if (!entries.isEmpty()) {
        return entries.join(u", "_s);
    }
    return _clip(_oneLine(element), 360);
}

QString ProjectBuild::_rootBlock(const QString &css)
{
    static const QRegularExpression root = ecmaRegex(u":root\\s*\\{[^}]*\\}"_s);
    const QRegularExpressionMatch match = root.match(css);
    if (!match.hasMatch()) {
        return {};
    }
    const QString block = _oneLine(match.captured(0));
    // An empty block such as ":root { }" has 9 characters and is dropped; ":root{--a:0}" has
    // exactly 12 and is kept.
    if (block.size() < 12) {
        return {};
    }
    return block.size() > 420 ? block.left(420) + u"…"_s : block;
}

QString ProjectBuild::syncDigest(const QStringList &planPaths,
                                 const QString &path,
                                 const Workspace &workspace,
                                 const ProjectRead::Written &written)
{
    // Every lookup goes through here. The file being asked for reads as empty, so its own old text
    // can never become the model it has to follow.
    const auto read = [&](const QString &p) -> QString {
        if (p == path) {
            return {};
        }
        // A blank written entry does not hide the disk: the lookup then goes on to the workspace
        // copy.
        if (const QString entry = written.value(p); !isBlank(entry)) {
            return entry;
        }
        return workspace.readTextForModel(p).value_or(QString());
    };

    QStringList sheets;
    for (const QString &p : planPaths) {
        if (p.toLower().endsWith(u".css")) {
            _appendOnce(sheets, p);
        }
    }
    // Conventional names come after the planned sheets, so an existing stylesheet can give the
    // palette even when the plan names none.
    _appendOnce(sheets, u"css/style.css"_s);
    _appendOnce(sheets, u"style.css"_s);

    QStringList pages;
    for (const QString &p : planPaths) {
        if (ProjectPlanner::isSitePage(p)) {
            _appendOnce(pages, p);
        }
    }
    // Pages already in the project follow the planned ones and serve as a source when no planned
    // page has been written yet.
    for (const IndexedFile &file : workspace.files()) {
        if (ProjectPlanner::isSitePage(file.relPath)) {
            _appendOnce(pages, file.relPath);
        }
    }

    QStringList lines;
    for (const QString &sheet : std::as_const(sheets)) {
        const QString text = read(sheet);
        if (isBlank(text)) {
            continue;
        }
        // The search stops only at a usable palette; a sheet with text but no root block passes
        // the turn to the next one.
        if (const QString block = _rootBlock(text); !block.isEmpty()) {
            lines.append(u"Палитра `"_s + sheet + u"`: "_s + block);
            break;
        }
    }

    static const QRegularExpression nav = ecmaRegex(u"<nav\\b[^>]*>[\\s\\S]*?</nav>"_s,
                                                    EcmaFlag::ignoreCase);
    static const QRegularExpression header = ecmaRegex(u"<header\\b[^>]*>[\\s\\S]*?</header>"_s,
                                                       EcmaFlag::ignoreCase);
    for (const QString &page : std::as_const(pages)) {
        const QString text = read(page);
        if (isBlank(text)) {
            continue;
        }
        // A nav element is preferred because a header may hold more than the menu. A page with
        // neither is passed over for the next.
        QRegularExpressionMatch match = nav.match(text);
        if (!match.hasMatch()) {
            match = header.match(text);
        }
        if (match.hasMatch()) {
            lines.append(u"Меню как в `"_s + page + u"`: "_s + _compressNav(match.captured(0)));
            break;
        }
    }

    QStringList titles;
    for (const QString &page : std::as_const(pages)) {
        if (titles.size() >= 8) {
            break;
        }
        const QString text = read(page);
        if (page == path || isBlank(text)) {
            continue;
        }
        // An h1 without text, for instance one holding just an image, also gives an empty string,
        // so the title tag and then the page label step in.
        QString title = _tagText(text, u"h1"_s);
        if (title.isEmpty()) {
            title = _tagText(text, u"title"_s);
        }
        if (title.isEmpty()) {
            title = ProjectPlanner::pageLabel(page);
        }
        titles.append(page + u" — "_s + title);
    }
    if (!titles.isEmpty()) {
        lines.append(u"Страницы: "_s + titles.join(u"; "_s) + u'.');
    }

    if (lines.isEmpty()) {
        return {};
    }
    lines.append(u"Держи ту же шапку, ссылки меню и цвета --bg --ink --accent. Не собирай другую "
                 u"оболочку."_s);
    // The limit applies to the joined text, closing instruction included, since menu addresses and
    // titles have no length limit of their own.
    return cutUtf16(lines.join(u'\n'), maxDigestChars);
}

} // namespace hv
