#pragma once

#include "workbench/type.h"

#include <QWidget>

#include <array>
#include <functional>

namespace hv {

// Text in a style read at paint time, broken into lines at word boundaries to the width its
// layout gives it (at most `maxWidth` when set), each line the style's line box high; with a line
// limit the last line shown ends in an ellipsis when the text goes on.
class WrappedText final : public QWidget
{
    Q_OBJECT
public:
    using Style = std::function<TextStyle()>;

    WrappedText(const QString &text, Style style, QWidget *parent = nullptr);

    void setText(const QString &text);
    void setStyle(Style style);
    void setAlignment(Qt::Alignment alignment);
    void setMaxWidth(int width);
    // 0: as many lines as the text needs.
    void setMaxLines(int lines);
    [[nodiscard]] const QString &text() const { return _text; }

    // The lines `text` breaks into at `width` in `style`, at most `maxLines` when not 0.
    [[nodiscard]] static QStringList lines(const QString &text,
                                           const TextStyle &style,
                                           double width,
                                           int maxLines = 0);
    // The lines as drawn at `width`.
    [[nodiscard]] QStringList linesAt(double width) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] double _usable(double width) const;
    // The lines at `width` in the style's font. The lines at the last few widths are kept until
    // the text or the limit changes: a layout asks the height at the same few widths many times
    // over, and at widths wider than one that broke no paragraph.
    [[nodiscard]] const QStringList &_linesAt(double width, const TextStyle &style) const;
    void _forgetLines();

    struct Broken
    {
        double width = -1;
        QFont font;
        QStringList lines;
        bool unbroken = false; // every paragraph on one line
    };
    mutable std::array<Broken, 4> _broken;
    mutable size_t _nextBroken = 0;

    QString _text;
    Style _style;
    Qt::Alignment _alignment = Qt::AlignLeft;
    int _maxWidth = 0;
    int _maxLines = 0;
};

} // namespace hv
