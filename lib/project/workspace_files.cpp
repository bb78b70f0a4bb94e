// The confined reads and writes of the project folder, and applying and undoing file changes.
#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "platform/rooted_folder.h"
#include "project/path_memo.h"
#include "project/project_guard.h"
#include "project/workspace.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <exception>
#include <type_traits>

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

// A project-relative path the file operations accept: not empty (that would be the project
// itself) and free of control characters, which the file system would cut or keep unseen.
bool _isAcceptedRel(const QString &rel)
{
    if (isBlank(rel)) {
        return false;
    }
    return std::none_of(rel.begin(), rel.end(), [](QChar c) { return c.unicode() < 0x20; });
}

template<typename T>
T _orThrow(Result<T> result)
{
    if (!result) {
        throw FileSystemError::fromText(result.error());
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(result.value());
    }
}

void _orThrow(const Result<void> &result)
{
    if (!result) {
        throw FileSystemError::fromText(result.error());
    }
}

// Whether a file that a change copies into the project lies where copies may come from: the
// project itself, the models folder or the training folder.
bool _isAllowedSource(const QString &realSource, const QString &realRoot)
{
    if (isWithin(realSource, realRoot)) {
        return true;
    }
    QStringList folders;
    try {
        folders = {AppPaths::models(), AppPaths::training()};
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Data folders unknown:"_s << errorText(error);
    }
    return std::any_of(folders.begin(), folders.end(), [&realSource](const QString &folder) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        return !real.isEmpty() && isWithin(realSource, real);
    });
}

} // namespace

std::optional<QString> Workspace::_realRootNow() const
{
    if (!_root) {
        return std::nullopt;
    }
    return _realRoot ? _realRoot : _resolved(QDir::cleanPath(*_root));
}

std::optional<Workspace::Confined> Workspace::_confine(const QString &rel, PathMemo *memo) const
{
    if (!_root) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(*_root);
    QString relative = rel;
    relative.replace(u'/', QDir::separator());
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(relative) ? relative
                                                                        : root + u'/' + relative);
    if (!isWithin(path, root)) {
        return std::nullopt;
    }
    // The text test alone would let a symbolic link inside the project lead out of it.
    const std::optional<QString> realRoot = _realRootNow();
    const std::optional<QString> realPath = memo ? memo->resolved(path, root, &_resolved)
                                                 : _resolved(path);
    if (!realRoot || !realPath || !isWithin(*realPath, *realRoot)) {
        return std::nullopt;
    }
    const QString below = *realPath == *realRoot ? QString() : realPath->mid(realRoot->size() + 1);
    return Confined{path, *realPath, below};
}

std::optional<Workspace::Confined> Workspace::_writeTarget(const QString &rel,
                                                           const QStringList *dataFolders,
                                                           PathMemo *memo) const
{
    if (!_isAcceptedRel(rel)) {
        return std::nullopt;
    }
    std::optional<Confined> target = _confine(rel, memo);
    if (!target || target->below.isEmpty()) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(*_root);
    const QStringList folders = dataFolders ? *dataFolders : ProjectGuard::dataFolders();
    // Without links on the way the real path and root are the written ones: one walk decides.
    const QString realRoot = *_realRootNow();
    const auto isApplicationRoot = [memo](const QString &folder) {
        return memo ? memo->isApplicationRoot(folder) : ProjectGuard::isApplicationRoot(folder);
    };
    if (ProjectGuard::isProtectedBelow(target->path, root, folders, isApplicationRoot)
        || ((target->real != target->path || realRoot != root)
            && ProjectGuard::isProtectedBelow(target->real, realRoot, folders, isApplicationRoot))) {
        return std::nullopt;
    }
    return target;
}

std::optional<QString> Workspace::urlFor(const QString &rel) const
{
    const std::optional<Confined> confined = _confine(rel);
    if (!confined) {
        return std::nullopt;
    }
    return confined->path;
}

std::optional<WriteScope> Workspace::writeScope() const
{
    if (!_root) {
        return std::nullopt;
    }
    if (_held && _held->root == _root && _held->thread == QThread::currentThreadId()) {
        return _held->scope; // a copy shares what the held scope has decided
    }
    WriteScope scope(*this, *_root);
    if (!_allowsChanges(&scope)) {
        return std::nullopt;
    }
    return scope;
}

Workspace::ScopeHold Workspace::holdScope() const
{
    if (_held) {
        return ScopeHold(nullptr);
    }
    std::optional<WriteScope> scope = writeScope();
    _held = HeldScope{std::move(scope), _root, QThread::currentThreadId()};
    return ScopeHold(this);
}

Workspace::ScopeHold::~ScopeHold()
{
    if (_holder) {
        _holder->_held.reset();
    }
}

std::optional<QString> Workspace::writableUrlFor(const QString &rel) const
{
    const std::optional<WriteScope> scope = writeScope();
    return scope ? scope->urlFor(rel) : std::nullopt;
}

std::optional<QString> Workspace::readText(const QString &rel) const
{
    return _readText(rel, false);
}

std::optional<QString> Workspace::readTextForModel(const QString &rel) const
{
    return _readText(rel, true);
}

std::optional<QString> Workspace::_readText(const QString &rel, bool forModel, PathMemo *memo) const
{
    if (!_isAcceptedRel(rel)) {
        return std::nullopt;
    }
    const std::optional<Confined> confined = _confine(rel, memo);
    if (!confined || confined->below.isEmpty()) {
        return std::nullopt;
    }
    if (forModel && isSecretFile(confined->below)) {
        return std::nullopt;
    }
    const std::optional<QString> realRoot = _realRootNow();
    if (!realRoot || (memo && memo->isAbsent(confined->real))) {
        return std::nullopt;
    }
    std::optional<Result<RootedFolder>> opened;
    const RootedFolder *folder = nullptr;
    if (memo) {
        folder = memo->folder(*realRoot);
    } else if (opened.emplace(RootedFolder::open(*realRoot)); opened->ok()) {
        folder = &opened->value();
    }
    if (!folder) {
        return std::nullopt;
    }
    const Result<QByteArray> bytes = forModel ? folder->readLoneFile(confined->below, maxFileBytes)
                                              : folder->readFile(confined->below, maxFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8(*bytes);
}

RootedFolder Workspace::_openRealRoot() const
{
    const std::optional<QString> realRoot = _realRootNow();
    if (!realRoot) {
        throw StateError(_outsideMessage());
    }
    return _orThrow(RootedFolder::open(*realRoot));
}

void Workspace::writeText(const QString &rel, const QString &text)
{
    if (!writeScope()) {
        throw StateError(_refusedProjectMessage());
    }
    const std::optional<Confined> target = _writeTarget(rel);
    if (!target) {
        throw StateError(_outsideMessage());
    }
    _orThrow(_openRealRoot().writeFile(target->below, text.toUtf8()));
}

bool Workspace::exists(const QString &rel) const
{
    if (!_isAcceptedRel(rel)) {
        return false;
    }
    const std::optional<QString> path = urlFor(rel);
    return path && QFileInfo::exists(*path);
}

bool Workspace::_allowsChanges(const WriteScope *scope) const
{
    const auto allows = [scope](const std::optional<QString> &root) {
        if (!scope) {
            return ProjectGuard::allowsProject(root);
        }
        PathMemo &disk = scope->_disk();
        return ProjectGuard::allowsProject(root,
                                           scope->_dataFolders(),
                                           [&disk](const QString &folder) {
                                               return disk.isApplicationRoot(folder);
                                           });
    };
    if (!allows(_root)) {
        return false;
    }
    // A project reached through a link into a protected folder is that folder.
    const std::optional<QString> real = _realRootNow();
    return !real || allows(real);
}

qsizetype Workspace::apply(const QList<FileMutation> &mutations)
{
    if (mutations.isEmpty()) {
        _lastError.reset();
        return 0;
    }
    const std::optional<WriteScope> scope = writeScope();
    if (!scope) {
        _lastError = _refusedProjectMessage();
        Q_EMIT changed();
        return 0;
    }
    return apply(mutations, *scope);
}

qsizetype Workspace::apply(const QList<FileMutation> &mutations, const WriteScope &scope)
{
    _lastError.reset();
    if (mutations.isEmpty()) {
        return 0;
    }
    // A scope of the project that was open before grants nothing here.
    if (_root != scope._root) {
        _lastError = _refusedProjectMessage();
        Q_EMIT changed();
        return 0;
    }
    std::vector<DiskState> states;
    qsizetype written = 0;
    try {
        const RootedFolder folder = _openRealRoot();
        const QStringList dataFolders = ProjectGuard::dataFolders();
        // Every target and what it holds now, up to the first mutation that may not be written:
        // the batch stops there, as it would have when it reached it.
        std::vector<QString> belows;
        std::exception_ptr refusal;
        QList<BatchJournal::Entry> entries;
        QSet<QString> journaledFolders;
        for (const FileMutation &mutation : mutations) {
            const std::optional<Confined> target = _writeTarget(mutation.path, &dataFolders);
            if (!target) {
                refusal = std::make_exception_ptr(StateError(_outsideMessage()));
                break;
            }
            try {
                DiskState state = _capture(folder, mutation.path, target->below);
                if (state.kind == DiskState::Kind::absent) {
                    // Folders the write makes on its way go again with the batch.
                    for (const QString &missing : _missingFolders(folder, target->below)) {
                        if (!journaledFolders.contains(missing)) {
                            journaledFolders.insert(missing);
                            entries.append({missing, DiskState::Kind::absent, {}});
                        }
                    }
                }
                entries.append(state);
                states.push_back(std::move(state));
            } catch (const std::exception &) {
                refusal = std::current_exception();
                break;
            }
            belows.push_back(target->below);
        }
        const std::optional<BatchJournal> journal = _journal();
        if (journal && !belows.empty()) {
            _orThrow(journal->begin(entries));
            if (_options.batchStep) {
                _options.batchStep(0);
            }
        }
        try {
            for (std::size_t i = 0; i < belows.size(); ++i) {
                _writeMutation(folder, mutations[static_cast<qsizetype>(i)], belows[i]);
                ++written;
                if (_options.batchStep) {
                    _options.batchStep(written);
                }
            }
        } catch (const std::exception &) {
            refusal = std::current_exception();
        }
        states.resize(static_cast<std::size_t>(written));
        if (journal && !belows.empty()) {
            // The batch has ended, also when it stopped early: what it wrote is the undo batch.
            if (const Result<void> finished = journal->finish(); !finished) {
                qWarning().noquote() << u"Batch journal not removed:"_s << finished.error();
            }
        }
        if (refusal) {
            std::rethrow_exception(refusal);
        }
    } catch (const std::exception &error) {
        _lastError = userErrorText(error, u"записать"_s);
    }
    // What reached the disk is what an undo must take back, also when the batch stopped early;
    // a batch that wrote nothing leaves the previous undo batch in place.
    if (written > 0) {
        _lastApplied = mutations.first(written);
        _undoStates = std::move(states);
    }
    Q_EMIT changed();
    return written;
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
    if (!writeScope()) {
        _lastError = _refusedProjectMessage();
    } else {
        try {
            const RootedFolder folder = _openRealRoot();
            for (auto state = states.rbegin(); state != states.rend(); ++state) {
                _restore(folder, *state);
            }
        } catch (const std::exception &error) {
            _lastError = userErrorText(error, u"вернуть"_s);
        }
    }
    Q_EMIT changed();
}

// What is on disk now, not what the change's author believed was there: undo puts back exactly
// this, so a create over an existing file or a copy over one does not lose it.
Workspace::DiskState Workspace::_capture(const RootedFolder &folder,
                                         const QString &rel,
                                         const QString &below) const
{
    switch (_orThrow(folder.kindOf(below))) {
    case RootedFolder::EntryKind::folder:
        return {rel, DiskState::Kind::folder, {}};
    case RootedFolder::EntryKind::file:
        return {rel, DiskState::Kind::file, _orThrow(folder.readFile(below, maxFileBytes))};
    case RootedFolder::EntryKind::absent:
    case RootedFolder::EntryKind::other:
        break;
    }
    return {rel, DiskState::Kind::absent, {}};
}

void Workspace::_writeMutation(const RootedFolder &folder,
                               const FileMutation &mutation,
                               const QString &below) const
{
    switch (mutation.kind) {
    case MutationKind::mkdir:
        _orThrow(folder.makeFolders(below));
        return;
    case MutationKind::delete_:
        _orThrow(folder.remove(below));
        return;
    case MutationKind::create:
    case MutationKind::update: {
        const QString source = mutation.sourcePath ? trimmed(*mutation.sourcePath) : QString();
        if (source.isEmpty()) {
            _orThrow(folder.writeFile(below, mutation.after.toUtf8()));
            return;
        }
        const QString realSource = QFileInfo(source).canonicalFilePath();
        if (realSource.isEmpty() || !QFileInfo(realSource).isFile()) {
            throw StateError(u"Нет файла эталона: "_s + source);
        }
        if (!_isAllowedSource(realSource, *_realRootNow())) {
            throw StateError(_outsideMessage());
        }
        _orThrow(folder.writeFile(below, _orThrow(readFileBytes(realSource, maxFileBytes))));
        return;
    }
    }
}

void Workspace::_restore(const RootedFolder &folder, const DiskState &state) const
{
    const std::optional<Confined> target = _writeTarget(state.path);
    if (!target) {
        throw StateError(_outsideMessage());
    }
    switch (state.kind) {
    case DiskState::Kind::absent:
        // Something the user added since stays, and so does the folder holding it.
        _orThrow(folder.remove(target->below));
        return;
    case DiskState::Kind::folder:
        _orThrow(folder.makeFolders(target->below));
        return;
    case DiskState::Kind::file:
        _orThrow(folder.writeFile(target->below, state.bytes));
        return;
    }
}

} // namespace hv
