#pragma once

#include "workbench/type.h"

#include <QWidget>

#include <functional>

namespace hv {

// Text in a style read at paint time, wrapped at word boundaries to the width its layout gives
// it, each line one line box of the style high; with a line limit the last line shown ends in
// an ellipsis when the text goes on.
class WrappedText final : public QWidget
{
    Q_OBJECT
public:
    using Style = std::function<TextStyle()>;

    WrappedText(const QString &text, Style style, QWidget *parent = nullptr);

    void setText(const QString &text);
    void setStyle(Style style);
    // 0: as many lines as the text needs.
    void setMaxLines(int lines);
    [[nodiscard]] const QString &text() const { return _text; }
    // The lines as drawn at `width`.
    [[nodiscard]] QStringList linesAt(double width) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    Style _style;
    int _maxLines = 0;
};

} // namespace hv
