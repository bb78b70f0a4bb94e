/*
 * Lays the head out as one row (glyph, gap, stretching title) and appends the optional trailing
 * widget, which can be swapped later.
 */
#include "widgets/controls/stage_head.h"

#include "widgets/controls/elided_label.h"
#include "workbench/type.h"

#include <QHBoxLayout>

namespace hv {

StageHead::StageHead(const QString &title, Glyph glyph, QWidget *parent)
    : QWidget(parent)
    , _row(new QHBoxLayout(this))
    , _glyph(new GlyphView(std::move(glyph), this))
    , _title(new ElidedLabel(title, &Type::title, this))
{
    setFixedHeight(headHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row->setContentsMargins(leftInset, 0, rightInset, 0);
    _row->setSpacing(0);
    _row->addWidget(_glyph, 0, Qt::AlignVCenter);
    _row->addSpacing(glyphGap);
    _row->addWidget(_title, 1);
}

void StageHead::setTitle(const QString &title)
{
    _title->setText(title);
}

void StageHead::setGlyph(Glyph glyph)
{
    _glyph->setGlyph(std::move(glyph));
}

void StageHead::setTrailing(QWidget *trailing)
{
    if (_trailing == trailing) {
        return;
    }
    // The layout drops a deleted widget by itself, and the QPointer is null if the old one has
    // already died. A null `trailing` leaves the slot empty.
    delete _trailing.data();
    _trailing = trailing;
    if (trailing) {
        _row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

} // namespace hv
