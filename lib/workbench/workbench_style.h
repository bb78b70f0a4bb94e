#pragma once

#include <QPalette>
#include <QProxyStyle>

namespace hv {

class TextCaret;

// The look of Qt's own widgets in the workbench, in one place: tooltips after 400 ms, no focus
// frames, and tooltips, scroll bars (6 px thumbs, radius 2, 2 px from the edge, no arrows),
// menus and the menu bar drawn in the current tone, and the copper text cursor of every field. It is a style, not an application style
// sheet: a sheet sends every widget through Qt's style sheet rules when it is polished, which
// cost the window a third of its build time. Our painted controls read the palette themselves.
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
    // The menu bar's overflow chevrons are drawn, not read from a picture file.
    QIcon standardIcon(StandardPixmap icon,
                       const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element,
                       const QStyleOption *option,
                       QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element,
                     const QStyleOption *option,
                     QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control,
                            const QStyleOptionComplex *option,
                            QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control,
                         const QStyleOptionComplex *option,
                         SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric,
                    const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type,
                           const QStyleOption *option,
                           const QSize &size,
                           const QWidget *widget) const override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;

    // The palettes of the current tone: every role that draws on something has the role it
    // draws on (button text its button, text its base), in each colour group.
    [[nodiscard]] static QPalette applicationPalette();
    [[nodiscard]] static QPalette menuPalette();

    // Installs the style (once) and the current tone's palettes and tooltip font on the
    // application, which must be a QApplication.
    static void apply();

private:
    TextCaret *_caret;
};

} // namespace hv
