#pragma once

#include "workbench/type.h"

#include <QWidget>

#include <functional>

namespace hv {

// One line of text in a text style read at paint time, cut with an ellipsis when it does not
// fit. It takes the width its layout gives it.
class ElidedLabel final : public QWidget
{
    Q_OBJECT
public:
    using Style = std::function<TextStyle()>;

    ElidedLabel(const QString &text, Style style, QWidget *parent = nullptr);

    void setText(const QString &text);
    void setStyle(Style style);
    void setAlignment(Qt::Alignment alignment);
    [[nodiscard]] const QString &text() const { return _text; }
    // The text as it is drawn at the current width.
    [[nodiscard]] QString shownText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    Style _style;
    Qt::Alignment _alignment = Qt::AlignLeft;
};

} // namespace hv
