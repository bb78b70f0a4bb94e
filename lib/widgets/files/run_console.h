#pragma once

#include "widgets/store_view.h"

#include <QString>

class QTextEdit;

namespace hv {

class ElidedLabel;
class GlyphView;
class IconChip;

// The run console under the editor's splits: a head with the run's title, a chip that stops the
// run or starts it again and one that hides the console; below, what the run printed as one
// block of selectable text, or a line saying where it will appear. Whenever the transcript's
// length changes the view moves to its end, also when the user had scrolled up; refreshes
// without new output leave the position alone.
class RunConsole final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int panelHeight = 168;
    static constexpr int headHeight = 34;
    static constexpr int headLeft = 12;
    static constexpr int headRight = 6;
    static constexpr int titleGap = 8;
    static constexpr int chipGap = 4;
    static constexpr double headGlyph = 9;
    static constexpr double stopGlyph = 8;
    static constexpr double closeSize = 14;
    static constexpr int outputSide = 12;
    static constexpr int outputTop = 8;
    static constexpr int outputBottom = 10;
    static constexpr int emptyTop = 10;
    static constexpr double outputSize = 11.5;
    static constexpr double outputLineHeight = 1.45;

    explicit RunConsole(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] static QString emptyText();
    // What the head's title says for the store now.
    [[nodiscard]] QString title() const;
    [[nodiscard]] ElidedLabel &titleLabel() const { return *_title; }
    [[nodiscard]] IconChip &runChip() const { return *_run; }
    [[nodiscard]] IconChip &closeChip() const { return *_close; }
    [[nodiscard]] QWidget &emptyLine() const { return *_empty; }
    // The transcript's view; hidden while the transcript is empty.
    [[nodiscard]] QTextEdit &output() const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;

private:
    class OutputView;

    void _showText(const QString &text);
    void _styleOutput();
    void _toEnd();

    GlyphView *_glyph;
    ElidedLabel *_title;
    IconChip *_run;
    IconChip *_close;
    QWidget *_empty;
    OutputView *_output;
    // The transcript the view holds (shared with the store's, not a copy of it): new output is
    // appended, so a selection survives the run printing on.
    QString _shown;
    qsizetype _seenLength = 0;
};

} // namespace hv
