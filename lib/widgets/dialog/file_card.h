#pragma once

#include "workbench/animation_clock.h"
#include "workbench/file_kind.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QScrollBar;

namespace hv {

class CodeText;
class DisclosureMark;
class ElidedLabel;
class GlyphView;
class Pressable;

// The pulsing dot of a card whose file is being written while its body is folded: 6 px of
// copper whose opacity moves from 0.25 to 1 and back, 640 ms each way, for as long as it shows.
// Under reduced motion it stands at full opacity.
class WritePulse final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds half{640};
    static constexpr double diameter = 6;
    static constexpr double faintest = 0.25;

    explicit WritePulse(QWidget *parent = nullptr);

    [[nodiscard]] double opacity() const;
    [[nodiscard]] bool pulsing() const { return _pulse.running(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _follow();

    Animation _pulse;
};

// One code block of a reply: a head with what the file is, how long it is or that it is being
// written, and the links that open it in the editor and copy its code; under it the code, which
// the user folds open and shut. While the file is written the card has an accent border and its
// body is a box of at most 360 px that follows the end of the code.
//
// The card keeps its own folded and copied flags for as long as it is shown; the message view
// keeps a card while its key (block index and path) stays the same.
class FileCard final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double cornerRadius = 10;
    static constexpr double writingBorderOpacity = 0.55;
    // Below the card, before the next block.
    static constexpr double spaceBelow = 14;
    static constexpr double headHeight = 34;
    static constexpr double writingBodyHeight = 360;
    static constexpr std::chrono::milliseconds copyConfirmation{2000};

    struct Inputs
    {
        QString code;
        QString lang;
        QString path;
        // The message streams and the block is still open.
        bool writing = false;
        // Present only for a block with a path.
        std::function<void()> open;
    };

    FileCard(QString key, Inputs inputs, QWidget *parent = nullptr);

    // "file-", the block's index, "-" and the path (the language word without one).
    [[nodiscard]] static QString keyFor(qsizetype index, const QString &path, const QString &lang);
    // The path, else the language word, else "файл".
    [[nodiscard]] static QString titleFor(const QString &path, const QString &lang);
    // "Пишет…" while writing; else the line count with its noun, after the language word.
    [[nodiscard]] static QString metaFor(const QString &code, const QString &lang, bool writing);
    // 0 for an empty code, else the pieces between line breaks.
    [[nodiscard]] static qsizetype lineCount(const QString &code);
    // "строка", "строки" or "строк" by the Russian plural of n.
    [[nodiscard]] static QString lineNoun(qsizetype n);

    // New inputs from a rebuild of the message: a card that starts being written opens, and one
    // being written follows the end of its growing code once laid out.
    void setInputs(Inputs inputs);
    [[nodiscard]] const Inputs &inputs() const { return _inputs; }
    [[nodiscard]] const QString &key() const { return _key; }
    [[nodiscard]] QString title() const { return titleFor(_inputs.path, _inputs.lang); }
    [[nodiscard]] QString meta() const
    {
        return metaFor(_inputs.code, _inputs.lang, _inputs.writing);
    }
    [[nodiscard]] FileKind kind() const { return fileKindFor(title()); }

    [[nodiscard]] bool expanded() const { return _expanded; }
    [[nodiscard]] bool copied() const { return _copied; }
    void toggle();
    // Puts the code on the clipboard and confirms it for copyConfirmation (or the time given).
    void copyCode();
    void setCopyConfirmation(std::chrono::milliseconds confirmation)
    {
        _confirmation = confirmation;
    }

    // The height at `width`, laid out there.
    double heightAt(double width);
    // The code in the body, when the body shows code.
    [[nodiscard]] CodeText *codeText() const;
    [[nodiscard]] QRect headRect() const;
    // The body's scroll position while writing: its offset and greatest offset.
    [[nodiscard]] std::pair<int, int> scrollPosition() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    // The card folded, opened or changed its body's kind: the message lays out again.
    void reshaped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Head;
    class Link;
    class ScrollBox;

    void _syncBody();
    void _syncHead();
    void _arrange();
    [[nodiscard]] bool _blank() const;

    QString _key;
    Inputs _inputs;
    bool _expanded;
    bool _copied = false;
    bool _followEnd = false;
    std::chrono::milliseconds _confirmation = copyConfirmation;

    Head *_head;
    DisclosureMark *_disclosure;
    GlyphView *_glyph;
    ElidedLabel *_title;
    WritePulse *_pulse;
    ElidedLabel *_meta;
    Link *_open;
    Link *_copy;
    QWidget *_rule;
    ElidedLabel *_ellipsis = nullptr;
    ScrollBox *_scroll = nullptr;
    CodeText *_code = nullptr;
    double _laidWidth = -1;
};

} // namespace hv
