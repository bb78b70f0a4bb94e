#pragma once

#include "workbench/type.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace hv {

// Text in a text style read at paint time, wrapped at word boundaries to the width its layout
// gives it; its height follows the width.
class WrapText final : public QWidget
{
    Q_OBJECT
public:
    using Style = std::function<TextStyle()>;

    WrapText(const QString &text, Style style, QWidget *parent = nullptr);

    void setText(const QString &text);
    void setStyle(Style style);
    [[nodiscard]] const QString &text() const { return _text; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out at `width`; calls `line` with each line's text range and top.
    double _layout(double width,
                   const std::function<void(qsizetype, qsizetype, double)> &line) const;

    QString _text;
    Style _style;
};

} // namespace hv
