#pragma once

#include "widgets/dialog/selectable_text.h"
#include "workbench/palette.h"

#include <optional>

namespace hv {

class ThinkingDots;

// One paragraph, heading, quote or list item of a reply, drawn with the inline runs of the
// message format (code, bold, italic) in the line style of its size; or, plain, a user's text
// exactly as typed in the reading style. Optionally the thinking dots follow the last character
// on the same line, or a free space is kept there (the time of a user's bubble sits in it).
class FormattedLine final : public SelectableText
{
    Q_OBJECT
public:
    static constexpr double dotSize = 5;
    // Between the last character and the dots.
    static constexpr double dotGap = 6;

    struct Line
    {
        QString text;
        double size = 14;
        std::optional<Tint> color; // ivory when none
        int weight = 0;            // regular when 0
        bool thinking = false;
        bool plain = false;
        // A box kept free after the last character, on its line or else on a line of its own.
        QSizeF trailing;

        friend bool operator==(const Line &, const Line &) = default;
    };

    explicit FormattedLine(QWidget *parent = nullptr);

    // Lays the line out again only when it differs from the one shown.
    void setLine(const Line &line);
    [[nodiscard]] const Line &line() const { return _line; }

    // The height at `width`, laid out there. The line keeps that layout whatever width the
    // widget is given (at least its widest line), until it is laid out at another width.
    double heightAt(double width);
    // The widest line at `width`, dots and the free box included: how narrow the line can be.
    [[nodiscard]] double widestAt(double width);

    [[nodiscard]] QString shownText() const override { return _shown; }
    [[nodiscard]] qsizetype offsetAt(QPointF point) const override;
    [[nodiscard]] ThinkingDots *dots() const { return _dots; }
    // Where the dots or the free box go: the end of the last line, or the start of a new one.
    [[nodiscard]] QRectF trailingBox() const { return _trailingBox; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _build();
    void _place();
    [[nodiscard]] QSizeF _trailingSize() const;

    Line _line;
    QString _shown;
    // The stretches of inline code, backed in panelLift.
    QList<std::pair<qsizetype, qsizetype>> _codeRuns;
    LineBoxes _boxes;
    Palette::Tone _builtTone = Palette::tone();
    QRectF _trailingBox;
    double _extra = 0; // a line added for the trailing box
    ThinkingDots *_dots = nullptr;
};

} // namespace hv
