#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_picker.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace hv {

QCoro::Task<void> Store::pickProject()
{
    if (!_options.picker || _disposed) {
        co_return;
    }
    const QString acceptLabel = u"Открыть"_s;
    auto picking = _options.picker->pickFolder(acceptLabel, QString());
    const std::optional<QString> folder = co_await std::move(picking);
    if (!folder || _disposed) {
        co_return;
    }
    co_await openProject(*folder);
}

QCoro::Task<void> Store::openProject(QString path)
{
    // A switch is a root of its own: what fails in it (the leaving project's dialog cannot be
    // saved) is said on the notice line. When the dialog cannot be saved, the switch does not
    // happen, so that the dialog is not lost.
    try {
        _persistLeaving();
        _resetForSwitch();
        _workspace.open(path);
        loadDialog();
        _indexOpenProject();
    } catch (const std::exception &error) {
        _switchFailed(error);
    }
    co_return;
}

QCoro::Task<void> Store::clickProject(QString path)
{
    try {
        if (const std::optional<QString> &selected = _workspace.selectedProject();
            selected && samePath(*selected, path)) {
            _workspace.toggleExpand(path);
            co_return;
        }
        _persistLeaving();
        const std::optional<QString> &root = _workspace.root();
        const bool switching = !root || !samePath(*root, path);
        if (switching) {
            _resetForSwitch();
        }
        _workspace.selectProject(path);
        if (switching) {
            loadDialog();
            _indexOpenProject();
        }
    } catch (const std::exception &error) {
        _switchFailed(error);
    }
}

void Store::_switchFailed(const std::exception &error)
{
    qWarning().noquote() << u"Project switch failed:"_s << errorText(error);
    if (_disposed) {
        return;
    }
    _setNotice(u"Проект не открыт: "_s + errorText(error));
    _notify();
}

void Store::_persistLeaving()
{
    persistDialog();
    persistEditorSession();
}

void Store::_resetForSwitch()
{
    // The generation moves first: however the cancelled reply unwinds, now or later, it finds
    // its project gone and leaves the next project's dialog alone.
    ++_projectGeneration;
    if (_busy) {
        LocalLlm::cancel();
    }
    // A request parked until the architect is installed belongs to the project it was asked in.
    _architectOffer.reset();
    _architectRequest.reset();
    _editor.setSessionReady(false);
    saveAll();
    _runs.resetForSwitch();
    _editor.clear();
}

void Store::_indexOpenProject()
{
    indexAndOpenDefault();
}

QCoro::Task<void> Store::indexAndOpenDefault()
{
    return _indexRoot(QPointer<Store>(this), _projectGeneration);
}

QCoro::Task<void> Store::_indexRoot(QPointer<Store> store, quint64 generation)
{
    std::optional<QString> failure;
    try {
        if (store) {
            co_await store->_workspace.index();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not indexed:"_s << errorText(error);
        failure = errorText(error);
    }
    if (!store || store->_disposed || !store->_isCurrentProject(generation)) {
        co_return;
    }
    if (failure) {
        store->_setNotice(failure);
    } else {
        store->restoreEditorSession();
        store->_editor.setSessionReady(true);
        store->persistEditorSession();
    }
    store->_notify();
}

} // namespace hv
