/*
 * Builds a pane's title row from a glyph, a title and a fold button made by the caller. The title
 * is a private Pressable that measures and draws its own text, and PaneLabel forwards the text,
 * the action and the opacity to it.
 */
#include "widgets/controls/pane_label.h"

#include "widgets/controls/pane_fold_button.h"
#include "widgets/controls/pressable.h"
#include "workbench/type.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

class PaneLabel::Title final : public Pressable
{
public:
    explicit Title(const QString &text, QWidget *parent)
        : Pressable(parent)
        , _text(text)
    {
        setObjectName(u"PaneLabel.title"_s);
        // Maximum makes the size hint the upper limit, so the pressable area ends with the words
        // and not at the fold button. The zero minimum width below lets a narrow pane squeeze the
        // title.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    void setText(const QString &text)
    {
        if (_text == text) {
            return;
        }
        _text = text;
        // The size hint depends on the text, so the layout must be told to measure again.
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString &text() const { return _text; }
    // Dimmed while it can be pressed and the pointer is elsewhere; a title without an action is
    // drawn in full.
    [[nodiscard]] double opacity() const { return active() && !hover() ? restingOpacity : 1.0; }

    [[nodiscard]] QSize sizeHint() const override
    {
        const TextStyle style = Type::title();
        return {static_cast<int>(std::ceil(style.advance(_text))), rowHeight};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, rowHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity());
        Type::title().drawLine(painter, QRectF(rect()), _text, Qt::AlignLeft);
    }

private:
    QString _text;
};

PaneLabel::PaneLabel(const QString &title,
                     PaneFoldButton *foldButton,
                     Glyph glyph,
                     std::function<void()> titleAction,
                     QWidget *parent)
    : QWidget(parent)
    , _title(new Title(title, this))
    , _glyph(new GlyphView(std::move(glyph), this))
    , _fold(foldButton)
{
    setObjectName(u"PaneLabel"_s);
    setFixedHeight(rowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(leftInset, 0, rightInset, 0);
    row->setSpacing(0);
    row->addWidget(_glyph, 0, Qt::AlignVCenter);
    row->addSpacing(glyphGap);
    row->addWidget(_title, 1, Qt::AlignVCenter);
    row->addStretch(0);
    // The layout makes the button a child of this label, which then owns it. It must not be null,
    // as foldButton() dereferences it.
    row->addWidget(_fold, 0, Qt::AlignVCenter);
    setTitleAction(std::move(titleAction));
}

void PaneLabel::setTitle(const QString &title)
{
    _title->setText(title);
}

void PaneLabel::setTitleAction(std::function<void()> action)
{
    _title->setOnTap(std::move(action));
    // Setting an action does not by itself call for a repaint, yet the opacity depends on whether
    // there is one.
    _title->update();
}

const QString &PaneLabel::title() const
{
    return _title->text();
}

Pressable &PaneLabel::titleArea() const
{
    return *_title;
}

double PaneLabel::titleOpacity() const
{
    return _title->opacity();
}

} // namespace hv
