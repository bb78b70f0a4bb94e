#include "widgets/shell/help_dialog.h"

#include "widgets/controls/chord.h"
#include "widgets/controls/halvetor_mark.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

TextStyle _textStyle()
{
    return Type::caption().withLineHeight(HelpDialog::lineHeight).withColor(Palette::mist());
}

} // namespace

HelpDialog::HelpDialog(QWidget *over, QList<QKeySequence> asleep)
    : QWidget(over)
    , _asleep(std::move(asleep))
{
    setObjectName(u"HelpDialog"_s);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(over->rect());
    over->installEventFilter(this);
    raise();
    show();
    setFocus(Qt::PopupFocusReason);
}

QString HelpDialog::text()
{
    return Chord::of(u"1"_s) + u" Диалог\n"_s + Chord::of(u"2"_s) + u" Редактор\n"_s
           + Chord::of(u"3"_s) + u" Обучение\n"_s + Chord::of(u"O"_s) + u" Открыть проект\n"_s
           + Chord::of(u"S"_s) + u" Сохранить\n[ ] Свернуть панели\n"_s + u"⏎"_s + u" Отправить"_s;
}

QRect HelpDialog::card() const
{
    const TextStyle style = _textStyle();
    const QStringList lines = text().split(u'\n');
    double textWidth = HalvetorWordmark::style().advance(HalvetorWordmark::text());
    for (const QString &line : lines) {
        textWidth = std::max(textWidth, style.advance(line));
    }
    const double titleHeight = HalvetorWordmark::style().lineBox();
    const int width = static_cast<int>(std::ceil(textWidth)) + 2 * padding;
    const int height = static_cast<int>(
        std::ceil(2 * padding + titleHeight + titleGap + lines.size() * style.lineBox()));
    return {(this->width() - width) / 2, (this->height() - height) / 2, width, height};
}

bool HelpDialog::_keepsAsleep(const QKeyEvent &key) const
{
    const QKeyCombination pressed(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key()));
    for (const QKeySequence &chord : _asleep) {
        if (chord.count() == 1 && chord[0] == pressed) {
            return true;
        }
    }
    return false;
}

bool HelpDialog::event(QEvent *event)
{
    // A key taken here before the shortcuts see it comes to the help as a plain key press, which
    // it ignores: its chord stays asleep. A key left alone reaches the shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        if (_keepsAsleep(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    return QWidget::event(event);
}

bool HelpDialog::focusNextPrevChild(bool)
{
    return true;
}

bool HelpDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void HelpDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(barrier));
    const QRectF box(card());
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Palette::panel());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);

    const TextStyle title = HalvetorWordmark::style();
    const QRectF inner = box.adjusted(padding, padding, -padding, -padding);
    title.drawLine(painter,
                   QRectF(inner.left(), inner.top(), inner.width(), title.lineBox()),
                   HalvetorWordmark::text(),
                   Qt::AlignLeft);
    const TextStyle style = _textStyle();
    double y = inner.top() + title.lineBox() + titleGap;
    for (const QString &line : text().split(u'\n')) {
        style.drawLine(painter,
                       QRectF(inner.left(), y, inner.width(), style.lineBox()),
                       line,
                       Qt::AlignLeft);
        y += style.lineBox();
    }
}

void HelpDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!card().contains(event->position().toPoint())) {
        _dismiss();
    }
}

void HelpDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        _dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpDialog::_dismiss()
{
    Q_EMIT dismissed();
    hide();
    deleteLater();
}

} // namespace hv
