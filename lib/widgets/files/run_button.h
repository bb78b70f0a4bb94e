#pragma once

#include "widgets/store_view.h"

#include <QString>

namespace hv {

class Pressable;

// The run button of the brand bar: "Запуск" on sage starts the open project's run, "Стоп" on
// the danger colour stops the run under way; with nothing to run it is dimmed and inert. Its
// tooltip names what a press does, and the shortcut.
class RunButton final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int buttonHeight = 30;
    static constexpr double radius = 6;
    static constexpr int inset = 10;
    static constexpr int glyphGap = 7;
    static constexpr double labelSize = 12;
    static constexpr double labelSpacing = 0.2;
    static constexpr double playSize = 10;
    static constexpr double stopSize = 9;

    enum class Look { disabled, idle, running };

    explicit RunButton(Store &store, QWidget *parent = nullptr);

    // What the store shows now: the size follows the label, so it is read from the store
    // itself and a bar that places the button before its refresh still gets it right.
    [[nodiscard]] Look look() const;
    [[nodiscard]] static QString label(Look look);
    [[nodiscard]] static QString tooltipFor(Look look, const QString &planLabel);
    [[nodiscard]] Pressable &face() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Face;

    Face *_face;
};

} // namespace hv
