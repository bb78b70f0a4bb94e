#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace hv {

class FieldShell;

// A borderless text input in a rounded lifted box. With one line it is a plain one-line input;
// with more it is multi-line, at least `lines` high and growing with its text. Every edit hands
// the whole text to the change action.
class BoxField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double lineHeight = 1.45;
    static constexpr int insetX = 12;
    static constexpr int insetY = 8;

    using Change = std::function<void(const QString &text)>;

    BoxField(const QString &hint, int lines, Change onChange, QWidget *parent = nullptr);

    // The text the owner builds the field with. The first one is taken as it is; a later one
    // replaces what is typed (cursor at the end) only when it differs both from the text last
    // built or typed and from what the field holds, so typing is never overwritten by its own
    // echo, and a store that changed the text behind the field (emptied it) is followed.
    void setBuiltText(const QString &text);
    void setFieldEnabled(bool enabled);

    [[nodiscard]] QString text() const;
    [[nodiscard]] bool fieldEnabled() const;
    // The input itself, for focus and tests.
    [[nodiscard]] QWidget *input() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void _setText(const QString &text);
    void _edited();
    void _applyLook();
    [[nodiscard]] int _textHeight() const;

    int _lines;
    Change _onChange;
    FieldShell *_shell = nullptr;
    QLineEdit *_line = nullptr;
    QPlainTextEdit *_block = nullptr;
    std::optional<QString> _built;
    bool _setting = false;
};

} // namespace hv
