/*
 * Keeps the widgets of the editor area in step with the store. A refresh reads the store's split
 * tree, makes or drops panes and gutters to match it, updates the share each split draws, and then
 * lays everything out by hand without a Qt layout. A gutter drag goes round that path: its moves
 * change the drawn share and lay out again at once, and its end writes the share to the store. The
 * stage around the canvas switches between canvas and empty text and creates or removes the run
 * console. The maps keyed by group or branch id are the state shared by all these steps.
 */
#include "widgets/files/editor_panes.h"

#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/halvetor_mark.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/files/dock_gutter.h"
#include "widgets/files/file_pane.h"
#include "widgets/files/run_console.h"
#include "widgets/files/split_buttons.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The second half gets what the first leaves: a proportion of 0.3 gives {0.3, 0.7}.
QList<double> _fractionsOf(const SplitBranch &branch)
{
    return {branch.proportion, 1 - branch.proportion};
}

// Collects the splits parent first, then those of the first half, then those of the second. A leaf
// or a null node adds nothing, so an empty layout yields an empty list. The pointers are borrowed
// from the tree and hold only while its root is kept.
void _branches(const SplitNodePtr &node, QList<const SplitBranch *> &out)
{
    if (const auto *branch = dynamic_cast<const SplitBranch *>(node.get())) {
        out.append(branch);
        _branches(branch->first, out);
        _branches(branch->second, out);
    }
}

} // namespace

EditorPanes::EditorPanes(Store &store, QWidget *parent)
    : StoreView(store, parent)
{
    setObjectName(u"EditorPanes"_s);
    scheduleRefresh();
}

EditorPanes::~EditorPanes()
{
    // A drag under way ends while the children go, after this view is gone: it tells no one.
    for (const auto &[id, gutter] : _gutters) {
        if (gutter) {
            gutter->detach();
        }
    }
}

// Null also when the entry is there but its widget was destroyed, since the QPointer clears
// itself.
FilePane *EditorPanes::pane(const QString &groupId) const
{
    const auto found = _panes.find(groupId);
    return found == _panes.end() ? nullptr : found->second.data();
}

// The order is that of the group ids in the map, not the order on screen.
QList<FilePane *> EditorPanes::panes() const
{
    QList<FilePane *> shown;
    for (const auto &[id, pane] : _panes) {
        if (pane) {
            shown.append(pane);
        }
    }
    return shown;
}

DockGutter *EditorPanes::gutter(const QString &branchId) const
{
    const auto found = _gutters.find(branchId);
    return found == _gutters.end() ? nullptr : found->second.data();
}

QList<double> EditorPanes::fractions(const QString &branchId) const
{
    const auto found = _splits.find(branchId);
    return found == _splits.end() ? QList<double>() : found->second.drawn;
}

void EditorPanes::refresh()
{
    Store &state = store();
    // Panes are live only while the editor is the centre view and the settings are closed.
    const bool live = state.center() == CenterMode::editor && !state.settingsOpen();
    // With no document open the root is null, so the steps below find no leaves and no branches
    // and remove every pane and gutter.
    const SplitNodePtr root = state.documents().isEmpty() ? SplitNodePtr() : state.editorLayout();
    QStringList shown;
    if (root) {
        for (const QString &id : root->leafIds()) {
            const QList<EditorGroup> &groups = state.groups();
            const bool exists = std::any_of(groups.begin(), groups.end(), [&id](const auto &g) {
                return g.id == id;
            });
            // A leaf whose group is not in the store gets no pane; _place() notes such an area and
            // paintEvent() fills it.
            if (exists) {
                shown.append(id);
            }
        }
    }
    for (auto it = _panes.begin(); it != _panes.end();) {
        if (!it->second || !shown.contains(it->first)) {
            if (it->second) {
                // deleteLater() takes effect only back in the event loop, so the pane is hidden
                // first, or it would stay on screen until then.
                it->second->hide();
                it->second->deleteLater();
            }
            it = _panes.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &id : shown) {
        // A pane is reused for its group, so a change of layout keeps its tabs and its editor.
        FilePane *existing = pane(id);
        if (existing == nullptr) {
            existing = new FilePane(state, id, this);
            _panes[id] = existing;
        }
        existing->setLive(live);
        existing->show();
    }
    // The splits come before the placing, because _place() reads their drawn shares and moves
    // their gutters.
    _syncSplits(root);
    _place();
}

void EditorPanes::_syncSplits(const SplitNodePtr &root)
{
    QList<const SplitBranch *> branches;
    _branches(root, branches);
    QStringList ids;
    for (const SplitBranch *branch : branches) {
        ids.append(branch->id);
        const QList<double> given = _fractionsOf(*branch);
        auto found = _splits.find(branch->id);
        if (found == _splits.end()) {
            // The space stays 0 until _place() has laid the split out; _nudge() needs the real
            // value.
            _splits[branch->id] = SplitState{given, given, false, 0};
        } else {
            SplitState &split = found->second;
            // The drawn share outlives refreshes that bring nothing new. With 0.5 last seen and
            // 0.6 drawn in a drag, a refresh that still gives 0.5 leaves 0.6 alone, while one
            // after the drag that gives 0.7 replaces it.
            if (!split.dragging && !SplitGeometry::same(given, split.given)) {
                split.drawn = given;
            }
            // Noted during a drag too, so a share that arrives then counts as seen and does not
            // move the split on a later refresh.
            split.given = given;
        }
        QPointer<DockGutter> &gutter = _gutters[branch->id];
        if (!gutter) {
            // The callbacks keep a copy of the id, not the branch pointer, because the gutter
            // outlives the tree it was made from.
            const QString id = branch->id;
            gutter = new DockGutter(
                !branch->vertical,
                [this, id](double delta) { _nudge(id, delta); },
                [this, id] { _commit(id); },
                this);
        }
        // A kept gutter may belong to a split that has changed direction, so this is set on each
        // pass. The gutter runs across the split: horizontal when the branch is vertical.
        gutter->setHorizontal(!branch->vertical);
        gutter->show();
    }
    // A split that disappears loses its drawn share; if its id comes back, it starts from the
    // store's share.
    for (auto it = _splits.begin(); it != _splits.end();) {
        it = ids.contains(it->first) ? std::next(it) : _splits.erase(it);
    }
    for (auto it = _gutters.begin(); it != _gutters.end();) {
        if (!it->second || !ids.contains(it->first)) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            it = _gutters.erase(it);
        } else {
            ++it;
        }
    }
}

// Moves the drawn share and lays out at once, without telling the store. Calls for a split that
// has meanwhile gone do nothing, as its gutter may live a little longer than its state.
void EditorPanes::_nudge(const QString &branchId, double delta)
{
    const auto found = _splits.find(branchId);
    if (found == _splits.end()) {
        return;
    }
    SplitState &split = found->second;
    // Set before anything else so that a refresh in the middle of the drag does not put the
    // store's share back.
    split.dragging = true;
    split.drawn = SplitGeometry::nudge(split.drawn, 0, delta, split.space);
    _place();
}

void EditorPanes::_commit(const QString &branchId)
{
    const auto found = _splits.find(branchId);
    if (found == _splits.end()) {
        return;
    }
    // Cleared before the store is told, so that the refresh this leads to may take over the share
    // the store then holds.
    found->second.dragging = false;
    // Copied out first; nothing of the split's state is touched after the store call.
    const double share = found->second.drawn.value(0);
    store().setSplitProportion(branchId, share);
}

void EditorPanes::_place()
{
    const SplitNodePtr root = store().documents().isEmpty() ? SplitNodePtr() : store().splitRoot();
    // Lays out with the shares drawn here, which during a drag are ahead of the store's. A branch
    // without state falls back to its own proportion.
    const SplitGeometry::Placement placement
        = SplitGeometry::place(root, QRectF(rect()), [this](const SplitBranch &branch) {
              const auto found = _splits.find(branch.id);
              return found == _splits.end() ? branch.proportion : found->second.drawn.value(0);
          });
    _missing.clear();
    for (const SplitGeometry::Leaf &leaf : placement.leaves) {
        if (FilePane *shown = pane(leaf.groupId)) {
            // toAlignedRect() rounds outwards: a span from 100.4 to 200.6 covers pixels 100 to
            // 201. Neighbours may overlap by a pixel but leave no gap.
            shown->setGeometry(leaf.rect.toAlignedRect());
        } else {
            _missing.append(leaf);
        }
    }
    for (const SplitGeometry::Gutter &cut : placement.gutters) {
        if (DockGutter *shown = gutter(cut.branchId)) {
            shown->setGeometry(cut.rect.toAlignedRect());
            // Panes are siblings of the gutters and may reach under them, so the gutter must be on
            // top to get the mouse.
            shown->raise();
        }
        const auto found = _splits.find(cut.branchId);
        if (found != _splits.end()) {
            // Kept for _nudge(), which needs the size of this pass to turn a movement in pixels
            // into a share.
            found->second.space = cut.space;
        }
    }
    update();
}

void EditorPanes::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
    for (const SplitGeometry::Leaf &leaf : _missing) {
        painter.fillRect(leaf.rect, Palette::ink());
    }
}

// The shares are relative, so a new size needs only a new placing and no refresh from the store.
void EditorPanes::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    _place();
}

// Tells the user to open files on the left, and that splitting the screen only arranges tabs that
// are already open.
QString EditorStage::emptyText()
{
    return u"Откройте файлы слева. Деление экрана расставляет только уже открытые вкладки."_s;
}

EditorStage::EditorStage(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _head(new StageHead(u"Редактор"_s, editorGlyph(Tint::of(Tint::Role::mist))))
    , _splitButtons(new SplitButtons(store))
    , _canvas(new EditorPanes(store))
    , _empty(new QWidget)
    , _consoleLine(new Hairline(false))
    , _column(nullptr)
{
    setObjectName(u"EditorStage"_s);
    _head->setTrailing(_splitButtons);

    _empty->setObjectName(u"EmptyEditor"_s);
    auto *emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(0);
    // This stretch and its twin at the end keep the mark, title and hint in the middle of the
    // height.
    emptyColumn->addStretch(1);
    auto *mark = new HalvetorMark(emptyMark, false);
    emptyColumn->addWidget(mark, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(emptyMarkGap);
    auto *title = new WrappedText(u"Редактор"_s, [] {
        TextStyle style
            = Type::title().withSize(emptyTitleSize).withWeight(500).withColor(Palette::ivory());
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, emptyTitleSpacing);
        return style;
    });
    title->setAlignment(Qt::AlignHCenter);
    title->setMaxWidth(emptyWidth);
    emptyColumn->addWidget(title, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(emptyTitleGap);
    auto *hint = new WrappedText(emptyText(), [] {
        return Type::caption().withSize(emptyTextSize).withLineHeight(emptyTextLineHeight);
    });
    hint->setAlignment(Qt::AlignHCenter);
    hint->setMaxWidth(emptyWidth);
    emptyColumn->addWidget(hint, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    auto *content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(_head);
    _column->addWidget(new Hairline(false));
    // Canvas and empty text both have stretch 1, but refresh() shows just one of them, and a
    // hidden widget takes no room in the layout.
    _column->addWidget(_canvas, 1);
    _column->addWidget(_empty, 1);
    _column->addWidget(_consoleLine);
    _consoleLine->hide();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new StageFrame(content));
    scheduleRefresh();
}

void EditorStage::refresh()
{
    Store &state = store();
    const bool open = !state.documents().isEmpty();
    _canvas->setVisible(open);
    _empty->setVisible(!open);
    _splitButtons->setVisible(state.activeDocument() != nullptr);

    const bool console = state.runPanelOpen();
    _consoleLine->setVisible(console);
    if (console && !_console) {
        _console = new RunConsole(state);
        // Added at the end of the column, which puts it below the line.
        _column->addWidget(_console);
    } else if (!console && _console) {
        // A console shown again starts afresh and jumps to the end once.
        _console->hide();
        _console->deleteLater();
        // Cleared at once rather than when the deletion happens, so console() returns null and a
        // quick reopening builds a new console.
        _console = nullptr;
    }
}

} // namespace hv
