/*
 * Judges a model's answer by text searches and lengths, and cuts the wrapping around it away. A
 * reply enters through bodyFromRaw, which takes the text of a matching fence or falls back to
 * stripToBody. The body can then be put to _needsRetry, which looks for signs of a broken-off
 * answer, and to isPlausible, which looks for what the file type cannot do without; both share the
 * stock-template test. No function keeps state between calls, so none depends on another having
 * run first.
 */
#include "agent/fenced_file_reply.h"
#include "agent/project_build.h"
#include "core/paths.h"
#include "core/text.h"

#include <QStringList>

#include <algorithm>

// What the planned build accepts as a file: the plausibility of an answer for its path, the
// stock-template test, and the cut of a reply down to the file's body.

using namespace Qt::StringLiterals;

namespace hv {

namespace {

bool _containsAny(const QString &text, const QStringList &needles)
{
    return std::any_of(needles.begin(), needles.end(), [&text](const QString &needle) {
        return text.contains(needle);
    });
}

bool _plausibleHtml(const QString &t, bool strict)
{
    const QString lowered = t.toLower();
    if (!t.contains(u'<') || t.size() < (strict ? 280 : 40)) {
        return false;
    }
    if (!lowered.contains(u"<html") && !lowered.contains(u"<!doctype")) {
        return false;
    }
    // A strict page without its closing html tag still passes when it opens a body and is long
    // enough: 450 characters pass, 300 do not. Without strict, the tests above are enough.
    return !strict || lowered.contains(u"</html>")
           || (lowered.contains(u"<body") && t.size() >= 400);
}

} // namespace

bool ProjectBuild::looksLikeStockTemplate(const QString &text)
{
    // The needles below are compared with lowered text, so a marker added with a capital letter
    // could never match.
    const QString t = text.toLower();
    if (t.contains(u"html5 up") || t.contains(u"html5up") || t.contains(u"templated.co")) {
        return true;
    }
    static const QStringList markers{
        u"editorial by"_s,
        u"fontawesome-all"_s,
        u"assets/css/main.css"_s,
        u"assets/js/jquery"_s,
        u"class=\"wrapper style"_s,
        u"id=\"sidebar\""_s,
        u"creativecommons.org/licenses"_s,
    };
    // Counts how many different markers occur, not how often. A lone sidebar id gives 1 and
    // passes; the same id together with assets/css/main.css gives 2 and marks the text as a copy.
    const auto found = std::count_if(markers.begin(), markers.end(), [&t](const QString &marker) {
        return t.contains(marker);
    });
    return found >= 2;
}

// Not the reverse of isPlausible: a 500-character page that opens a body but lacks the closing
// html tag asks for a retry here, yet isPlausible accepts it even when strict.
bool ProjectBuild::_needsRetry(const QString &path, const QString &body, bool siteMode)
{
    if (looksLikeStockTemplate(body)) {
        return true;
    }
    const QString extension = lowerExtension(path);
    const qsizetype length = trimmed(body).size();
    if (extension == u"html" || extension == u"htm") {
        return !(body.toLower().contains(u"</html>") && length >= (siteMode ? 280 : 40));
    }
    if (extension == u"css") {
        return body.count(u'{') >= 6 ? !body.contains(u'}') : true;
    }
    return length < 40;
}

bool ProjectBuild::isPlausible(const QString &path, const QString &text, bool strict)
{
    const QString t = trimmed(text);
    const QString name = lastSegment(path).toLower();
    // Manifests are handled before the 40-character floor because a whole one may be a single
    // short name, such as "flask" with 5 characters.
    if (name == u"requirements.txt" || name == u"gemfile" || name.endsWith(u".csproj")) {
        return t.size() >= 3;
    }
    if (name == u"go.mod") {
        return t.contains(u"module");
    }
    if (t.size() < 40 || looksLikeStockTemplate(t)) {
        return false;
    }
    const QString extension = lowerExtension(path);
    if (extension == u"html" || extension == u"htm") {
        return _plausibleHtml(t, strict);
    }
    if (extension == u"php") {
        return t.contains(u"<?php") || t.toLower().contains(u"<html");
    }
    if (extension == u"css") {
        return t.contains(u'{') && t.contains(u'}') && (!strict || t.count(u'{') >= 6);
    }
    if (extension == u"json") {
        // Looking at the first character alone works because the text was trimmed above.
        return t.startsWith(u'{') || t.startsWith(u'[');
    }
    // The words one of these files cannot do without; any other kind passes.
    static const QList<std::pair<QStringList, QStringList>> words{
        {{u"js"_s, u"mjs"_s, u"cjs"_s, u"ts"_s, u"tsx"_s},
         {u"function"_s, u"=>"_s, u"const"_s, u"document"_s, u"require"_s}},
        {{u"swift"_s}, {u"import"_s, u"func"_s, u"struct"_s, u"@main"_s}},
        {{u"py"_s}, {u"def "_s, u"import "_s, u"class "_s, u"print("_s}},
        {{u"rs"_s}, {u"fn "_s, u"struct "_s, u"use "_s}},
        {{u"go"_s}, {u"package "_s}},
        {{u"dart"_s}, {u"void "_s, u"class "_s, u"import "_s}},
        {{u"java"_s, u"kt"_s}, {u"class "_s, u"fun "_s, u"package "_s}},
        {{u"cs"_s}, {u"class "_s, u"namespace "_s, u"void "_s}},
        {{u"rb"_s}, {u"def "_s, u"class "_s, u"require"_s}},
        {{u"toml"_s, u"yaml"_s, u"yml"_s}, {u":"_s, u"="_s, u"name"_s}},
    };
    // The extension must equal a listed one, and a single needle is enough. Needles are
    // case-sensitive substrings; the blank in "def " keeps "default" from counting. An unlisted
    // extension such as md passes on the length and template tests alone.
    for (const auto &[extensions, needles] : words) {
        if (extensions.contains(extension)) {
            return _containsAny(t, needles);
        }
    }
    return true;
}

QString ProjectBuild::bodyFromRaw(const QString &reply,
                                  const QString &path,
                                  const Workspace &workspace)
{
    const QString name = lastSegment(path);
    const QList<FileMutation> mutations
        = FencedFileReply::parseFences(reply, workspace, false, false, path);
    for (const FileMutation &mutation : mutations) {
        // Folder changes are skipped as they carry no file text. Comparing the last segment lets a
        // block named index.html stand for blog/index.html; the first match in the list wins.
        if (mutation.kind != MutationKind::mkdir
            && (mutation.path == path || lastSegment(mutation.path) == name)) {
            return mutation.after;
        }
    }
    // The one block of the reply names another file (a model's slip of the name): its body is
    // the file, not the prose and fence lines around it.
    if (const std::optional<QString> block = FencedFileReply::onlyFenceBody(reply)) {
        return stripToBody(*block, path);
    }
    return stripToBody(reply, path);
}

QString ProjectBuild::stripToBody(const QString &reply, const QString &path)
{
    QString body = FencedFileReply::unwrapFence(reply);
    const QString extension = lowerExtension(path);
    qsizetype start = -1;
    if (extension == u"php") {
        start = body.indexOf(u"<?php", 0, Qt::CaseInsensitive);
    } else if (extension == u"html" || extension == u"htm") {
        // The doctype is looked for first because it stands before the html tag; starting at the
        // tag would drop it.
        start = body.indexOf(u"<!doctype", 0, Qt::CaseInsensitive);
        if (start < 0) {
            start = body.indexOf(u"<html", 0, Qt::CaseInsensitive);
        }
    }
    // Here -1 means that no marker was found and 0 that nothing precedes it; both leave the text
    // whole. Only text before the document is cut, not text after it.
    if (start > 0) {
        body = body.sliced(start);
    }
    return trimmed(body);
}

} // namespace hv
