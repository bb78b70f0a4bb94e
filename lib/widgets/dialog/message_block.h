#pragma once

#include "workbench/message_format.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace hv {

class FileCard;
class SelectableText;

// The view of one block of a reply in a message's bubble, kept while the block keeps its key
// (its kind and place, a code block also its path) and given the block again on every rebuild.
class MessageBlock : public QWidget
{
    Q_OBJECT
public:
    // What a block needs of its message.
    struct Context
    {
        // The message is still arriving.
        bool streaming = false;
        // Opens a code block's file in the editor with its code.
        std::function<void(const QString &path, const QString &code)> open;
    };

    // The gap below a block that is not the last one.
    static constexpr double blockGap = 10;

    // A new view for the block at `index`, or the key a view of it must have to be reused.
    [[nodiscard]] static MessageBlock *make(const ChatBlock &block,
                                            qsizetype index,
                                            QWidget *parent);
    [[nodiscard]] static QString keyFor(const ChatBlock &block, qsizetype index);

    [[nodiscard]] const QString &key() const { return _key; }
    // Shows `block`; `liveTail`: the thinking mark follows it (the last block of a streaming
    // message, unless it is code). Returns false, doing nothing, when all of it is as shown.
    bool present(const ChatBlock &block, bool liveTail, bool isLast, const Context &context);
    // The block's own height at `width`, laid out there; the space around it is apart.
    virtual double heightAt(double width) = 0;
    // How narrow the block can be at most `width` wide.
    [[nodiscard]] virtual double widestAt(double width) = 0;
    // Its selectable texts in reading order.
    virtual void collectPieces(QList<SelectableText *> &pieces) const = 0;
    // The card, for a code block.
    [[nodiscard]] virtual FileCard *card() const { return nullptr; }

    [[nodiscard]] double spaceAbove() const { return _above; }
    [[nodiscard]] double spaceBelow() const { return _below; }

Q_SIGNALS:
    // The block changed its height by itself (a card folded or opened).
    void reshaped();

protected:
    MessageBlock(QString key, QWidget *parent);
    virtual void setBlock(const ChatBlock &block, bool liveTail, bool isLast, const Context &context)
        = 0;
    void setSpace(double above, double below);

private:
    QString _key;
    std::optional<ChatBlock> _shown;
    bool _liveTail = false;
    bool _isLast = false;
    bool _streaming = false;
    double _above = 0;
    double _below = 0;
};

} // namespace hv
