#pragma once

#include <QObject>
#include <QRectF>

class QWidget;

namespace hv {

// The text cursor of Qt's text fields (line edits, text edits, plain text edits) in copper: Qt
// draws a field's caret in its text colour, so the field's own caret is kept zero wide (the
// workbench style answers 0 for the cursor width of line edits; text edits are told so here)
// and this paints a copper one over the field once the field has painted itself. The caret
// shows while the field has the focus, is enabled and takes typing, like Qt's own, without
// blinking. The workbench style attaches every field it polishes.
class TextCaret final : public QObject
{
    Q_OBJECT
public:
    static constexpr double width = 1.2;

    explicit TextCaret(QObject *parent = nullptr);

    // Paints the caret of `field` from now on; anything but a text field is left alone, and a
    // field already attached stays as it is.
    void attach(QWidget *field);
    void detach(QWidget *field);

    // The caret as drawn, in the coordinates of the widget it is drawn on (the field, or a text
    // edit's viewport); empty while the field shows none.
    [[nodiscard]] static QRectF caretRect(const QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The field that a paint target (a field or a text edit's viewport) belongs to, or null.
    [[nodiscard]] static QWidget *_fieldOf(QObject *target);
    [[nodiscard]] static QWidget *_paintTarget(QWidget *field);

    // The paint target being painted by its own handler just now (its paint event is sent on
    // again from inside the filter, and must then pass).
    QObject *_painting = nullptr;
};

} // namespace hv
