#include "widgets/shell/app_shell.h"

#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/shell/brand_bar.h"
#include "widgets/shell/help_dialog.h"
#include "widgets/shell/rail.h"
#include "widgets/shell/shell_commands.h"
#include "widgets/shell/side_column.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The centre stage: one pane at a time, filling it.
class CenterStage final : public QWidget
{
public:
    explicit CenterStage(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"CenterStage"_s);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        for (QObject *child : children()) {
            if (auto *pane = qobject_cast<QWidget *>(child)) {
                pane->setGeometry(rect());
            }
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::ink());
    }
};

} // namespace

AppShell::AppShell(Store &store, ShellCommands &commands, QWidget *parent)
    : AppShell(store, commands, ShellSlots::standard(), parent)
{}

AppShell::AppShell(Store &store, ShellCommands &commands, ShellSlots parts, QWidget *parent)
    : StoreView(store, parent)
    , _slots(std::move(parts))
    , _brandBar(new BrandBar(
          store, [this] { _showHelp(); }, this))
    , _projects(new SideColumn(PaneSide::left, ShellLayout::projectsOpen, this))
    , _leftLine(new Hairline(true, this))
    , _centre(new CenterStage(this))
    , _rightLine(new Hairline(true, this))
    , _models(new SideColumn(PaneSide::right, ShellLayout::modelsOpen, this))
{
    setObjectName(u"AppShell"_s);
    // The focus point of the key map: it takes the focus by itself and Tab passes it by.
    setFocusPolicy(Qt::NoFocus);
    for (const ShellCommand command : ShellCommands::keyMap()) {
        addAction(commands.action(command));
    }
    _projects->setRail(new Rail(PaneSide::left,
                                u"Проекты"_s,
                                folderGlyph(13, true),
                                u"Показать проекты"_s,
                                [&store] { store.toggleProjects(); }));
    _models->setRail(
        new Rail(PaneSide::right, u"Модели"_s, nodesGlyph(), u"Показать модели"_s, [&store] {
            store.toggleModels();
        }));
    if (_slots.runButton) {
        _brandBar->setRunButton(_slots.runButton(store));
    }
    connect(_projects, &SideColumn::widthChanged, this, &AppShell::_place);
    connect(_models, &SideColumn::widthChanged, this, &AppShell::_place);
    refreshNow();
}

QWidget *AppShell::stageWidget() const
{
    const auto found = _stages.find(_shown);
    return found == _stages.end() ? nullptr : found->second.data();
}

HelpDialog *AppShell::helpDialog() const
{
    return _help.data();
}

ShellLayout AppShell::layoutNow() const
{
    return ShellLayout::of(size(), _projects->currentWidth(), _models->currentWidth());
}

void AppShell::refresh()
{
    Store &store = this->store();
    const auto fill = [&store](SideColumn *column, const ShellSlots::Factory &factory) {
        if (column->open() && !column->pane() && factory) {
            column->setPane(factory(store));
        }
    };
    _projects->setOpen(store.projectsOpen());
    fill(_projects, _slots.projectsPane);
    _models->setOpen(store.modelsOpen());
    fill(_models, _slots.modelsPane);

    if (store.settingsOpen()) {
        _showStage(Stage::settings);
    } else {
        switch (store.center()) {
        case CenterMode::dialog:
            _showStage(Stage::dialog);
            break;
        case CenterMode::editor:
            _showStage(Stage::editor);
            break;
        case CenterMode::train:
            _showStage(Stage::train);
            break;
        }
    }
    _brandBar->sync();
}

void AppShell::_showStage(Stage stage)
{
    QPointer<QWidget> &pane = _stages[stage];
    if (!pane) {
        const ShellSlots::Factory *factory = nullptr;
        switch (stage) {
        case Stage::dialog:
            factory = &_slots.dialogPane;
            break;
        case Stage::editor:
            factory = &_slots.editorPane;
            break;
        case Stage::train:
            factory = &_slots.trainPane;
            break;
        case Stage::settings:
            factory = &_slots.settingsPane;
            break;
        }
        if (*factory) {
            pane = (*factory)(store());
        }
        if (pane) {
            pane->setParent(_centre);
            pane->setGeometry(_centre->rect());
        }
    }
    _shown = stage;
    for (const auto &[key, widget] : _stages) {
        if (widget) {
            widget->setVisible(key == stage);
        }
    }
}

void AppShell::_place()
{
    const ShellLayout layout = layoutNow();
    _brandBar->setGeometry(layout.brandBar);
    _projects->setGeometry(layout.projects);
    _leftLine->setGeometry(layout.leftLine);
    _centre->setGeometry(layout.centre);
    _rightLine->setGeometry(layout.rightLine);
    _models->setGeometry(layout.models);
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    _place();
}

void AppShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::ink());
}

void AppShell::showEvent(QShowEvent *event)
{
    StoreView::showEvent(event);
    if (_focusTaken) {
        return;
    }
    _focusTaken = true;
    const QWidget *focused = QApplication::focusWidget();
    if (!focused || focused->window() != window()) {
        setFocus(Qt::OtherFocusReason);
    }
}

void AppShell::_showHelp()
{
    if (_help) {
        return;
    }
    const QPointer<QWidget> before = QApplication::focusWidget();
    _help = new HelpDialog(this);
    connect(_help, &HelpDialog::dismissed, this, [this, before] {
        // Gone for the shell at once, although it is deleted only later: the help opens again
        // even before the loop has come round to deleting it.
        _help.clear();
        if (before && isAncestorOf(before)) {
            before->setFocus(Qt::PopupFocusReason);
        } else {
            setFocus(Qt::PopupFocusReason);
        }
    });
}

} // namespace hv
