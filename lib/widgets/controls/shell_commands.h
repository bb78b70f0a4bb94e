#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <map>

class QAction;

namespace hv {

class Store;

// The commands that the keyboard reaches, each a store operation.
enum class ShellCommand {
    pickProject,
    saveActive,
    saveAll,
    stop,
    toggleProjects,
    toggleModels,
    showDialog,
    showEditor,
    showTrain,
    toggleTheme,
    showSettings,
    runProject,
};

// One action per command, carrying the command's chord. The menu bar shows the actions of its
// items and the shell puts the actions of its key map on itself: a command that stands in both
// is one action, so its chord is registered once and a key press runs the command once.
class ShellCommands final : public QObject
{
    Q_OBJECT
public:
    explicit ShellCommands(Store &store, QObject *parent = nullptr);

    [[nodiscard]] QAction *action(ShellCommand command) const;
    // The chord of a command; empty for the theme switch, which has none.
    [[nodiscard]] static QKeySequence chordOf(ShellCommand command);
    // The shell's key map, in its order.
    [[nodiscard]] static const QList<ShellCommand> &keyMap();
    // Calls the command's store operation.
    void perform(ShellCommand command);
    // The folder dialog of "Открыть проект…", left to run: nothing awaits it.
    static void pickProject(Store &store);

Q_SIGNALS:
    // A command has called its store operation.
    void performed(ShellCommand command);

private:
    Store &_store;
    std::map<ShellCommand, QAction *> _actions;
};

} // namespace hv
