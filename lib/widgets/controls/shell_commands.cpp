/*
 * Binds keyboard chords to store operations. The constructor makes one QAction per command from a
 * fixed list, and a triggered action goes to perform, which calls the store and then emits
 * performed. Code that calls perform directly takes the same path, so listeners hear of both. The
 * names, the chords and the operations sit in separate switches over the same enum, and a new
 * command needs an entry in them and in the list.
 */
#include "widgets/controls/shell_commands.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/chord.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The constructor walks this list, so a command left out of it gets no action and action() throws
// for it.
constexpr ShellCommand allCommands[] = {
    ShellCommand::pickProject,
    ShellCommand::saveActive,
    ShellCommand::saveAll,
    ShellCommand::stop,
    ShellCommand::toggleProjects,
    ShellCommand::toggleModels,
    ShellCommand::showDialog,
    ShellCommand::showEditor,
    ShellCommand::showTrain,
    ShellCommand::toggleTheme,
    ShellCommand::showSettings,
    ShellCommand::runProject,
};

QString _nameOf(ShellCommand command)
{
    switch (command) {
    case ShellCommand::pickProject:
        return u"pickProject"_s;
    case ShellCommand::saveActive:
        return u"saveActive"_s;
    case ShellCommand::saveAll:
        return u"saveAll"_s;
    case ShellCommand::stop:
        return u"stop"_s;
    case ShellCommand::toggleProjects:
        return u"toggleProjects"_s;
    case ShellCommand::toggleModels:
        return u"toggleModels"_s;
    case ShellCommand::showDialog:
        return u"showDialog"_s;
    case ShellCommand::showEditor:
        return u"showEditor"_s;
    case ShellCommand::showTrain:
        return u"showTrain"_s;
    case ShellCommand::toggleTheme:
        return u"toggleTheme"_s;
    case ShellCommand::showSettings:
        return u"showSettings"_s;
    case ShellCommand::runProject:
        return u"runProject"_s;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new command is not handled.
    return {};
}

} // namespace

ShellCommands::ShellCommands(Store &store, QObject *parent)
    : QObject(parent)
    , _store(store)
{
    for (const ShellCommand command : allCommands) {
        // The parent owns the action; the map holds plain pointers that stay good as long as this
        // object does.
        auto *action = new QAction(this);
        action->setObjectName(u"Command."_s + _nameOf(command));
        action->setShortcut(chordOf(command));
        // The chord works while the window of a widget that carries the action is active,
        // whichever child has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // Holding a chord down is one press.
        action->setAutoRepeat(false);
        // The command is captured by value because the loop variable is gone when the action
        // fires.
        connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        _actions.emplace(command, action);
    }
}

QAction *ShellCommands::action(ShellCommand command) const
{
    // at() throws std::out_of_range for an unknown command instead of returning null.
    return _actions.at(command);
}

QKeySequence ShellCommands::chordOf(ShellCommand command)
{
    switch (command) {
    case ShellCommand::pickProject:
        return Chord::key(Qt::Key_O);
    case ShellCommand::saveActive:
        return Chord::key(Qt::Key_S);
    case ShellCommand::saveAll:
        // The extra argument sets this chord apart from saveActive, which uses the same key.
        return Chord::key(Qt::Key_S, true);
    case ShellCommand::stop:
        return Chord::key(Qt::Key_Period);
    case ShellCommand::toggleProjects:
        return Chord::key(Qt::Key_BracketLeft);
    case ShellCommand::toggleModels:
        return Chord::key(Qt::Key_BracketRight);
    case ShellCommand::showDialog:
        return Chord::key(Qt::Key_1);
    case ShellCommand::showEditor:
        return Chord::key(Qt::Key_2);
    case ShellCommand::showTrain:
        return Chord::key(Qt::Key_3);
    case ShellCommand::toggleTheme:
        // An empty sequence registers no shortcut, but the action can still be triggered from
        // elsewhere.
        return {};
    case ShellCommand::showSettings:
        return Chord::key(Qt::Key_Comma);
    case ShellCommand::runProject:
        return Chord::key(Qt::Key_R);
    }
    return {};
}

const QList<ShellCommand> &ShellCommands::keyMap()
{
    // Built on the first call and kept, so the returned reference stays valid. The theme switch is
    // absent because it has no chord, and the order differs from the constructor's list.
    static const QList<ShellCommand> map{
        ShellCommand::pickProject,
        ShellCommand::saveActive,
        ShellCommand::saveAll,
        ShellCommand::showDialog,
        ShellCommand::showEditor,
        ShellCommand::showTrain,
        ShellCommand::toggleProjects,
        ShellCommand::toggleModels,
        ShellCommand::showSettings,
        ShellCommand::stop,
        ShellCommand::runProject,
    };
    return map;
}

void ShellCommands::pickProject(Store &store)
{
    // The text goes along for the detached run, since no caller is left to report a failure. Being
    // static, this can be called without a ShellCommands object, and then performed is not
    // emitted.
    runDetached(store.pickProject(), u"Opening a project failed:"_s);
}

void ShellCommands::perform(ShellCommand command)
{
    switch (command) {
    case ShellCommand::pickProject:
        pickProject(_store);
        break;
    case ShellCommand::saveActive:
        _store.saveActive();
        break;
    case ShellCommand::saveAll:
        _store.saveAll();
        break;
    case ShellCommand::stop:
        _store.stop();
        break;
    case ShellCommand::toggleProjects:
        _store.toggleProjects();
        break;
    case ShellCommand::toggleModels:
        _store.toggleModels();
        break;
    case ShellCommand::showDialog:
        _store.showDialog();
        break;
    case ShellCommand::showEditor:
        _store.showEditor();
        break;
    case ShellCommand::showTrain:
        _store.showTrain();
        break;
    case ShellCommand::toggleTheme:
        _store.toggleTheme();
        break;
    case ShellCommand::showSettings:
        _store.showSettings();
        break;
    case ShellCommand::runProject:
        _store.runProject();
        break;
    }
    // Comes after the call has returned. For pickProject that means the operation was started, not
    // that a project is open.
    Q_EMIT performed(command);
}

} // namespace hv
