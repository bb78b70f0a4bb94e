#pragma once

#include "widgets/controls/notice_line.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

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
// on the newest one and a growing last message grows upwards, then the status column. One
// message view per message id, kept across refreshes. The scroll position is held as the
// distance from the bottom.
class DialogThread final : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int spaceAtTop = 16;
    static constexpr int sideInset = 20;
    static constexpr int bottomInset = 4;

    explicit DialogThread(Store &store, QWidget *parent = nullptr);

    void sync();

    // The scroll value that keeps `fromBottom` pixels below the view with a range up to `max`.
    [[nodiscard]] static int anchoredValue(int max, int fromBottom);

    [[nodiscard]] QList<MessageView *> messageViews() const;
    [[nodiscard]] StatusColumn &status() const { return *_status; }
    [[nodiscard]] int fromBottom() const { return _fromBottom; }

private:
    Store &_store;
    QWidget *_list;
    QVBoxLayout *_column;
    StatusColumn *_status;
    // In the order of the dialog, each with its message's id.
    std::vector<std::pair<QString, MessageView *>> _views;
    int _fromBottom = 0;
};

} // namespace hv
