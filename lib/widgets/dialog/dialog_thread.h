#pragma once

#include "base/assistant_message.h"
#include "widgets/controls/notice_line.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QHBoxLayout;

namespace hv {

class FillButton;
class MessageView;
class Store;
class TextLink;
class WrappedText;

// The form the thread's cards share: a framed box holding a 2 x 18 px copper bar, the card's
// text in ivory taking the free width, and the card's controls at the right end.
class DialogCard final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double radius = 10;
    static constexpr int barWidth = 2;
    static constexpr int barHeight = 18;
    static constexpr int paddingX = 14;
    static constexpr int paddingY = 10;
    static constexpr int barGap = 12;
    static constexpr int controlsGap = 12;

    DialogCard(const QString &name, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const;
    // Appends a control at the right end, `gap` after the one before.
    void addControl(QWidget *control, int gap = 0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WrappedText *_text;
    QHBoxLayout *_row;
};

// What the thread shows under its last message: the notice with the undo link, the architect
// card, the review card of the pending batch, and the waiting row while the reply has no
// message of its own yet.
class StatusColumn final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spaceAbove = 24;
    static constexpr int itemGap = 10;
    static constexpr int declineGap = 8;
    static constexpr double stopLetterSpacing = 0.2;

    explicit StatusColumn(Store &store, QWidget *parent = nullptr);

    void sync();

    [[nodiscard]] NoticeLine &noticeRow() const { return *_notice; }
    [[nodiscard]] TextLink &undoLink() const;
    [[nodiscard]] DialogCard &architectCard() const { return *_architect; }
    [[nodiscard]] DialogCard &reviewCard() const { return *_review; }
    [[nodiscard]] TextLink &declineLink() const { return *_decline; }
    [[nodiscard]] FillButton &approveButton() const { return *_approve; }
    [[nodiscard]] QWidget &waitingRow() const { return *_waiting; }
    [[nodiscard]] TextLink &stopLink() const { return *_stop; }

private:
    Store &_store;
    NoticeLine *_notice;
    DialogCard *_architect;
    DialogCard *_review;
    TextLink *_decline;
    FillButton *_approve;
    QWidget *_waiting;
    TextLink *_stop;
};

// The thread of the dialog: its messages oldest first, laid out from the bottom so that it opens
// on the newest one and a growing last message grows upwards, then the status column. Only the
// rows in or near the visible part have a message view, kept across refreshes by message id;
// the others keep the height last measured at this width, or a guess until they are first
// built. A row holding the user's own state (its selection, the focus, a card folded or opened
// by hand) keeps its view wherever it is.
//
// While the end is in view the thread stays at the end as the last message grows; scrolled up,
// the row at the top of the view stays where it is whatever changes above or below it.
class DialogThread final : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int spaceAtTop = 16;
    static constexpr int sideInset = 20;
    static constexpr int bottomInset = 4;
    // Rows within this distance above or below the visible part are built as well.
    static constexpr int buildMargin = 600;

    explicit DialogThread(Store &store, QWidget *parent = nullptr);

    void sync();

    // The scroll value that keeps `fromBottom` pixels below the view with a range up to `max`.
    [[nodiscard]] static int anchoredValue(int max, int fromBottom);
    // The rows [first, last) of `tops` (each row's top, then the end of the last) that reach
    // into the band from `top` to `bottom`.
    [[nodiscard]] static std::pair<qsizetype, qsizetype> rowsWithin(const std::vector<int> &tops,
                                                                    int top,
                                                                    int bottom);

    // The views that are built, in the order of the dialog.
    [[nodiscard]] QList<MessageView *> messageViews() const;
    // The view of the message at `index` of the dialog, when it is built.
    [[nodiscard]] MessageView *viewAt(qsizetype index) const;
    // Where the message at `index` lies in the scrolled content, as far as it is known.
    [[nodiscard]] QRect messageRect(qsizetype index) const;
    [[nodiscard]] StatusColumn &status() const { return *_status; }
    [[nodiscard]] int fromBottom() const { return _fromBottom; }
    // The view follows the end of the thread.
    [[nodiscard]] bool pinned() const { return _pinned; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The row at the top of the view and how far below the view's top it begins.
    struct Anchor
    {
        QString id;
        qsizetype index = -1;
        int delta = 0;
    };

    struct Row
    {
        QString id;
        // The message's length and flags when the height was guessed or measured.
        qsizetype textSize = -1;
        bool streaming = false;
        qsizetype images = 0;
        int height = 0;
        // Measured by its view at the current width, not guessed.
        bool measured = false;
        MessageView *view = nullptr;
    };

    // Builds, measures and places the rows that can be seen, sizes the content and restores the
    // scroll position.
    void _arrange(const Anchor &anchor);
    static void _measure(Row &row, int width);
    // Gives a built row its message; marks a row whose height may have changed.
    static void _syncRow(Row &row, const AssistantMessage &message, bool live);
    [[nodiscard]] int _rowTop(qsizetype index) const;
    [[nodiscard]] Anchor _anchorAt(int value) const;
    void _onScrolled(int value);

    Store &_store;
    QWidget *_list;
    StatusColumn *_status;
    std::vector<Row> _rows;
    // The top of each row from the top of the first, then the end of the last.
    std::vector<int> _tops;
    // Where the first row begins in the content: the space left free above a short thread.
    int _firstTop = 0;
    int _width = -1;
    int _fromBottom = 0;
    bool _pinned = true;
    bool _arranging = false;
};

} // namespace hv
