#pragma once

#include <QKeySequence>
#include <QList>
#include <QRgb>
#include <QString>
#include <QWidget>

namespace hv {

// The help: a modal card on panel over a dimmed window, with the brand word as its title and
// the chords in the caption style (line height 1.7, mist). It has no buttons; a click outside
// the card (or Esc) dismisses it. It lies over the widget it is given and follows its size, and
// while it shows it keeps the focus and the chords it is told to keep asleep (those that would
// change the window behind it); every other chord (quit, save, the window's own keys) acts.
class HelpDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int padding = 24;
    static constexpr int titleGap = 16;
    static constexpr double radius = 12;
    static constexpr double lineHeight = 1.7;
    static constexpr QRgb barrier = 0x8A000000;

    HelpDialog(QWidget *over, QList<QKeySequence> asleep);

    // The help text, one line per command.
    [[nodiscard]] static QString text();
    // The card, in this widget's coordinates.
    [[nodiscard]] QRect card() const;

Q_SIGNALS:
    void dismissed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _dismiss();
    [[nodiscard]] bool _keepsAsleep(const QKeyEvent &key) const;

    QList<QKeySequence> _asleep;
};

} // namespace hv
