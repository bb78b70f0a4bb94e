#pragma once

#include "base/assistant_message.h"
#include "widgets/dialog/selection_area.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>

namespace hv {

class FormattedLine;
class MessageBlock;
class ModelAvatar;
class Pressable;
class Store;

// One turn of the dialog: a bubble with the user's text as typed, or the assistant's reply in
// formatted blocks with a file card for each code block, attached images above, the time in the
// bubble's corner and the avatar beside it; a user's turn also has the resend control. The text
// of the whole row can be selected across lines and blocks and copied.
//
// The dialog pane gives the view its message on every refresh; the view parses and lays out
// again only what differs, so a reply growing at its end costs its last blocks.
class MessageView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double avatarSide = 28;
    static constexpr double avatarGap = 8;
    static constexpr double userIndent = 100;
    static constexpr double resendGap = 6;
    static constexpr double resendDrop = 4;
    static constexpr double spaceAfter = 10;
    static constexpr double bubbleRadius = 12;
    static constexpr double bubblePaddingX = 14;
    static constexpr double bubblePaddingY = 10;
    // Kept free at the right of an assistant's content for the time row.
    static constexpr double timeRoom = 50;
    // Kept free after the last character of a user's text for the time row.
    static constexpr QSizeF userTimeRoom{36, 8};
    static constexpr double timeSize = 11.5;
    static constexpr double checkSize = 10;
    static constexpr double checkGap = 4;
    static constexpr double timeLift = 1;
    static constexpr double imageHeight = 96;
    static constexpr double imageRadius = 6;
    static constexpr double imageSpacing = 8;

    explicit MessageView(Store &store, QWidget *parent = nullptr);

    // The greatest width of a bubble in a row `rowWidth` wide: within the role's bounds, and never
    // more than the row has room for.
    [[nodiscard]] static double bubbleWidthLimit(bool user, double rowWidth);

    // A cheap guess at the height of the row of `message` at `rowWidth` without building it:
    // its text in lines of `charWidth` characters `lineHeight` high, a head for each code block
    // (the body too for one still being written), the images' row.
    [[nodiscard]] static int guessHeight(const AssistantMessage &message,
                                         double rowWidth,
                                         double lineHeight,
                                         double charWidth);

    // Shows `message`; `live`: a request runs and this is the dialog's last message, not the
    // user's. Reads the store's busy flags for the resend control. Returns false, doing nothing,
    // when all of it is as shown.
    bool setMessage(const AssistantMessage &message, bool live);
    [[nodiscard]] const AssistantMessage &message() const { return _message; }

    [[nodiscard]] QRectF bubbleRect() const { return _bubble; }
    [[nodiscard]] QString timeText() const { return _time; }
    // Where the time row (time and check mark) sits: the bubble's lower right corner.
    [[nodiscard]] QRectF timeRect() const;
    [[nodiscard]] bool showsCheck() const;
    [[nodiscard]] const QList<MessageBlock *> &blocks() const { return _blocks; }
    [[nodiscard]] SelectionArea &selection() { return _selection; }
    // The row holds what the user made of it and a new view would not have: a selection, the
    // focus, a card opened or folded by hand, a copy being confirmed.
    [[nodiscard]] bool holdsUserState() const;
    // How many blocks the last setMessage built anew or gave a changed block.
    [[nodiscard]] qsizetype lastRebuilt() const { return _lastRebuilt; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Image
    {
        QString path;
        QPixmap pixmap;
        // The picture cut to its box at the device's ratio, made at the first paint there.
        QPixmap shown;
    };

    void _syncBlocks();
    void _syncImages();
    void _syncChrome();
    // Lays the row out at `width`; returns its height.
    double _layout(double width);
    void _collectPieces();
    [[nodiscard]] bool _outsideSelection(QPointF at) const;
    void _relayout();

    Store &_store;
    AssistantMessage _message{QString(), QString()};
    bool _live = false;
    bool _shown = false;
    QString _time;
    QList<MessageBlock *> _blocks;
    QList<Image> _images;
    // Some image was still being read at the last sync.
    bool _imagesPending = false;
    QList<QRectF> _imageBoxes;
    FormattedLine *_userText = nullptr;
    ModelAvatar *_modelAvatar = nullptr;
    QWidget *_userAvatar = nullptr;
    Pressable *_resend = nullptr;
    QRectF _bubble;
    bool _canResend = false;
    bool _syncing = false;
    qsizetype _lastRebuilt = 0;
    SelectionArea _selection;
};

} // namespace hv
