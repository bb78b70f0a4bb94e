// The projects pane with recent projects and the open project's tree, two editor groups side by
// side with their tabs, and a tab dragged over the right edge of a pane.

#include "project/workspace.h"
#include "screen_states.h"
#include "state/store.h"
#include "state/store_fixture.h"
#include "support/test_support.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/file_pane.h"
#include "widgets/files/new_file_dialog.h"
#include "widgets/files/projects_pane.h"
#include "widgets/files/tab_drag.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

// Pictures the projects pane with two remembered folders and an open file, then undoes the
// additions so that later states start without them. The steps lean on one another: the store
// opens the pane, the workspace gets its entries, and only then is the list rebuilt and pictured.
void _projectsStates(Scene &scene)
{
    Store &store = scene.store();
    if (!store.projectsOpen()) {
        store.toggleProjects();
    }
    store.showDialog();
    Workspace &workspace = StoreTest::workspace(store);
    QTemporaryDir recent;
    for (const QString &name : {u"landing"_s, u"telegram-bot"_s}) {
        QDir(recent.path()).mkpath(name);
        workspace.remember(recent.path() + u'/' + name);
    }
    workspace.rebuildProjects();
    // toggleFolder flips the state, so an unconditional call would collapse a folder that an
    // earlier state left expanded.
    if (!workspace.expandedFolders().contains(u"css"_s)) {
        workspace.toggleFolder(u"css"_s);
    }
    store.openFile(u"css/style.css"_s);
    store.showDialog();
    scene.settle(600);
    scene.shoot(u"files-projects"_s);
    if (auto *pane = scene.window().findChild<ProjectsPane *>()) {
        scene.shoot(u"files-projects-pane"_s, pane);
    }
    workspace.toggleFolder(u"css"_s);
    store.closeTab(u"css/style.css"_s, store.focusedGroup().value_or(QString()));
    // The folders are deleted first, so that the pruning finds their two entries missing; the
    // rebuild then brings the list up to date.
    recent.remove();
    workspace.pruneMissing();
    workspace.rebuildProjects();
    scene.settle(200);
}

void _editorGroupStates(Scene &scene)
{
    Store &store = scene.store();
    for (const QString &path : {u"index.html"_s, u"app.py"_s, u"css/style.css"_s}) {
        store.openFile(path);
    }
    // Taken before the split, since the split may move the focus; the later calls need the id of
    // the original group.
    const QString first = store.focusedGroup().value_or(QString());
    store.splitByDrop(u"css/style.css"_s, first, true, first, false);
    store.focusFile(u"index.html"_s, first);
    store.showEditor();
    scene.editorsReady();
    scene.shoot(u"files-two-groups"_s);

    auto *canvas = scene.window().findChild<EditorPanes *>();
    // Without a canvas the target stays null: the drag picture is skipped, but the tabs below are
    // still closed.
    FilePane *target = canvas != nullptr ? canvas->pane(first) : nullptr;
    if (target != nullptr) {
        for (FilePane *pane : canvas->panes()) {
            pane->beginTabDrag();
        }
        // The drag events only borrow the mime data, so this owner has to outlive both of them.
        const std::unique_ptr<QMimeData> data(TabDrag{first, u"app.py"_s}.toMimeData());
        // Twelve pixels inside the right edge at half height: a pane 480 wide and 560 high gives
        // (468, 280).
        const QPoint at(target->width() - 12, target->height() / 2);
        // No real drag runs. sendEvent delivers synchronously, so events on the stack are fine,
        // and the enter comes before the move as in a real drag. No drop follows, so the tab stays
        // in its group.
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&target->dropLayer(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&target->dropLayer(), &move);
        scene.settle(200);
        scene.shoot(u"files-tab-drag-edge"_s);
        for (FilePane *pane : canvas->panes()) {
            pane->endTabDrag();
        }
    }

    // Closing tabs changes the store's groups, so the loop walks a copy of the list.
    for (const EditorGroup &group : QList<EditorGroup>(store.groups())) {
        for (const QString &path : group.tabs) {
            store.closeTab(path, group.id);
        }
    }
    store.showDialog();
    scene.settle(300);
}

// The dialog asking for a new file's name in each tone (a window of its own, so pictured alone).
void _newFileStates(Scene &scene)
{
    Store &store = scene.store();
    if (!store.projectsOpen()) {
        store.toggleProjects();
    }
    auto *pane = scene.window().findChild<ProjectsPane *>();
    if (pane == nullptr) {
        return;
    }
    for (const bool light : {false, true}) {
        store.setLightTheme(light);
        scene.settle();
        // The QPointer turns null if the dialog is destroyed, so no later use can reach a deleted
        // window. When no dialog comes back, that tone is skipped.
        QPointer<NewFileDialog> dialog = NewFileDialog::ask(pane, store);
        if (!dialog) {
            continue;
        }
        dialog->field().setText(u"about.html"_s);
        scene.settle(300);
        scene.shoot(light ? u"files-new-file-dialog-light"_s : u"files-new-file-dialog"_s,
                    dialog.data());
        dialog->reject();
        scene.settle(200);
    }
    // Ends in the dark tone, whichever tone was set before.
    store.setLightTheme(false);
    scene.settle();
}

// The projects pane over an empty folder, while that folder is read and after; then the small
// project again.
void _emptyFolderStates(Scene &scene)
{
    Store &store = scene.store();
    if (!store.projectsOpen()) {
        store.toggleProjects();
    }
    store.showDialog();
    QTemporaryDir parent;
    const QString empty = QDir(parent.path()).filePath(u"pustoi"_s);
    QDir().mkpath(empty);
    auto opening = store.openProject(empty);
    Workspace &workspace = StoreTest::workspace(store);
    bool caught = false;
    // Looks for the indexing flag before turning the event loop, and stops turning it once the
    // flag is seen, so the reading stays unfinished for the picture. After 200 passes without it,
    // that picture is left out.
    for (int i = 0; i < 200 && !caught; ++i) {
        caught = workspace.indexing();
        if (!caught) {
            QCoreApplication::processEvents();
        }
    }
    auto *pane = scene.window().findChild<ProjectsPane *>();
    // The folder is small enough to be read in the next turn of the loop: the pane is refreshed
    // and drawn before that turn.
    if (caught && pane != nullptr) {
        pane->refreshNow();
        scene.shootAsIs(u"files-projects-indexing"_s, *pane);
    }
    test::spinUntil([&opening] { return opening.isReady(); }, 20000);
    scene.settle(600);
    if (pane != nullptr) {
        scene.shoot(u"files-projects-empty-folder"_s, pane);
    }
    scene.shoot(u"files-empty-folder"_s);
    // The project is switched back before the temporary folder is removed, so the open project is
    // not deleted from under the store.
    auto back = store.openProject(scene.projectRoot());
    test::spinUntil([&back] { return back.isReady(); }, 20000);
    parent.remove();
    workspace.pruneMissing();
    workspace.rebuildProjects();
    scene.settle(600);
}

// These constants are constructed during static initialisation, which hands over the functions
// without a call here. A state's name need not match its pictures: files-groups yields
// files-two-groups and files-tab-drag-edge.
const Registration projects(500, u"files-projects"_s, &_projectsStates);
const Registration groups(510, u"files-groups"_s, &_editorGroupStates);
const Registration newFile(520, u"files-new-file"_s, &_newFileStates);
const Registration emptyFolder(990, u"files-empty-folder"_s, &_emptyFolderStates);

} // namespace
} // namespace hv::screens
