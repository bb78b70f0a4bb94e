#include "widgets/shell/shell_placeholders.h"

#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/shell/pane_fold_button.h"
#include "widgets/shell/pane_label.h"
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
} // namespace

QString ShellPlaceholders::laterText()
{
    return u"Появится позже"_s;
}

QWidget *ShellPlaceholders::modelsPane(Store &store)
{
    auto *fold = new PaneFoldButton(PaneSide::right, u"Скрыть модели"_s, [&store] {
        store.toggleModels();
    });
    auto *label = new PaneLabel(u"Модели"_s, fold, shareGlyph(Tint::of(Tint::Role::mist)));
    return _sidePane(u"Placeholder.models"_s, label);
}

} // namespace hv
