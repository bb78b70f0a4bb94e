#pragma once

#include "widgets/store_view.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

namespace hv {

class ComposerBar;
class DialogThread;
class ElidedLabel;
class GlyphView;
class IconChip;
class Pressable;
class WrappedText;

// The head row of the dialog: the speech-bubble glyph, the title with the file hint, the clear
// control (live only while there is something to clear) and the "more" chip with the menu.
class DialogHead final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headHeight = 44;
    static constexpr int leftInset = 16;
    static constexpr int rightInset = 10;
    static constexpr int glyphGap = 8;
    static constexpr double hintSize = 13;
    static constexpr double clearGlyphSize = 13;
    static constexpr int clearGlyphGap = 6;
    static constexpr int controlsGap = 10;

    explicit DialogHead(Store &store, QWidget *parent = nullptr);

    void sync();

    // "Диалог с персонажем", and " • " with the hint when there is one.
    [[nodiscard]] static QString titleText(const std::optional<QString> &hint);
    [[nodiscard]] Pressable &clearControl() const;
    [[nodiscard]] IconChip &moreChip() const { return *_more; }

private:
    class Title;
    class ClearControl;

    Store &_store;
    Title *_title;
    ClearControl *_clear;
    IconChip *_more;
};

// The line under the composer: the model in use and, once the dialog is kept on disk, the
// "Сохранено" mark.
class DialogMeta final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double checkSize = 13;
    static constexpr int checkGap = 5;

    explicit DialogMeta(Store &store, QWidget *parent = nullptr);

    void sync();
    [[nodiscard]] ElidedLabel &modelLabel() const { return *_model; }
    [[nodiscard]] QWidget &savedMark() const { return *_saved; }

private:
    Store &_store;
    ElidedLabel *_model;
    QWidget *_saved;
};

// The body of a dialog without messages: the brand mark, a title and a caption by what is
// missing, and the one button that helps (open a folder, or the server settings).
class EmptyDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spaceAbove = 64;
    static constexpr double markSide = 22;
    static constexpr int titleGap = 18;
    static constexpr double titleSize = 20;
    static constexpr int titleWeight = 500;
    static constexpr double titleLetterSpacing = -0.2;
    static constexpr int captionGap = 8;
    static constexpr double captionSize = 13;
    static constexpr double captionLineHeight = 1.5;
    static constexpr int captionMostWidth = 400;
    static constexpr int buttonGap = 18;
    static constexpr double gearSize = 18;

    explicit EmptyDialog(Store &store, QWidget *parent = nullptr);

    void sync();
    [[nodiscard]] ElidedLabel &title() const { return *_title; }
    [[nodiscard]] WrappedText &caption() const { return *_caption; }
    // Shown only when there is a button to offer.
    [[nodiscard]] IconChip &button() const { return *_button; }

private:
    enum class Offer { none, folder, settings };

    Store &_store;
    ElidedLabel *_title;
    WrappedText *_caption;
    IconChip *_button;
    QWidget *_buttonSpace;
    Offer _offer = Offer::none;
};

// The dialog stage: head, the thread (or the empty body while there is nothing to show), the
// composer and the meta line. It holds nothing of the dialog: every refresh reads the store.
class DialogPane final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int footInsetX = 16;
    static constexpr int footInsetBottom = 12;
    static constexpr int footInsetTop = 8;
    static constexpr int metaGap = 8;

    explicit DialogPane(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] DialogHead &head() const { return *_head; }
    [[nodiscard]] DialogThread &thread() const { return *_thread; }
    [[nodiscard]] QScrollArea &emptyBody() const { return *_emptyScroll; }
    [[nodiscard]] EmptyDialog &emptyDialog() const { return *_empty; }
    [[nodiscard]] ComposerBar &composer() const { return *_composer; }
    [[nodiscard]] DialogMeta &meta() const { return *_meta; }

protected:
    void refresh() override;

private:
    DialogHead *_head;
    DialogThread *_thread;
    QScrollArea *_emptyScroll;
    EmptyDialog *_empty;
    ComposerBar *_composer;
    DialogMeta *_meta;
};

} // namespace hv
