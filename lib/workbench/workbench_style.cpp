/*
 * Restyles Qt's own widgets on top of Fusion: each override answers for the few elements it
 * changes and hands the rest to QProxyStyle. Control enters through apply, which installs the
 * style if needed and then sets the palettes; drawing code reads Palette at paint time, while the
 * palettes hold copied colours and need apply again after a tone change. Menu items are shared
 * work: the background is painted here, the text by Fusion through the menu palette. Scroll bars
 * take their geometry from subControlRect, which drawComplexControl also asks for the thumb. The
 * caret object is attached in polish and detached in unpolish, while pixelMetric gives line edits
 * a zero-width cursor.
 */
#include "workbench/workbench_style.h"

#include "workbench/palette.h"
#include "workbench/text_caret.h"
#include "workbench/type.h"

#include <QApplication>
#include <QIconEngine>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int scrollBarExtent = 10;
constexpr int scrollThumbInset = 2;
constexpr int scrollThumbRadius = 2;
// Measured along the bar before the inset: a thumb of 24 is painted 24 - 2 * 2 = 20 px long.
constexpr int scrollThumbMinimum = 24;
constexpr int tipRadius = 6;
// With the label's extra pixel the margin is 9, so the padding below adds up to 9 + 11 = 20 beside
// the text and 9 + 6 = 15 above it.
constexpr int tipFrameWidth = 8;
// Beyond the label's margin (1 px more than the frame width): 20 px beside the text, 15 above.
constexpr QMargins tipPadding{11, 6, 11, 6};
constexpr int menuItemHeight = 26;
constexpr int menuSeparatorHeight = 9;
constexpr int menuPadding = 4;
constexpr int menuItemRadius = 4;
constexpr int menuSeparatorInset = 6;

QPainterPath _rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Menus and their bar read the tone through their palette as well as through the style
// (Fusion's item text and marks, a menu's scroll arrows).
QPalette _menuPalette(QPalette palette)
{
    // Active and Inactive get the same colours, so a menu does not change its look when its window
    // loses the focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, Palette::panelLift());
        palette.setColor(group, QPalette::Base, Palette::panelLift());
        palette.setColor(group, QPalette::Button, Palette::panelLift());
        palette.setColor(group, QPalette::Text, Palette::ivory());
        palette.setColor(group, QPalette::WindowText, Palette::ivory());
        palette.setColor(group, QPalette::ButtonText, Palette::ivory());
        palette.setColor(group, QPalette::Highlight, Palette::hover());
        palette.setColor(group, QPalette::HighlightedText, Palette::ivory());
    }
    // Disabled HighlightedText is left alone here: the palette that menuPalette passes in already
    // has it in the mute colour.
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, Palette::mute());
    }
    // A disabled item is never lit.
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Highlight}) {
        palette.setColor(QPalette::Disabled, role, Palette::panelLift());
    }
    return palette;
}

// The menu bar's overflow button: two chevrons in the tone's text colour, drawn at paint time.
// Fusion's own icon is a picture file, whose reading makes Qt look up and load every image
// plug-in while the window is built.
class ChevronIcon final : public QIconEngine
{
public:
    // Horizontal gives chevrons that point right, Vertical chevrons that point down.
    explicit ChevronIcon(Qt::Orientation pointing)
        : _pointing(pointing)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The margins are shares of the rectangle, so the drawing scales with it: 20 x 20 leaves a
        // box 10 wide and 8 high, starting at (5, 6).
        const QRectF box = QRectF(rect).adjusted(rect.width() * 0.25,
                                                 rect.height() * 0.3,
                                                 -rect.width() * 0.25,
                                                 -rect.height() * 0.3);
        const QColor ink = mode == QIcon::Disabled ? Palette::mute() : Palette::ivory();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The line is a tenth of the height but at least 1 px: 20 px high gives 2, and anything
        // under 10 stays at 1.
        painter->setPen(QPen(ink,
                             std::max(1.0, rect.height() / 10.0),
                             Qt::SolidLine,
                             Qt::RoundCap,
                             Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // Each chevron is half the box deep, and the second starts where the first one's tip ends.
        // In a box from 5 to 15 the horizontal pair spans 5 to 10 and 10 to 15.
        for (const double at : {0.0, 0.5}) {
            QPolygonF chevron;
            if (_pointing == Qt::Horizontal) {
                const double left = box.left() + at * box.width();
                chevron << QPointF(left, box.top())
                        << QPointF(left + box.width() / 2, box.center().y())
                        << QPointF(left, box.bottom());
            } else {
                const double top = box.top() + at * box.height();
                chevron << QPointF(box.left(), top)
                        << QPointF(box.center().x(), top + box.height() / 2)
                        << QPointF(box.right(), top);
            }
            painter->drawPolyline(chevron);
        }
        painter->restore();
    }

    // The engine's own picture would start from uninitialised pixels.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return picture;
    }

    // QIcon asks for a copy when a shared icon has to be detached, and the new engine belongs to
    // the caller. The direction is the only state to carry over.
    [[nodiscard]] QIconEngine *clone() const override { return new ChevronIcon(_pointing); }

private:
    Qt::Orientation _pointing;
};

} // namespace

// QProxyStyle takes ownership of the Fusion style it is given, so nothing here deletes it.
WorkbenchStyle::WorkbenchStyle()
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
    , _caret(new TextCaret(this))
{}

int WorkbenchStyle::styleHint(StyleHint hint,
                              const QStyleOption *option,
                              const QWidget *widget,
                              QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return tooltipDelayMs;
    case SH_Widget_Animate:
    case SH_Widget_Animation_Duration:
        return 0;
    // Turns off the light shadow that a style may draw behind disabled text.
    case SH_EtchDisabledText:
        return 0;
    case SH_LineEdit_PasswordCharacter:
        return 0x2022; // a bullet
    case SH_ToolTip_Mask:
        // The tooltip's rounded corners: nothing of the window shows outside them.
        if (auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returnData); mask && option) {
            mask->region = QRegion(_rounded(option->rect, tipRadius).toFillPolygon().toPolygon());
            return 1;
        }
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QIcon WorkbenchStyle::standardIcon(StandardPixmap icon,
                                   const QStyleOption *option,
                                   const QWidget *widget) const
{
    switch (icon) {
    case SP_ToolBarHorizontalExtensionButton:
        // The QIcon takes ownership of the engine.
        return QIcon(new ChevronIcon(Qt::Horizontal));
    case SP_ToolBarVerticalExtensionButton:
        return QIcon(new ChevronIcon(Qt::Vertical));
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

void WorkbenchStyle::drawPrimitive(PrimitiveElement element,
                                   const QStyleOption *option,
                                   QPainter *painter,
                                   const QWidget *widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        return;
    case PE_PanelTipLabel: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Palette::lineStrong(), 1));
        painter->setBrush(Palette::panelLift());
        // A 1 px pen is centred on its path, so the path is moved in by half a pixel to keep the
        // whole stroke inside: for a width of 100 it runs from 0.5 to 99.5 and covers pixels 0 and
        // 99 fully.
        painter->drawPath(_rounded(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), tipRadius));
        painter->restore();
        return;
    }
    case PE_PanelMenu:
        painter->fillRect(option->rect, Palette::panelLift());
        return;
    // PM_MenuPanelWidth returns 1 to reserve the room for this line; a thicker pen needs a larger
    // metric.
    case PE_FrameMenu:
        painter->save();
        painter->setPen(QPen(Palette::lineStrong(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    case PE_PanelMenuBar:
        painter->fillRect(option->rect, Palette::ink());
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void WorkbenchStyle::drawControl(ControlElement element,
                                 const QStyleOption *option,
                                 QPainter *painter,
                                 const QWidget *widget) const
{
    // Null when the option is not a menu item's. Both item branches test it, so such an option
    // falls through to Fusion at the end.
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (element == CE_MenuItem && item) {
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            // The inset is taken from both ends: an item 200 px wide gets a line of 188 that
            // starts 6 px in.
            const QRect line(item->rect.left() + menuSeparatorInset,
                             item->rect.center().y(),
                             item->rect.width() - 2 * menuSeparatorInset,
                             1);
            painter->fillRect(line, Palette::line());
            return;
        }
        // Both states are needed because a disabled item can still be selected with the keyboard
        // or the mouse, and it must stay unlit.
        const bool lit = (item->state & State_Selected) && (item->state & State_Enabled);
        if (lit) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Palette::hover());
            painter->drawPath(_rounded(item->rect, menuItemRadius));
            painter->restore();
        }
        // Fusion draws the text, the shortcut and the marks in the menus' palette (apply); the lit
        // background is ours.
        QStyleOptionMenuItem plain(*item);
        // The option is const, hence the copy. With the selected state left in, Fusion would paint
        // its own highlight over the rounded background.
        plain.state &= ~State_Selected;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        return;
    }
    // The part of the bar that no item covers; it is filled with the same colour as the items'
    // background, so the bar looks like one strip.
    if (element == CE_MenuBarEmptyArea) {
        painter->fillRect(option->rect, Palette::ink());
        return;
    }
    if (element == CE_MenuBarItem && item) {
        painter->fillRect(item->rect, Palette::ink());
        if ((item->state & State_Selected) && (item->state & State_Enabled)) {
            painter->fillRect(item->rect, Palette::hover());
        }
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        // The ampersand in the label is taken out either way. The hint only decides whether the
        // letter after it is underlined, and the hide flag wins when both are set.
        if (!styleHint(SH_UnderlineShortcut, item, widget)) {
            flags |= Qt::TextHideMnemonic;
        }
        painter->save();
        painter->setPen((item->state & State_Enabled) ? Palette::ivory() : Palette::mute());
        painter->drawText(item->rect, flags, item->text);
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void WorkbenchStyle::drawComplexControl(ComplexControl control,
                                        const QStyleOptionComplex *option,
                                        QPainter *painter,
                                        const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A transparent track with the thumb alone.
    if (bar->maximum <= bar->minimum) {
        return;
    }
    // The inset applies to all four sides: a bar 10 px thick shows a thumb of 6. The mouse still
    // works with the uninset rectangle from subControlRect, so the margin around the thumb can be
    // grabbed too.
    const QRect thumb
        = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget)
              .adjusted(scrollThumbInset, scrollThumbInset, -scrollThumbInset, -scrollThumbInset);
    // The inset uses up 4 px in each direction, so a bar squeezed to 4 px or less has nothing left
    // to paint.
    if (thumb.isEmpty()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Palette::lineStrong());
    painter->drawPath(_rounded(thumb, scrollThumbRadius));
    painter->restore();
}

QRect WorkbenchStyle::subControlRect(ComplexControl control,
                                     const QStyleOptionComplex *option,
                                     SubControl subControl,
                                     const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // No arrow buttons: the groove is the whole bar, and the thumb's length follows the page.
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    // Widened before the subtraction: with a large maximum and a negative minimum the difference
    // does not fit in an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int thumbLength = length;
    // With no range the thumb keeps the full length; the check also avoids dividing by zero when
    // the page step is 0 as well.
    if (range > 0) {
        // The thumb is to the bar as the page is to the whole content. With a page of 100, a range
        // of 300 and a bar of 200 this is 100 * 200 / 400 = 50.
        thumbLength = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        // A range of 9900 with the same page and bar would give 2 px, which is raised to 24. The
        // lower bound is itself limited to the length, because std::clamp requires that the low
        // bound not exceed the high one; a bar shorter than 24 is then filled by its thumb.
        thumbLength = std::clamp(thumbLength, std::min(scrollThumbMinimum, length), length);
    }
    // The thumb's start can travel only over the length it does not cover. In the example that is
    // 200 - 50 = 150, so a position of 150 in 0..300 gives a start of 75. The slider position is
    // used, not the value, because it follows a drag even when tracking is off.
    const int start = sliderPositionFromValue(bar->minimum,
                                              bar->maximum,
                                              bar->sliderPosition,
                                              length - thumbLength,
                                              bar->upsideDown);
    // Turns a stretch along the bar into a rectangle across its full thickness, so the arithmetic
    // above and below is the same for both orientations.
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                          : QRect(whole.x(), whole.y() + from, whole.width(), size);
    };
    switch (subControl) {
    case SC_ScrollBarSlider:
        return along(start, thumbLength);
    // The two page areas and the thumb cover the groove without gaps or overlap: in the example 0
    // to 75, 75 to 125 and 125 to 200. A change to one of the three must keep this, or clicks
    // beside the thumb land in the wrong part.
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + thumbLength, length - start - thumbLength);
    case SC_ScrollBarGroove:
        return whole;
    // The arrow buttons end up here: an empty rectangle can't be hit by the mouse.
    default:
        return {};
    }
}

int WorkbenchStyle::pixelMetric(PixelMetric metric,
                                const QStyleOption *option,
                                const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    // The same constant limits the thumb in subControlRect, so code that asks for the metric gets
    // the length really used.
    case PM_ScrollBarSliderMin:
        return scrollThumbMinimum;
    case PM_ToolTipLabelFrameWidth:
        return tipFrameWidth;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return menuPadding;
    case PM_MenuBarPanelWidth:
        return 0;
    case PM_TextCursorWidth:
        // A line edit asks with its frame's option only; its caret is the copper one.
        if (qobject_cast<const QLineEdit *>(widget)
            || (option && qobject_cast<const QLineEdit *>(option->styleObject))) {
            return 0;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize WorkbenchStyle::sizeFromContents(ContentsType type,
                                       const QStyleOption *option,
                                       const QSize &size,
                                       const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (type == CT_MenuItem && item) {
        // Separators get a fixed height. Other items are only ever raised: 22 becomes 26, while
        // 30, from a larger font for example, stays 30 so that the text is not cut. The width
        // remains Fusion's.
        result.setHeight(item->menuItemType == QStyleOptionMenuItem::Separator
                             ? menuSeparatorHeight
                             : std::max(result.height(), menuItemHeight));
    }
    return result;
}

void WorkbenchStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // The tooltip's label is a private class of Qt with no public header, so it can only be
    // recognised by its class name.
    if (widget->inherits("QTipLabel")) {
        widget->setContentsMargins(tipPadding);
    }
    // Called for each widget that is polished, whatever its type; no choice is made here.
    _caret->attach(widget);
}

void WorkbenchStyle::unpolish(QWidget *widget)
{
    // The reverse of the order in polish: the caret lets go before the base style undoes its own
    // work.
    _caret->detach(widget);
    QProxyStyle::unpolish(widget);
}

QPalette WorkbenchStyle::applicationPalette()
{
    // Built whole from the tone, not on top of the desktop's palette: a role left to the desktop
    // (a light button under our ivory button text) makes Qt's own dialogs unreadable.
    QPalette palette(Palette::panelLift(), Palette::ink());
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Also used for HighlightedText below, so selected text in a disabled field stays dim.
        // Tooltip and bright text are ivory in all three groups.
        const QColor text = disabled ? Palette::mute() : Palette::ivory();
        palette.setColor(group, QPalette::Window, Palette::ink());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, Palette::ink());
        palette.setColor(group, QPalette::AlternateBase, Palette::panel());
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, Palette::panelLift());
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Palette::ivory());
        palette.setColor(group, QPalette::PlaceholderText, Palette::mute());
        palette.setColor(group, QPalette::Highlight, Palette::selection());
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::ToolTipBase, Palette::panelLift());
        palette.setColor(group, QPalette::ToolTipText, Palette::ivory());
        palette.setColor(group, QPalette::Link, Palette::copper());
        palette.setColor(group, QPalette::LinkVisited, Palette::copperDeep());
    }
    return palette;
}

QPalette WorkbenchStyle::menuPalette()
{
    // Starting from the application's palette gives the roles that _menuPalette does not touch the
    // same tone.
    return _menuPalette(applicationPalette());
}

void WorkbenchStyle::apply()
{
    // Later calls, as after a change of tone, skip this and only renew the palettes and the font.
    // A new style each time would make Qt polish all widgets again. QApplication owns the style
    // once it is set.
    if (!qobject_cast<WorkbenchStyle *>(QApplication::style())) {
        QApplication::setStyle(new WorkbenchStyle());
    }
    const QPalette palette = applicationPalette();
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    const QPalette menus = menuPalette();
    // A palette set for a class takes precedence for widgets of that class. These calls must come
    // after the general setPalette, which overrides class palettes set earlier.
    QApplication::setPalette(menus, "QMenu");
    QApplication::setPalette(menus, "QMenuBar");
    // Takes the last family in the list alone, so the list must not be empty.
    QFont tipFont(Type::systemFamilies().last());
    // setPixelSize takes whole pixels, so a fractional size is cut down: 11.5 would give 11.
    tipFont.setPixelSize(int(Type::meta().size));
    QToolTip::setFont(tipFont);
}

} // namespace hv
