/*
 * A small modal box with one tappable row, which clears the dialog held by the store. openOver
 * builds the box as a child of the window and opens it; the row paints itself through a painter
 * callback and fades its colour between two palette tones as the hover state changes. A tap closes
 * the box and then calls the store, which is watched through a QPointer since the box may outlive
 * it.
 */
#include "widgets/dialog/dialog_menu.h"

#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

class MenuRow final : public Pressable
{
public:
    explicit MenuRow(QWidget *parent)
        : Pressable(parent)
        , _fade(this)
    {
        _fade.setState(0);
        setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
            const QColor color = _fade.blend(
                [](int lit) { return lit ? Palette::ivory() : Palette::mist(); });
            // Centred by hand: in a row 36 high the 13 px glyph starts at 18 - 6.5 = 11.5, and the
            // text starts at 12 + 13 + 8 = 33.
            const QRectF glyphBox(box.left() + DialogMenu::rowInset,
                                  box.center().y() - DialogMenu::glyphSize / 2,
                                  DialogMenu::glyphSize,
                                  DialogMenu::glyphSize);
            trashGlyph().draw(painter, glyphBox, color);
            const double textLeft = glyphBox.right() + DialogMenu::glyphGap;
            Type::row().withColor(color).drawLine(painter,
                                                  QRectF(textLeft,
                                                         box.top(),
                                                         box.right() - textLeft,
                                                         box.height()),
                                                  u"Очистить диалог"_s,
                                                  Qt::AlignLeft);
        });
    }

protected:
    void stateChanged() override
    {
        _fade.setState(hover() ? 1 : 0);
        update();
    }

private:
    StateFade _fade;
};

} // namespace

DialogMenu::DialogMenu(Store &store, QWidget *window)
    : QDialog(window)
    , _clear(new MenuRow(this))
{
    setObjectName(u"DialogMenu"_s);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    _clear->setObjectName(u"DialogMenu.clear"_s);
    _clear->setFixedSize(rowWidth, rowHeight);
    QPointer<Store> target(&store);
    _clear->setOnTap([this, target] {
        // With WA_DeleteOnClose the deletion waits for the event loop, so the captured target is
        // still valid after close().
        close();
        if (target) {
            target->clearDialog();
        }
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->addWidget(_clear);
    // The box takes its size from the row and margins, 256 by 52, and cannot be resized.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

DialogMenu *DialogMenu::openOver(QWidget *window, Store &store)
{
    auto *menu = new DialogMenu(store, window);
    menu->open();
    return menu;
}

void DialogMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

} // namespace hv
