#include "widgets/shell/shell_placeholders.h"

#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/shell/pane_fold_button.h"
#include "widgets/shell/pane_label.h"
#include "widgets/shell/shell_commands.h"
#include "workbench/type.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int textInset = 16;

QWidget *_sidePane(const QString &name, PaneLabel *label)
{
    auto *pane = new QWidget;
    pane->setObjectName(name);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(label);
    auto *line = new QWidget;
    auto *indent = new QVBoxLayout(line);
    indent->setContentsMargins(textInset, 4, textInset, 0);
    indent->addWidget(new ElidedLabel(ShellPlaceholders::laterText(), &Type::caption));
    column->addWidget(line);
    column->addStretch(1);
    return pane;
}

QWidget *_stage(const QString &name, const QString &title, Glyph glyph)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new StageHead(title, std::move(glyph)));
    column->addWidget(new Hairline(false));
    column->addStretch(1);
    auto *line = new ElidedLabel(ShellPlaceholders::laterText(), &Type::caption);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    column->addStretch(1);
    auto *frame = new StageFrame(content);
    frame->setObjectName(name);
    return frame;
}

} // namespace

QString ShellPlaceholders::laterText()
{
    return u"Появится позже"_s;
}

QWidget *ShellPlaceholders::projectsPane(Store &store)
{
    auto *fold = new PaneFoldButton(PaneSide::left, u"Скрыть проекты"_s, [&store] {
        store.toggleProjects();
    });
    auto *label = new PaneLabel(u"Проект"_s,
                                fold,
                                folderGlyph(16, false, Tint::of(Tint::Role::mist)),
                                [&store] { ShellCommands::pickProject(store); });
    return _sidePane(u"Placeholder.projects"_s, label);
}

QWidget *ShellPlaceholders::modelsPane(Store &store)
{
    auto *fold = new PaneFoldButton(PaneSide::right, u"Скрыть модели"_s, [&store] {
        store.toggleModels();
    });
    auto *label = new PaneLabel(u"Модели"_s, fold, shareGlyph(Tint::of(Tint::Role::mist)));
    return _sidePane(u"Placeholder.models"_s, label);
}

QWidget *ShellPlaceholders::dialogPane(Store &)
{
    return _stage(u"Placeholder.dialog"_s, u"Диалог"_s, dialogGlyph(Tint::of(Tint::Role::mist)));
}

QWidget *ShellPlaceholders::editorPane(Store &)
{
    return _stage(u"Placeholder.editor"_s, u"Редактор"_s, editorGlyph(Tint::of(Tint::Role::mist)));
}

QWidget *ShellPlaceholders::trainPane(Store &)
{
    return _stage(u"Placeholder.train"_s, u"Обучение"_s, trainGlyph(Tint::of(Tint::Role::mist)));
}

} // namespace hv
