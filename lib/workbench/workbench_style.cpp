#include "workbench/workbench_style.h"

#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QString _css(const QColor &color)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace

WorkbenchStyle::WorkbenchStyle()
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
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
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void WorkbenchStyle::drawPrimitive(PrimitiveElement element,
                                   const QStyleOption *option,
                                   QPainter *painter,
                                   const QWidget *widget) const
{
    if (element == PE_FrameFocusRect) {
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QString WorkbenchStyle::styleSheet()
{
    const TextStyle meta = Type::meta();
    const QString tipFamily = Type::systemFamilies().last();
    QString sheet;
    sheet += u"QToolTip { background-color: %1; color: %2; border: 1px solid %3; "
             u"border-radius: 6px; padding: 4px 8px; font-family: \"%4\"; font-size: %5px; }\n"_s
                 .arg(_css(Palette::panelLift()),
                      _css(Palette::ivory()),
                      _css(Palette::lineStrong()),
                      tipFamily,
                      QString::number(meta.size));
    sheet += u"QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
             u"QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
             u"QScrollBar::handle { background: %1; border-radius: 2px; margin: 2px; }\n"
             u"QScrollBar::handle:vertical { min-height: 24px; }\n"
             u"QScrollBar::handle:horizontal { min-width: 24px; }\n"
             u"QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
             u"background: none; }\n"
             u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"_s.arg(
                 _css(Palette::lineStrong()));
    sheet
        += u"QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }\n"
           u"QMenu::item { padding: 5px 18px 5px 12px; border-radius: 4px; }\n"
           u"QMenu::item:selected { background-color: %4; }\n"
           u"QMenu::separator { height: 1px; background: %5; margin: 4px 6px; }\n"
           u"QMenuBar { background-color: %6; color: %2; }\n"
           u"QMenuBar::item:selected { background-color: %4; }\n"_s.arg(_css(Palette::panelLift()),
                                                                        _css(Palette::ivory()),
                                                                        _css(Palette::lineStrong()),
                                                                        _css(Palette::hover()),
                                                                        _css(Palette::line()),
                                                                        _css(Palette::ink()));
    return sheet;
}

void WorkbenchStyle::apply(QApplication &app)
{
    if (!qobject_cast<WorkbenchStyle *>(QApplication::style())) {
        QApplication::setStyle(new WorkbenchStyle());
    }
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Palette::ink());
    palette.setColor(QPalette::Base, Palette::ink());
    palette.setColor(QPalette::WindowText, Palette::ivory());
    palette.setColor(QPalette::Text, Palette::ivory());
    palette.setColor(QPalette::ButtonText, Palette::ivory());
    palette.setColor(QPalette::PlaceholderText, Palette::mute());
    palette.setColor(QPalette::Highlight, Palette::selection());
    palette.setColor(QPalette::HighlightedText, Palette::ivory());
    palette.setColor(QPalette::ToolTipBase, Palette::panelLift());
    palette.setColor(QPalette::ToolTipText, Palette::ivory());
    palette.setColor(QPalette::Link, Palette::copper());
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    app.setStyleSheet(styleSheet());
}

} // namespace hv
