#pragma once

#include "widgets/controls/glyph.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace hv {

class ElidedLabel;
class GlyphView;

// The 44 px head row of a stage pane, 16 px in on the left and 10 px on the right: the glyph,
// 8 px, the title in the title style on one line cut with an ellipsis and taking the rest, then
// the trailing widget when there is one.
class StageHead final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headHeight = 44;
    static constexpr int leftInset = 16;
    static constexpr int rightInset = 10;
    static constexpr int glyphGap = 8;

    StageHead(const QString &title, Glyph glyph, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setGlyph(Glyph glyph);
    // Takes the widget into the head; the one it replaces is deleted.
    void setTrailing(QWidget *trailing);
    [[nodiscard]] QWidget *trailing() const { return _trailing; }
    [[nodiscard]] ElidedLabel &titleLabel() const { return *_title; }

private:
    QHBoxLayout *_row;
    GlyphView *_glyph;
    ElidedLabel *_title;
    QPointer<QWidget> _trailing;
};

} // namespace hv
