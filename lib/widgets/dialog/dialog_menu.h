#pragma once

#include <QDialog>

namespace hv {

class Pressable;
class Store;

// The dialog's menu: a modal box over the window on the panel colour with its one row,
// «Очистить диалог», always active. A click on the row closes the box, then clears the dialog;
// dismissing the box otherwise does nothing.
class DialogMenu final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;
    static constexpr int rowWidth = 240;
    static constexpr int margin = 8;
    static constexpr int rowInset = 12;
    static constexpr double glyphSize = 13;
    static constexpr int glyphGap = 8;

    DialogMenu(Store &store, QWidget *window);

    // Opens the menu over `window` and returns at once; the box deletes itself when closed.
    static DialogMenu *openOver(QWidget *window, Store &store);

    [[nodiscard]] Pressable &clearRow() const { return *_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pressable *_clear;
};

} // namespace hv
