#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace hv {

class TextLink;
class WrappedText;

// The store's one-line notice: the text in the meta style coloured sage and, while the last
// written batch can be undone, 10 px after it the link "Отменить" (mist, ivory under the
// pointer), which runs the undo it was given. It keeps nothing of the store: its screen passes
// the notice in on every refresh, and it hides while there is none.
class NoticeLine final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int undoGap = 10;

    explicit NoticeLine(std::function<void()> undo, QWidget *parent = nullptr);

    void setNotice(const std::optional<QString> &text, bool canUndo);
    [[nodiscard]] const QString &text() const;
    [[nodiscard]] WrappedText &textView() const { return *_text; }
    [[nodiscard]] TextLink &undoLink() const { return *_undo; }

private:
    WrappedText *_text;
    TextLink *_undo;
};

} // namespace hv
