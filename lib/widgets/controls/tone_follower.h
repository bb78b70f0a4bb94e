#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace hv {

// Keeps the colours a Qt text control was given in the current tone. A tone switch ends in a new
// application palette, which reaches a child widget as QEvent::PaletteChange (only top-level
// widgets receive ApplicationPaletteChange): on each one the control's `apply` runs again and
// reads Palette and Type at that moment. `apply` also runs once at once.
class ToneFollower final : public QObject
{
    Q_OBJECT
public:
    using Apply = std::function<void()>;

    // The follower is a child of `widget` and lives as long as it; a second call replaces the
    // first one's `apply`.
    static void follow(QWidget *widget, Apply apply);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ToneFollower(QWidget *widget);
    void _run();

    Apply _apply;
    bool _running = false;
};

} // namespace hv
