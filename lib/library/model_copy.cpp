/*
 * Copies a file or a folder tree by writing it under a hidden temporary name beside the target and
 * renaming it once it is complete. RunningCopy claims that name for the whole copy, and its
 * destructor removes the unfinished tree when anything throws. For folders, _folderToCopy checks
 * the source first, then _copyEntries walks it recursively and gives each file to _copyBytes. The
 * copy returns to the event loop between chunks, so a second copy can start meanwhile; the set of
 * claimed names keeps the two apart. That set has no lock, so copies belong on one thread.
 */
#include "library/model_copy.h"

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/paths.h"
#include "library/format_error.h"
#include "platform/rooted_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QtDebug>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

namespace {

namespace fs = std::filesystem;

// Bounds both the memory a copy holds and the work done between two returns to the event loop.
constexpr qint64 _chunkBytes = 8 * 1024 * 1024;

fs::path _native(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString _fromNative(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString _osCause(const std::error_code &error)
{
    return u"OS Error: "_s + QString::fromLocal8Bit(error.message()) + u", errno = "_s
           + QString::number(error.value());
}

// The temporary names of the copies running now: a second copy to the same target would write
// into the first one's file.
QSet<QString> &_running()
{
    static QSet<QString> names;
    return names;
}

class RunningCopy final
{
public:
    explicit RunningCopy(QString temporary)
        : _temporary(std::move(temporary))
    {
        // Throwing from the constructor means the destructor does not run, so a refused copy
        // neither releases the name nor deletes the file of the copy that holds it.
        if (_running().contains(_temporary)) {
            throw FormatError(u"Эта модель уже копируется в папку моделей."_s);
        }
        _running().insert(_temporary);
    }
    ~RunningCopy()
    {
        _running().remove(_temporary);
        // After a finished copy the temporary name has already been renamed away, so there is
        // nothing to remove.
        if (_completed) {
            return;
        }
        // An exception leaving a destructor would end the program, so a failed clean-up is only
        // logged.
        try {
            ModelCopy::removeTree(_temporary);
        } catch (const std::exception &error) {
            qWarning("An unfinished copy stays behind: %s", error.what());
        }
    }
    RunningCopy(const RunningCopy &) = delete;
    RunningCopy &operator=(const RunningCopy &) = delete;

    void complete() { _completed = true; }

private:
    QString _temporary;
    bool _completed = false;
};

// The file's bytes into a new file `to`, flushed to the disk before it counts as written.
QCoro::Task<void> _copyBytes(QString from, QString to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        throw FileSystemError(u"Cannot open file"_s, from, source.errorString());
    }
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError(u"Cannot open file"_s, to, target.errorString());
    }
    while (true) {
        const QByteArray chunk = source.read(_chunkBytes);
        // Checked before the empty chunk: a failed read returns no bytes either and would pass for
        // the end of the file, leaving a truncated copy that looks complete.
        if (source.error() != QFileDevice::NoError) {
            throw FileSystemError(u"Cannot read from file"_s, from, source.errorString());
        }
        if (chunk.isEmpty()) {
            break;
        }
        if (target.write(chunk) != chunk.size()) {
            throw FileSystemError(u"Cannot write to file"_s, to, target.errorString());
        }
        // Lets pending events run before the next chunk.
        co_await QCoro::sleepFor(0ms);
    }
    // The flush hands Qt's own buffer to the system, and fsync then puts it on the disk. In the
    // other order the last buffered bytes could miss the fsync, and the rename would put an
    // incomplete file in place.
    if (!target.flush() || ::fsync(target.handle()) != 0) {
        throw FileSystemError(u"Cannot write to file"_s, to, target.errorString());
    }
    target.close();
}

void _rename(const QString &from, const QString &to)
{
    if (const Result<void> moved = moveIntoPlace(from, to); !moved) {
        throw FileSystemError::fromText(moved.error());
    }
}

// Copies the entries of `from` into the existing folder `to`. `chain` holds the resolved path of
// every folder from the source's top down to `from`: a linked folder on it would copy forever.
QCoro::Task<void> _copyEntries(QString from, QString to, QString top, QStringList chain)
{
    std::error_code error;
    fs::directory_iterator listing(_native(from), error);
    if (error) {
        throw FileSystemError(u"Directory listing failed"_s, from, _osCause(error));
    }
    // The folder is listed to its end before anything in it is copied, so a listing error surfaces
    // before the first file of this folder is written.
    QList<fs::directory_entry> entries;
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
        entries.append(*listing);
    }
    // A failed increment also turns the iterator into the end iterator, so only this check tells a
    // broken listing from a finished one.
    if (error) {
        throw FileSystemError(u"Directory listing failed"_s, from, _osCause(error));
    }
    for (const fs::directory_entry &entry : entries) {
        const QString source = _fromNative(entry.path());
        const QString target = to + u'/' + _fromNative(entry.path().filename());
        // `own` describes the entry itself and `followed` what it leads to. A link to a file is
        // thus copied as a regular file, while a broken link has no `followed` and is skipped with
        // a warning.
        const fs::file_status own = entry.symlink_status(error);
        const fs::file_status followed = entry.status(error);
        if (error || !fs::exists(followed)) {
            qWarning("Skipped while copying a model: %s", qUtf8Printable(source));
            error.clear();
            continue;
        }
        if (fs::is_regular_file(followed)) {
            co_await _copyBytes(source, target);
            continue;
        }
        if (!fs::is_directory(followed)) {
            qWarning("Skipped a special file while copying a model: %s", qUtf8Printable(source));
            continue;
        }
        const QString resolved = ModelCopy::resolvedPath(source);
        // Only links are tested; a plain folder is always entered. With the top at /m/a, a link
        // /m/a/x/up to /m/a is in the chain and skipped, a link to /m/b is outside and skipped,
        // and one in /m/a/x to /m/a/y is copied as a folder.
        if (fs::is_symlink(own) && (!isWithin(resolved, top) || chain.contains(resolved))) {
            qWarning("Skipped a linked folder outside the model or leading back into it: %s",
                     qUtf8Printable(source));
            continue;
        }
        makeFolders(target);
        // Each branch extends its own copy of the chain, which therefore holds ancestors only: a
        // folder reached twice by different branches is copied twice, not mistaken for a loop.
        QStringList deeper = chain;
        deeper.append(resolved);
        co_await _copyEntries(source, target, top, deeper);
    }
}

// The source folder with its links resolved, unless copying it would write into itself or into
// what it is copied from.
QString _folderToCopy(const QString &from, const QString &to, const QString &temporary)
{
    const QString source = ModelCopy::resolvedPath(from);
    // Both directions matter. A target inside the source would be listed as part of it, and a
    // source inside the target would go when the old target is removed. The temporary name is
    // checked too because it is cleared before copying starts.
    for (const QString &place : {ModelCopy::resolvedPath(to), ModelCopy::resolvedPath(temporary)}) {
        if (isWithin(source, place) || isWithin(place, source)) {
            throw FormatError(ModelCopy::intoItselfRefusal());
        }
    }
    // resolvedPath accepts a path that does not exist, so a missing source is caught here, before
    // copyFolder removes or creates anything.
    if (!QFileInfo(source).isDir()) {
        throw FileSystemError(u"Directory listing failed"_s,
                              from,
                              u"OS Error: No such file or directory, errno = 2"_s);
    }
    return source;
}

} // namespace

QCoro::Task<void> ModelCopy::copyFile(QString from, QString to)
{
    if (resolvedPath(from) == resolvedPath(to)) {
        co_return;
    }
    const QString temporary = temporaryName(to);
    // The claim comes before removeTree: in the other order a second copy would delete the first
    // one's file before being refused. What removeTree then finds is a leftover from a run that
    // ended without its clean-up.
    RunningCopy running(temporary);
    removeTree(temporary);
    co_await _copyBytes(from, temporary);
    _rename(temporary, to);
    // Set only after the rename, so a failed rename still removes the temporary file.
    running.complete();
}

QCoro::Task<void> ModelCopy::copyFolder(QString from, QString to)
{
    const QString temporary = temporaryName(to);
    const QString source = _folderToCopy(from, to, temporary);
    const QStringList chain(source);
    RunningCopy running(temporary);
    removeTree(temporary);
    makeFolders(temporary);
    co_await _copyEntries(source, temporary, source, chain);
    // The old folder goes only once the new tree is complete, so a failure while copying leaves it
    // untouched. Nothing is awaited between here and the rename, so no other event sees the target
    // missing.
    removeTree(to);
    _rename(temporary, to);
    running.complete();
}

QString ModelCopy::temporaryName(const QString &target)
{
    const QString clean = QDir::cleanPath(target);
    const QString parent = parentPath(clean);
    const QString hidden = u'.' + lastSegment(clean) + u".import"_s;
    // "/models/a/" gives "/models/.a.import", and "/a" gives "/.a.import" without a doubled slash.
    // Staying in the target's own folder lets the final step be a rename.
    return parent.isEmpty() ? hidden : parent + (parent.endsWith(u'/') ? u""_s : u"/"_s) + hidden;
}

bool ModelCopy::existsOnDisk(const QString &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(_native(path), error));
}

void ModelCopy::removeTree(const QString &path)
{
    if (const Result<void> removed = removeTreeNoFollow(path); !removed) {
        throw FileSystemError::fromText(removed.error());
    }
}

QString ModelCopy::resolvedPath(const QString &path)
{
    // Cleaning works on the text, so ".." is folded away before links are resolved.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::error_code error;
    // The part that exists is resolved and the rest is appended: with /link pointing to /data,
    // "/link/new" gives "/data/new" even if "new" is missing. On an error the unresolved absolute
    // path is used.
    const fs::path resolved = fs::weakly_canonical(_native(absolute), error);
    return error ? absolute : QDir::cleanPath(_fromNative(resolved));
}

QString ModelCopy::intoItselfRefusal()
{
    return u"Эту папку нельзя добавить в саму себя: она уже лежит в папке моделей HALVETOR или "
           u"содержит её."_s;
}

} // namespace hv
