/*
 * Unpacks an archive in three runs of tar: one lists the bare names, one lists the long lines, and
 * one extracts after checkTarListing has accepted both lists. The check pairs the lists by index,
 * because the bare name shows where a name ends while the long line holds the member's kind and
 * link target. The target folder is created after the check, so a refused archive does not leave a
 * new folder behind.
 */
#include "platform/archive_unpack.h"

#include "platform/process_run.h"

#include <QDir>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr auto _tar = "/usr/bin/tar";

bool _escapes(const QString &relative)
{
    // Empty counts as escaping, so a hard link whose target was not found in its line is refused
    // as well.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)) {
        return true;
    }
    // Cleaning folds the inner steps before the test: "a/../b" becomes "b" and passes, while
    // "a/../../b" becomes "../b" and is refused. A name like "..b" passes, as only ".." itself or
    // a leading "../" counts.
    const QString clean = QDir::cleanPath(relative);
    return clean == u".."_s || clean.startsWith(u"../"_s) || QDir::isAbsolutePath(clean);
}

QString _withoutSlash(QString name)
{
    // Folders are listed as "lib/"; without the slash their names compare with link names and take
    // part in joins. A name made of slashes alone ends up empty, which _escapes refuses.
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    return name;
}

QCoro::Task<ProcessOutcome> _runTar(QStringList arguments,
                                    std::chrono::milliseconds limit,
                                    ProcessWatch watch)
{
    // Member names are listed as bytes; the C locale keeps tar from translating its own words.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    co_return co_await runProcess(QString::fromLatin1(_tar),
                                  arguments,
                                  limit,
                                  environment,
                                  std::move(watch));
}

QString _errorOf(const ProcessOutcome &run)
{
    const QString text = QString::fromUtf8(run.error).trimmed();
    return text.isEmpty() ? u"tar failed"_s : text;
}

QStringList _lines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // The newline that ends the last line makes split add an empty part: "a\nb\n" gives three
    // parts, of which two stay. Empty output gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

} // namespace

Result<void> checkTarListing(const QStringList &names, const QStringList &longLines)
{
    // The lists are matched by index below, so with unequal counts a name could be judged by
    // another member's kind.
    if (names.size() != longLines.size()) {
        return Result<void>::failure(u"the archive listing is inconsistent"_s);
    }
    QStringList links;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = _withoutSlash(names[i]);
        const QString &line = longLines[i];
        // The first character of a long line is the member's kind. An empty line gives a null
        // character, which matches no kind and ends in the failure at the bottom of the loop.
        const QChar type = line.isEmpty() ? QChar() : line.front();
        if (_escapes(name)) {
            return Result<void>::failure(u"member leaves the folder: "_s + names[i]);
        }
        // A member below an earlier link would be written through that link. The added slash keeps
        // "lib2/x" from matching a link named "lib".
        for (const QString &link : std::as_const(links)) {
            if (name.startsWith(link + u'/')) {
                return Result<void>::failure(u"member lies below a link: "_s + names[i]);
            }
        }
        if (type == u'-' || type == u'd') {
            continue;
        }
        if (type == u'l') {
            // The marker includes the member's own name, so an arrow inside that name is not taken
            // for the separator.
            const QString marker = names[i] + u" -> "_s;
            const qsizetype at = line.indexOf(marker);
            const QString target = at < 0 ? QString() : line.mid(at + marker.size());
            // A symbolic link is followed from its own folder, so the target is joined to the
            // parent before the test: "a/b" pointing to "../c" gives "a/../c", which stays inside,
            // while a top-level "b" with the same target gives "../c" and is refused.
            const QString parent = QDir::cleanPath(name + u"/.."_s);
            const QString resolved = parent == u"."_s ? target : parent + u'/' + target;
            if (target.isEmpty() || QDir::isAbsolutePath(target) || _escapes(resolved)) {
                return Result<void>::failure(u"link points outside the folder: "_s + names[i]);
            }
            links.append(name);
            continue;
        }
        if (type == u'h') {
            const QString marker = names[i] + u" link to "_s;
            const qsizetype at = line.indexOf(marker);
            // A hard link's target is named from the archive's root, so it is tested without
            // joining it to the member's folder.
            const QString target = at < 0 ? QString() : line.mid(at + marker.size());
            if (_escapes(target)) {
                return Result<void>::failure(u"link points outside the folder: "_s + names[i]);
            }
            links.append(name);
            continue;
        }
        return Result<void>::failure(u"member of an unsupported kind: "_s + names[i]);
    }
    return {};
}

QCoro::Task<Result<void>> unpackTarGz(QString archive,
                                      QString folder,
                                      std::chrono::milliseconds limit,
                                      ProcessWatch watch)
{
    // Argument lists are built before each wait: GCC 12 mishandles a braced list inside one.
    const QStringList listNames{u"-tzf"_s, archive};
    const QStringList listLong{u"-tvzf"_s, archive};
    const QStringList extract{u"-xzf"_s, archive, u"-C"_s, folder, u"--no-same-owner"_s, u"-v"_s};
    // _runTar takes its watch by value and moves it on, so each run gets its own copy.
    ProcessWatch forNames = watch;
    const ProcessOutcome names = co_await _runTar(listNames, limit, std::move(forNames));
    ProcessWatch forListing = watch;
    const ProcessOutcome longListing = co_await _runTar(listLong, limit, std::move(forListing));
    if (names.exitCode != 0 || longListing.exitCode != 0) {
        co_return Result<void>::failure(_errorOf(names.exitCode != 0 ? names : longListing));
    }
    if (const Result<void> checked = checkTarListing(_lines(names.output),
                                                     _lines(longListing.output));
        !checked) {
        co_return checked;
    }
    if (!QDir().mkpath(folder)) {
        co_return Result<void>::failure(u"cannot create "_s + folder);
    }
    ProcessWatch forExtract = watch;
    const ProcessOutcome unpacked = co_await _runTar(extract, limit, std::move(forExtract));
    // Tested before the exit code, so that a stop is reported as a stop and not as an error of
    // tar.
    if (unpacked.stopped) {
        co_return Result<void>::failure(u"stopped"_s);
    }
    if (unpacked.exitCode != 0) {
        co_return Result<void>::failure(_errorOf(unpacked));
    }
    co_return Result<void>();
}

} // namespace hv
