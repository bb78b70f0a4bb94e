#pragma once

#include "widgets/controls/glyph.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace hv {

class GlyphView;
class PaneFoldButton;
class Pressable;

// The 44 px title row of an open side pane, 16 px in on the left and 10 px on the right: the
// pane's glyph, 8 px, the title in the title style, free space, the pane's fold button. With a
// title action the title is pressable: drawn at 85 % opacity, at full opacity while hovered.
class PaneLabel final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;
    static constexpr int leftInset = 16;
    static constexpr int rightInset = 10;
    static constexpr int glyphGap = 8;
    static constexpr double restingOpacity = 0.85;

    // Takes the fold button into the row.
    PaneLabel(const QString &title,
              PaneFoldButton *foldButton,
              Glyph glyph,
              std::function<void()> titleAction = {},
              QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setTitleAction(std::function<void()> action);
    [[nodiscard]] const QString &title() const;
    [[nodiscard]] PaneFoldButton &foldButton() const { return *_fold; }
    [[nodiscard]] Pressable &titleArea() const;
    // The title's opacity now.
    [[nodiscard]] double titleOpacity() const;

private:
    class Title;

    Title *_title;
    GlyphView *_glyph;
    PaneFoldButton *_fold;
};

} // namespace hv
