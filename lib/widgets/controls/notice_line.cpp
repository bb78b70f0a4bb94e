/*
 * Puts a wrapped text and an undo link in a row that starts hidden; setNotice fills it and decides
 * whether it shows.
 */
#include "widgets/controls/notice_line.h"

#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

NoticeLine::NoticeLine(std::function<void()> undo, QWidget *parent)
    : QWidget(parent)
    , _text(new WrappedText(QString(), [] { return Type::meta().withColor(Palette::sage()); }))
    , _undo(new TextLink(u"Отменить"_s, &Type::meta, Tint::of(Tint::Role::mist)))
{
    setObjectName(u"NoticeRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _text->setObjectName(u"NoticeRow.text"_s);
    row->addWidget(_text, 0, Qt::AlignTop);
    row->addSpacing(undoGap);
    _undo->setObjectName(u"NoticeRow.undo"_s);
    _undo->setOnTap(std::move(undo));
    row->addWidget(_undo, 0, Qt::AlignTop);
    // The stretch takes the spare width, so the link stays right after the text.
    row->addStretch(1);
    setVisible(false);
}

void NoticeLine::setNotice(const std::optional<QString> &text, bool canUndo)
{
    // Without a text the old words stay in the hidden row, so text() still returns the last
    // notice. An empty string counts as a notice and shows the row.
    if (text) {
        _text->setText(*text);
        _undo->setVisible(canUndo);
    }
    setVisible(text.has_value());
}

const QString &NoticeLine::text() const
{
    return _text->text();
}

} // namespace hv
