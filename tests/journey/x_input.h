#pragma once

// Input that comes from the X server, as a person's does: the pointer and the keyboard are
// driven through the server's XTEST extension (by xdotool), and the window receives them like
// any device's events, through the platform plug-in, its focus and its shortcuts.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace hv::test {

class XInput final
{
public:
    XInput() = delete;

    // Why real input cannot be sent here (not on an X display, no xdotool), or nothing.
    [[nodiscard]] static std::optional<QString> missing();

    // Moves the pointer to `local` (the widget's centre when not given), in the widget's own
    // coordinates, and clicks the left button. Fails, saying why, when the widget is hidden or
    // another widget covers that point.
    [[nodiscard]] static bool click(const QWidget &widget, std::optional<QPoint> local = {});
    // Presses the left button at `fromLocal` of `from`, moves in steps to `toLocal` of `to`
    // and releases it there, as a hand drags.
    [[nodiscard]] static bool drag(const QWidget &from,
                                   QPoint fromLocal,
                                   const QWidget &to,
                                   QPoint toLocal);
    // Types printable ASCII into whatever holds the keyboard focus. Other letters are refused:
    // the virtual display's keyboard has no keys for them, and xdotool's trick of binding a
    // spare key for each one races the toolkit's reading of the changed keyboard map.
    [[nodiscard]] static bool type(const QString &text);
    // Presses and releases one key or chord, in xdotool's names: "Return", "ctrl+s", "ctrl+Home".
    [[nodiscard]] static bool key(const QString &chord);

    // The last failure's explanation.
    [[nodiscard]] static QString lastError();

private:
    // The point's place on the screen, in the display's pixels.
    [[nodiscard]] static QPoint _onScreen(const QWidget &widget, QPoint local);
    [[nodiscard]] static bool _xdotool(const QStringList &arguments);
};

} // namespace hv::test
