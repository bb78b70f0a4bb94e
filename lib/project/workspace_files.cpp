// The confined reads and writes of the project folder, and applying and undoing file changes.
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/text.h"
#include "project/project_guard.h"
#include "project/workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString &_outsideMessage()
{
    static const QString text
        = u"Путь выходит за пределы выбранного проекта или защищён (HALVETOR)."_s;
    return text;
}

const QString &_refusedProjectMessage()
{
    static const QString text = u"Нельзя менять файлы HALVETOR. Выберите другой проект слева."_s;
    return text;
}

bool _isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

bool _isPresent(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// The path with its deepest present ancestor replaced by that ancestor's canonical form, so that
// a symbolic link anywhere along it is followed. Nothing when that ancestor cannot be resolved,
// such as a link whose target is missing.
std::optional<QString> _resolved(const QString &cleanPath)
{
    QString existing = cleanPath;
    QString tail;
    while (!_isPresent(QFileInfo(existing))) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0) {
            return std::nullopt;
        }
        tail.prepend(existing.mid(slash));
        existing = slash == 0 ? u"/"_s : existing.left(slash);
        if (existing == u"/"_s && !_isPresent(QFileInfo(existing))) {
            return std::nullopt;
        }
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    if (canonical == u"/"_s) {
        return tail.isEmpty() ? canonical : tail;
    }
    return canonical + tail;
}

std::filesystem::path _fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString _causeOf(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message());
}

void _makeFolders(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(_fsPath(path), error);
    if (error) {
        throw FileSystemError(u"Creation failed"_s, path, _causeOf(error));
    }
}

void _removeEntry(const QString &path)
{
    std::error_code error;
    std::filesystem::remove(_fsPath(path), error);
    if (error) {
        throw FileSystemError(u"Deletion failed"_s, path, _causeOf(error));
    }
}

void _writeBytes(const QString &path, const QByteArray &bytes)
{
    _makeFolders(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileSystemError(u"Cannot open file"_s, path, file.errorString());
    }
    if (file.write(bytes) != bytes.size()) {
        const QString cause = file.errorString();
        file.cancelWriting();
        throw FileSystemError(u"Cannot write file"_s, path, cause);
    }
    if (!file.commit()) {
        throw FileSystemError(u"Cannot write file"_s, path, file.errorString());
    }
}

QByteArray _readBytes(const QString &path)
{
    const QFileInfo info(path);
    if (info.size() > Workspace::maxFileBytes) {
        throw FileSystemError(u"Cannot read file"_s, path, u"larger than the limit"_s);
    }
    Result<QByteArray> bytes = readFileBytes(path, Workspace::maxFileBytes);
    if (!bytes) {
        throw std::runtime_error(bytes.error().toStdString());
    }
    return std::move(bytes.value());
}

bool _isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

} // namespace

std::optional<QString> Workspace::urlFor(const QString &rel) const
{
    if (!_root) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(*_root);
    QString relative = rel;
    relative.replace(u'/', QDir::separator());
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(relative) ? relative
                                                                        : root + u'/' + relative);
    if (!_isWithin(path, root)) {
        return std::nullopt;
    }
    // The text test alone would let a symbolic link inside the project lead out of it.
    const std::optional<QString> realRoot = _resolved(root);
    const std::optional<QString> realPath = _resolved(path);
    if (!realRoot || !realPath || !_isWithin(*realPath, *realRoot)) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> Workspace::writableUrlFor(const QString &rel) const
{
    std::optional<QString> path = urlFor(rel);
    if (!path || ProjectGuard::isProtected(*path)) {
        return std::nullopt;
    }
    const std::optional<QString> real = _resolved(*path);
    if (!real || ProjectGuard::isProtected(*real)) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> Workspace::readText(const QString &rel) const
{
    const std::optional<QString> path = urlFor(rel);
    if (!path) {
        return std::nullopt;
    }
    const QFileInfo info(*path);
    if (!info.isFile() || info.size() > maxFileBytes) {
        return std::nullopt;
    }
    const Result<QByteArray> bytes = readFileBytes(*path, maxFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void Workspace::writeText(const QString &rel, const QString &text)
{
    const std::optional<QString> path = writableUrlFor(rel);
    if (!path) {
        throw StateError(_outsideMessage());
    }
    _writeBytes(*path, text.toUtf8());
}

bool Workspace::exists(const QString &rel) const
{
    const std::optional<QString> path = urlFor(rel);
    return path && QFileInfo::exists(*path);
}

bool Workspace::_allowsChanges() const
{
    if (!ProjectGuard::allowsProject(_root)) {
        return false;
    }
    // A project reached through a link into a protected folder is that folder.
    const QString real = QFileInfo(*_root).canonicalFilePath();
    return real.isEmpty() || !ProjectGuard::isProtected(real);
}

void Workspace::apply(const QList<FileMutation> &mutations)
{
    _lastError.reset();
    if (mutations.isEmpty()) {
        return;
    }
    if (!_allowsChanges()) {
        _lastError = _refusedProjectMessage();
        Q_EMIT changed();
        return;
    }
    std::vector<DiskState> states;
    try {
        for (const FileMutation &mutation : mutations) {
            const std::optional<QString> target = writableUrlFor(mutation.path);
            if (!target) {
                throw StateError(_outsideMessage());
            }
            states.push_back(_capture(mutation.path, *target));
            _writeMutation(mutation, *target);
        }
        _lastApplied = mutations;
        _undoStates = std::move(states);
    } catch (const std::exception &error) {
        _lastError = errorText(error);
    }
    Q_EMIT changed();
}

void Workspace::undoLast()
{
    if (_lastApplied.isEmpty()) {
        return;
    }
    const std::vector<DiskState> states = std::move(_undoStates);
    _undoStates.clear();
    _lastApplied.clear();
    _lastError.reset();
    if (!_allowsChanges()) {
        _lastError = _refusedProjectMessage();
    } else {
        try {
            for (auto state = states.rbegin(); state != states.rend(); ++state) {
                _restore(*state);
            }
        } catch (const std::exception &error) {
            _lastError = errorText(error);
        }
    }
    Q_EMIT changed();
}

// What is on disk now, not what the change's author believed was there: undo puts back exactly
// this, so a create over an existing file or a copy over one does not lose it.
Workspace::DiskState Workspace::_capture(const QString &rel, const QString &target) const
{
    const QFileInfo info(target);
    if (_isRealFolder(info)) {
        return {rel, DiskState::Kind::folder, {}};
    }
    if (info.isFile()) {
        return {rel, DiskState::Kind::file, _readBytes(target)};
    }
    return {rel, DiskState::Kind::absent, {}};
}

void Workspace::_writeMutation(const FileMutation &mutation, const QString &target)
{
    switch (mutation.kind) {
    case MutationKind::mkdir:
        _makeFolders(target);
        return;
    case MutationKind::delete_: {
        const QFileInfo info(target);
        if (_isRealFolder(info)) {
            if (QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                     | QDir::NoDotAndDotDot)) {
                _removeEntry(target);
            }
        } else if (_isPresent(info)) {
            _removeEntry(target);
        }
        return;
    }
    case MutationKind::create:
    case MutationKind::update: {
        _makeFolders(QFileInfo(target).absolutePath());
        const QString source = mutation.sourcePath ? trimmed(*mutation.sourcePath) : QString();
        if (!source.isEmpty()) {
            if (!QFileInfo(source).isFile()) {
                throw StateError(u"Нет файла эталона: "_s + source);
            }
            _writeBytes(target, _readBytes(source));
        } else {
            _writeBytes(target, mutation.after.toUtf8());
        }
        return;
    }
    }
}

void Workspace::_restore(const DiskState &state)
{
    const std::optional<QString> target = writableUrlFor(state.path);
    if (!target) {
        throw StateError(_outsideMessage());
    }
    const QFileInfo info(*target);
    switch (state.kind) {
    case DiskState::Kind::absent:
        if (_isRealFolder(info)) {
            // Something the user added since stays, and so does the folder holding it.
            if (QDir(*target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot)) {
                _removeEntry(*target);
            }
        } else if (_isPresent(info)) {
            _removeEntry(*target);
        }
        return;
    case DiskState::Kind::folder:
        _makeFolders(*target);
        return;
    case DiskState::Kind::file:
        _writeBytes(*target, state.bytes);
        return;
    }
}

} // namespace hv
