#pragma once

#include "widgets/store_view.h"

#include <QString>
#include <QTextEdit>

#include <functional>

class QVBoxLayout;

namespace hv {

class ComposerField;
class Pressable;
class ShotRow;

// The text box of the composer: several lines without a frame, in the reading style, with the
// hint while it is empty (its copper caret is the workbench style's, as in every field). Enter (also keypad Enter) sends, Shift+Enter
// breaks the line, Esc stops a running request; repeats of a held key are not looked at.
class ComposerEdit final : public QTextEdit
{
    Q_OBJECT
public:
    struct Keys
    {
        std::function<bool()> busy;
        std::function<void()> submit;
        std::function<void()> stop;
    };

    ComposerEdit(Keys keys, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Keys _keys;
};

// The input field: the edit in a box at least 38 px high, centred in it, growing from one to
// eight lines and scrolling beyond. A click anywhere in the box puts the focus in the edit. The
// text mirrors the store's draft both ways.
class ComposerField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int leastBoxHeight = 38;
    static constexpr int mostLines = 8;

    explicit ComposerField(Store &store, QWidget *parent = nullptr);

    // The height of the box for a text `lines` lines tall of `lineBox` each.
    [[nodiscard]] static int boxHeight(int lines, double lineBox);

    // Follows the store: focus away and disabled while busy, and the focus back once the request
    // has ended when the field had it and nothing else took it meanwhile; the hint by the pending
    // images, the draft taken over when it differs from the text.
    void sync();
    [[nodiscard]] ComposerEdit &edit() const { return *_edit; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _textChanged();
    void _fit();
    [[nodiscard]] int _textLines() const;

    Store &_store;
    ComposerEdit *_edit;
    bool _syncing = false;
    bool _refocus = false; // the field had the focus when a request took it away
};

// The composer at the foot of the dialog: the pending images as thumbnails, the attach control,
// the field and the send control, which stops the request while one runs. It keeps no prompt
// of its own: the draft and the images are the store's.
class ComposerBar final : public StoreView
{
    Q_OBJECT
public:
    static constexpr double radius = 10;
    static constexpr int padding = 10;
    static constexpr int shotsSpaceBelow = 10;
    static constexpr int sendGap = 10;
    static constexpr int sendSide = 38;
    static constexpr double sendRadius = 8;
    static constexpr double sendHoverOpacity = 0.92;
    static constexpr int clipSide = 24;

    explicit ComposerBar(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] ComposerField &field() const { return *_field; }
    [[nodiscard]] Pressable &attach() const { return *_attach; }
    [[nodiscard]] Pressable &send() const;
    // The send control shows stop.
    [[nodiscard]] bool showsStop() const { return _stop; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;

private:
    class SendButton;
    class AttachButton;

    QVBoxLayout *_column = nullptr;
    ShotRow *_shots;
    QWidget *_shotsSpace;
    Pressable *_attach;
    ComposerField *_field;
    SendButton *_send;
    bool _stop = false;
};

} // namespace hv
