/*
 * Asks for confirmation in a sheet and passes the answer to one callback. Both buttons go through
 * _end(), while a dismissal goes through dismissed(); each path empties _done before calling it,
 * so the callback runs at most once.
 */
#include "widgets/training/delete_confirm.h"

#include "widgets/controls/fill_button.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

DeleteConfirm::DeleteConfirm(Store &store,
                             QWidget *over,
                             const QString &title,
                             const QString &text,
                             std::function<void(bool confirmed)> done)
    : TrainSheet(store, over, maxWidth, maxWidth)
    , _done(std::move(done))
    , _cancel(new Pressable)
    , _confirm(new FillButton(u"Удалить"_s))
{
    setObjectName(u"DeleteConfirm"_s);
    column().addWidget(titleOf(title));
    column().addSpacing(titleGap);
    column().addWidget(
        new WrappedText(text, [] { return Type::caption().withLineHeight(textLineHeight); }));
    column().addSpacing(captionGap + 4);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    _cancel->setObjectName(u"DeleteConfirm.cancel"_s);
    // The width is measured from the word itself, rounded up so that it is not cut, with 8 px to
    // spare.
    _cancel->setFixedSize(static_cast<int>(std::ceil(Type::row().advance(u"Отмена"_s))) + 8,
                          FillButton::buttonHeight);
    _cancel->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool) {
        Type::row()
            .withColor(hover ? Palette::ivory() : Palette::mute())
            .drawLine(painter, box, u"Отмена"_s, Qt::AlignLeft);
    });
    _cancel->setOnTap([this] { _end(false); });
    _confirm->setObjectName(u"DeleteConfirm.delete"_s);
    _confirm->setAction([this] { _end(true); });
    buttons->addWidget(_cancel);
    buttons->addStretch(1);
    buttons->addWidget(_confirm);
    column().addLayout(buttons);
    placeCard();
}

// Counts as a refusal. It does nothing if a button has already taken the callback.
void DeleteConfirm::dismissed()
{
    const auto done = _done;
    _done = {};
    if (done) {
        done(false);
    }
}

// The callback is moved out of reach before finish(), so a dismissed() call during closing could
// not report a refusal after a confirmed answer. The local copy is then called without using the
// sheet, which lets the callback open another one.
void DeleteConfirm::_end(bool confirmed)
{
    const auto done = _done;
    _done = {};
    finish();
    if (done) {
        done(confirmed);
    }
}

} // namespace hv
