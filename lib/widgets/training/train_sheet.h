#pragma once

#include "widgets/store_view.h"

#include <QRgb>

class QVBoxLayout;

namespace hv {

// A card over the window with a dimmed barrier around it; Escape or a click beside the card
// dismisses it. Built over `over` and sized to it.
class TrainSheet : public StoreView
{
    Q_OBJECT
public:
    static constexpr int padding = 20;
    static constexpr int outerMargin = 24;
    static constexpr double radius = 12;
    static constexpr QRgb barrier = 0x8A000000;
    static constexpr int titleGap = 6;
    static constexpr int captionGap = 14;
    // The line height of a sheet's caption and text, and the gap between a picker's rows.
    static constexpr double textLineHeight = 1.45;
    static constexpr int rowGap = 6;

    TrainSheet(Store &store, QWidget *over, int maxWidth, int maxHeight);

    // The card's rectangle in the sheet.
    [[nodiscard]] QRect card() const;
    // Closes the sheet as if dismissed.
    void dismiss();

protected:
    // The column inside the card that subclasses fill.
    [[nodiscard]] QVBoxLayout &column() const { return *_column; }
    // A sheet's title.
    [[nodiscard]] static QWidget *titleOf(const QString &title);
    // A picker's title, caption and scrolling list into the column; returns the list's column,
    // which ends in a stretch.
    QVBoxLayout *addPickerList(const QString &title, const QString &caption);
    // Closes the sheet; the callbacks run before it goes.
    void finish();
    virtual void dismissed() {}
    void refresh() override {}
    void placeCard();

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int _maxWidth;
    int _maxHeight;
    QWidget *_card;
    QVBoxLayout *_column;
    bool _finished = false;
};

} // namespace hv
