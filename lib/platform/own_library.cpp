/*
 * Tries a list of paths in order and takes the first library that loads and has every requested
 * symbol. The entry points are then cached, so later calls skip the search; forcing a file
 * replaces the list and can drop the cache.
 */
#include "platform/own_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

QString _ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&_ownFolder), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

QStringList OwnLibrary::files() const
{
    if (_forcedFile) {
        return {*_forcedFile};
    }
    const auto fileIn = [this](const QString &folder) {
        return QDir::cleanPath(folder + u"/lib"_s + QLatin1StringView(_name) + u".so"_s);
    };
    QStringList files;
    const QString own = _ownFolder();
    if (!own.isEmpty()) {
        files.append(fileIn(own));
    }
    // With the module in /opt/x/lib and the executable in /opt/x/bin, the cleaned path equals the
    // first one and is listed once.
    const QString beside = fileIn(QCoreApplication::applicationDirPath() + u"/../lib"_s);
    if (!files.contains(beside)) {
        files.append(beside);
    }
    return files;
}

std::vector<QFunctionPointer> OwnLibrary::entries(std::initializer_list<const char *> symbols,
                                                  Failure &failure)
{
    if (!_entries.empty()) {
        return _entries;
    }
    // Stays notFound when no listed file exists; otherwise the last file that failed is the one
    // reported.
    failure = Failure{};
    for (const QString &file : files()) {
        if (!QFileInfo::exists(file)) {
            continue;
        }
        // Destroying a QLibrary does not unload it, so the resolved pointers outlive this local.
        QLibrary library(file);
        if (!library.load()) {
            failure = {Failure::Kind::notLoaded, library.errorString()};
            continue;
        }
        std::vector<QFunctionPointer> found;
        for (const char *symbol : symbols) {
            if (const QFunctionPointer entry = library.resolve(symbol)) {
                found.push_back(entry);
            }
        }
        // Callers take entries by position, so a partial set is refused.
        if (found.size() != symbols.size()) {
            failure = {Failure::Kind::lacksEntry, file};
            continue;
        }
        _entries = std::move(found);
        _loadedFrom = file;
        return _entries;
    }
    return {};
}

void OwnLibrary::setFileForTests(std::optional<QString> file)
{
    _forcedFile = std::move(file);
    if (_forcedFile && _loadedFrom != *_forcedFile) {
        _entries.clear();
    }
}

} // namespace hv
