#pragma once

#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>

namespace hv {

class FillButton;
class Store;
class TextLink;
class WrappedText;

// The question before the program is removed: only the program, or the program and its data. A
// modal card on panel over the dimmed window; «Отмена», Esc and a click outside the card close
// it without an answer. It lies over the widget it is given and follows its size, and keeps the
// keys while it shows.
class UninstallDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;
    static constexpr QMargins padding{18, 16, 18, 14};
    static constexpr int textGap = 8;
    static constexpr int actionsGap = 16;
    static constexpr int buttonGap = 8;
    static constexpr double radius = 12;
    static constexpr QRgb barrier = 0x8A000000;
    static constexpr int edge = 16;

    // `answer` gets nothing (closed), false (only the program) or true (program and data).
    UninstallDialog(QWidget *over, std::function<void(std::optional<bool> wipe)> answer);

    // The card, in this widget's coordinates.
    [[nodiscard]] QRect card() const { return _card->geometry(); }
    [[nodiscard]] TextLink &cancel() const { return *_cancel; }
    [[nodiscard]] FillButton &programOnly() const { return *_programOnly; }
    [[nodiscard]] FillButton &programAndData() const { return *_everything; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _close(std::optional<bool> wipe);
    void _place();

    std::function<void(std::optional<bool>)> _answer;
    QWidget *_card;
    TextLink *_cancel;
    FillButton *_programOnly;
    FillButton *_everything;
    bool _closed = false;
};

// The settings page's removal: asks, and when an answer came while `context` is still shown,
// hands it to the store, which removes what was asked for and ends the program.
void uninstallApp(QWidget *context, Store &store);

} // namespace hv
