#include "widgets/files/editor_panes.h"

#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/files/file_pane.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

void _collect(const SplitNodePtr &node,
              const QRectF &area,
              double gap,
              QList<std::pair<QString, QRectF>> &out)
{
    if (!node) {
        return;
    }
    if (const auto *leaf = dynamic_cast<const SplitLeaf *>(node.get())) {
        out.append({leaf->groupId, area});
        return;
    }
    const auto *branch = dynamic_cast<const SplitBranch *>(node.get());
    if (branch == nullptr) {
        return;
    }
    const double share = SplitBranch::clampProportion(branch->proportion);
    if (branch->vertical) {
        const double space = qMax(0.0, area.height() - gap);
        const double first = std::round(space * share);
        _collect(branch->first, QRectF(area.left(), area.top(), area.width(), first), gap, out);
        _collect(branch->second,
                 QRectF(area.left(), area.top() + first + gap, area.width(), space - first),
                 gap,
                 out);
    } else {
        const double space = qMax(0.0, area.width() - gap);
        const double first = std::round(space * share);
        _collect(branch->first, QRectF(area.left(), area.top(), first, area.height()), gap, out);
        _collect(branch->second,
                 QRectF(area.left() + first + gap, area.top(), space - first, area.height()),
                 gap,
                 out);
    }
}

} // namespace

QList<std::pair<QString, QRectF>> splitLeafRects(const SplitNodePtr &node,
                                                 const QRectF &area,
                                                 double gap)
{
    QList<std::pair<QString, QRectF>> rects;
    _collect(node, area, gap, rects);
    return rects;
}

EditorPanes::EditorPanes(Store &store, QWidget *parent)
    : StoreView(store, parent)
{
    setObjectName(u"EditorPanes"_s);
    scheduleRefresh();
}

FilePane *EditorPanes::pane(const QString &groupId) const
{
    const auto found = _panes.find(groupId);
    return found == _panes.end() ? nullptr : found->second.data();
}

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

void EditorPanes::refresh()
{
    Store &state = store();
    const bool live = state.center() == CenterMode::editor && !state.settingsOpen();
    const SplitNodePtr root = state.documents().isEmpty() ? SplitNodePtr() : state.editorLayout();
    QStringList shown;
    if (root) {
        for (const QString &id : root->leafIds()) {
            const QList<EditorGroup> &groups = state.groups();
            const bool exists = std::any_of(groups.begin(), groups.end(), [&id](const auto &g) {
                return g.id == id;
            });
            if (exists) {
                shown.append(id);
            }
        }
    }
    for (auto it = _panes.begin(); it != _panes.end();) {
        if (!it->second || !shown.contains(it->first)) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            it = _panes.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &id : shown) {
        FilePane *existing = pane(id);
        if (existing == nullptr) {
            existing = new FilePane(state, id, this);
            _panes[id] = existing;
        }
        existing->setLive(live);
        existing->show();
    }
    _place();
}

void EditorPanes::_place()
{
    const SplitNodePtr root = store().splitRoot();
    for (const auto &[id, rect] : splitLeafRects(root, QRectF(rect()), gap)) {
        if (FilePane *shown = pane(id)) {
            shown->setGeometry(rect.toAlignedRect());
        }
    }
}

void EditorPanes::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

void EditorPanes::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    _place();
}

QString EditorStage::emptyText()
{
    return u"Откройте файлы слева. Деление экрана расставляет только уже открытые вкладки."_s;
}

EditorStage::EditorStage(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _canvas(new EditorPanes(store))
    , _empty(new ElidedLabel(emptyText(), &Type::caption))
{
    setObjectName(u"EditorStage"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new StageHead(u"Редактор"_s, editorGlyph(Tint::of(Tint::Role::mist))));
    column->addWidget(new Hairline(false));
    column->addWidget(_canvas, 1);
    static_cast<ElidedLabel *>(_empty)->setAlignment(Qt::AlignHCenter);
    column->addStretch(0);
    column->addWidget(_empty);
    column->addStretch(0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new StageFrame(content));
    scheduleRefresh();
}

void EditorStage::refresh()
{
    const bool open = !store().documents().isEmpty();
    _canvas->setVisible(open);
    _empty->setVisible(!open);
    if (auto *column = static_cast<QVBoxLayout *>(_canvas->parentWidget()->layout())) {
        column->setStretch(3, open ? 0 : 1);
        column->setStretch(5, open ? 0 : 1);
    }
}

} // namespace hv
