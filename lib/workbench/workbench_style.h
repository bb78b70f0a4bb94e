#pragma once

#include <QProxyStyle>

class QApplication;

namespace hv {

// The look of Qt's own widgets in the workbench, in one place: tooltips after 400 ms, no focus
// frames, and a style sheet made from the current tone for tooltips, scroll bars (6 px thumbs,
// radius 2, 2 px from the edge), menus and text selection. Our painted controls read the
// palette themselves.
class WorkbenchStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr int tooltipDelayMs = 400;

    WorkbenchStyle();

    int styleHint(StyleHint hint,
                  const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element,
                       const QStyleOption *option,
                       QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // The style sheet of the current tone.
    [[nodiscard]] static QString styleSheet();
    // Installs the style (once) and the current tone's sheet and palette on the application.
    static void apply(QApplication &app);
};

} // namespace hv
