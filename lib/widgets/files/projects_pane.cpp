/*
 * Shows the projects column and switches it between the tree and a caption for the case of no
 * projects. The constructor builds both and stacks them in one vertical layout, and refresh()
 * picks which one is visible and which gets the free height. The rows come from the store's
 * workspace by way of treeRows(), so the pane keeps no copy of the project state itself.
 */
#include "widgets/files/projects_pane.h"

#include "project/workspace.h"
#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/outline_bar_button.h"
#include "widgets/controls/pane_fold_button.h"
#include "widgets/controls/pane_label.h"
#include "widgets/controls/shell_commands.h"
#include "widgets/files/new_file_dialog.h"
#include "widgets/files/project_tree.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int captionTop = 4;
constexpr int buttonBottom = 12;
constexpr int buttonTop = 8;

} // namespace

// The caption of a pane without projects, wrapped to the pane's width.
class ProjectsPane::Caption final : public QWidget
{
public:
    Caption()
    {
        setObjectName(u"ProjectsPane.empty"_s);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Makes the layout ask heightForWidth(), so a narrower pane gives the caption more lines
    // instead of cutting it.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        const TextStyle style = Type::caption();
        QFontMetricsF metrics(style.font);
        // The 10000 px only leave the height open. Font, text and wrapping must match
        // paintEvent(), or the reserved height will not fit what is drawn; 31.2 is rounded up to
        // 32.
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 10000),
                                                   Qt::TextWordWrap,
                                                   emptyText());
        return qCeil(bounds.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const TextStyle style = Type::caption();
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(QRectF(rect()),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                         emptyText());
    }
};

QString ProjectsPane::emptyText()
{
    return u"Откройте папку — проект появится здесь. Первый клик выбирает, второй раскрывает файлы."_s;
}

ProjectsPane::ProjectsPane(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _label(new PaneLabel(u"Проект"_s,
                           new PaneFoldButton(PaneSide::left,
                                              u"Скрыть проекты"_s,
                                              [&store] { store.toggleProjects(); }),
                           folderGlyph(16, false, Tint::of(Tint::Role::mist)),
                           [&store] { ShellCommands::pickProject(store); }))
    , _tree(new ProjectTree(store))
    , _caption(new Caption)
    , _newFile(new OutlineBarButton(u"Новый файл"_s, plusIcon(11)))
{
    setObjectName(u"ProjectsPane"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // refresh() addresses the layout by position: 0 is the label, 1 the tree, 2 the caption's box
    // and 3 the button's box. Adding or moving an item here means changing the indices there.
    column->addWidget(_label);
    column->addWidget(_tree, 1);
    auto *captionBox = new QVBoxLayout;
    captionBox->setContentsMargins(captionInset, captionTop, captionInset, 0);
    captionBox->addWidget(_caption);
    captionBox->addStretch(1);
    column->addLayout(captionBox, 1);
    auto *buttonBox = new QVBoxLayout;
    buttonBox->setContentsMargins(buttonInset, buttonTop, buttonInset, buttonBottom);
    buttonBox->addWidget(_newFile);
    column->addLayout(buttonBox);

    _newFile->setObjectName(u"ProjectsPane.newFile"_s);
    // Inside the constructor the plain name is the parameter, which the lambda does not capture,
    // so the accessor needs this->.
    _newFile->setOnTap([this] { NewFileDialog::ask(this, this->store()); });
    scheduleRefresh();
}

void ProjectsPane::refresh()
{
    const Workspace &workspace = store().workspace();
    const bool any = workspace.hasProjects();
    _tree->setVisible(any);
    _caption->setVisible(!any);
    // The cast holds because the constructor installs a QVBoxLayout on the pane.
    if (auto *box = static_cast<QVBoxLayout *>(layout()); box != nullptr) {
        // The caption's box takes the stretch only while it shows.
        box->setStretch(2, any ? 0 : 1);
        // The tree is given the free height under the opposite condition, so exactly one of the
        // two stretches.
        box->setStretch(1, any ? 1 : 0);
    }
    // The input holds references and lives only for this expression; treeRows() returns rows of
    // their own. The values are matched by position with the fields of TreeRowsInput. Equal rows
    // are dropped by setRows(), so a refresh that changes nothing in the tree does not repaint it.
    _tree->setRows(treeRows({workspace.projects(),
                             workspace.tree(),
                             workspace.selectedPath(),
                             workspace.expandedFolders(),
                             workspace.indexing()}));
    // The caption fetches its text style while painting, so a repaint is enough to pick up a
    // changed colour.
    _caption->update();
}

} // namespace hv
