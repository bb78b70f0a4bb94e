/*
 * Asks for the name of a new file in a frameless card and passes the answer to the store. ask() is
 * the way in: it builds the dialog, connects to its finished signal, opens it and returns while it
 * is still on screen. Enter and the create button both go through _accept(), which keeps the
 * field's text before the dialog finishes, because the finished handler reads it from there. The
 * cancel link rejects, and the handler then does nothing.
 */
#include "widgets/files/new_file_dialog.h"

#include "core/detached.h"
#include "project/workspace.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/tone_follower.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace hv {

// The field's 1 px underline: lineStrong, copper while the field has the focus.
class NewFileDialog::Underline final : public QWidget
{
public:
    explicit Underline(QLineEdit *field, QWidget *parent)
        : QWidget(parent)
        , _field(field)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The focus is read at paint time, so the line needs a repaint whenever the focus moves;
        // the constructor arranges that.
        painter.fillRect(rect(), _field->hasFocus() ? Palette::copper() : Palette::lineStrong());
    }

private:
    QLineEdit *_field;
};

NewFileDialog::NewFileDialog(QWidget *parent)
    : QDialog(parent)
    , _field(new QLineEdit)
    , _cancel(new Pressable)
    , _create(new FillButton(u"Создать"_s))
{
    setObjectName(u"NewFileDialog"_s);
    setWindowTitle(u"Новый файл"_s);
    setModal(true);
    // paintEvent() fills only the rounded card, so the window must be translucent for the corners
    // outside it to show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedWidth(width);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    column->addWidget(new ElidedLabel(u"Новый файл"_s, &Type::title));
    column->addSpacing(titleGap);

    _field->setObjectName(u"NewFileDialog.name"_s);
    _field->setPlaceholderText(u"имя.md"_s);
    _field->setFrame(false);
    _field->setFixedHeight(fieldHeight);
    const TextStyle reading = Type::reading();
    _field->setFont(reading.font);
    // The palette is built inside the callback, so each run takes the colours of the current tone.
    ToneFollower::follow(_field, [field = _field] {
        QPalette colours = field->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, Type::reading().color);
        colours.setColor(QPalette::PlaceholderText, Palette::mute());
        colours.setColor(QPalette::Highlight, Palette::selection());
        field->setPalette(colours);
    });
    _field->setAttribute(Qt::WA_MacShowFocusRect, false);
    column->addWidget(_field);
    auto *underline = new Underline(_field, this);
    column->addWidget(underline);
    connect(_field, &QLineEdit::returnPressed, this, &NewFileDialog::_accept);
    // A focus change in the field sends no event to the underline, so it listens to the
    // application. With the underline as context, the connection ends when it is destroyed.
    connect(qApp, &QApplication::focusChanged, underline, [underline] { underline->update(); });

    column->addSpacing(actionsGap);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(actionSpacing);
    actions->addStretch(1);
    const QString cancelText = u"Отмена"_s;
    _cancel->setObjectName(u"NewFileDialog.cancel"_s);
    // There is no padding beyond the text: an advance of 45.3 gives a link 48 px wide, 46 after
    // rounding up plus 2.
    _cancel->setFixedSize(qCeil(Type::meta().advance(cancelText)) + 2, FillButton::buttonHeight);
    _cancel->setPainter([cancelText](QPainter &painter, const QRectF &box, bool hover, bool) {
        Type::meta()
            .withColor(hover ? Palette::ivory() : Palette::mute())
            .drawLine(painter, box, cancelText, Qt::AlignHCenter);
    });
    _cancel->setOnTap([this] { reject(); });
    actions->addWidget(_cancel);
    _create->setObjectName(u"NewFileDialog.create"_s);
    _create->setAction([this] { _accept(); });
    actions->addWidget(_create);
    column->addLayout(actions);

    _field->setFocus();
}

void NewFileDialog::_accept()
{
    // This must come before accept(), which emits finished, and the handler in ask() reads the
    // result at that moment.
    _result = _field->text();
    accept();
}

void NewFileDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the border on whole pixels:
    // at a width of 360 the path runs from 0.5 to 359.5.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(card, Palette::panel());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(card);
}

NewFileDialog *NewFileDialog::ask(QWidget *parent, Store &store)
{
    if (!store.workspace().root()) {
        runDetached(store.pickProject(), u"Opening a project failed:"_s);
        return nullptr;
    }
    auto *dialog = new NewFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog outlives this call, and the store may be gone by the time it closes; the guarded
    // pointer is null then and no file is requested.
    const QPointer<Store> target(&store);
    connect(dialog, &QDialog::finished, dialog, [dialog, target](int code) {
        if (code != QDialog::Accepted) {
            return;
        }
        const QString name = dialog->enteredName();
        dialog->field().clear();
        if (target) {
            runDetached(target->createBlankFile(name), u"Creating a file failed:"_s);
        }
    });
    // open() returns at once, so the handler has to be connected before it. The returned pointer
    // is valid only until the dialog closes.
    dialog->open();
    dialog->_field->setFocus();
    return dialog;
}

} // namespace hv
