#pragma once

#include "training/train_studio.h"
#include "widgets/controls/pressable.h"

#include <QWidget>

#include <functional>

class QTextEdit;

namespace hv {

class BoxField;
class ElidedLabel;
class ExampleList;
class FieldShell;
class FillButton;
class Hairline;
class Store;

// One reference example: its number, the request over the answer (two lines each at most)
// and the chip that removes it.
class ExampleTile final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int padding = 10;
    static constexpr int numberWidth = 26;
    static constexpr int chipSide = 24;
    static constexpr double radius = 12;
    static constexpr double smallSize = 12;
    static constexpr int maxLines = 2;

    explicit ExampleTile(QWidget *parent = nullptr);

    void setExample(qsizetype index, const TrainExample &example);
    void setOnRemove(std::function<void()> onRemove);
    void setRemoveEnabled(bool enabled);
    [[nodiscard]] Pressable &removeChip() const { return *_remove; }
    [[nodiscard]] qsizetype index() const { return _index; }

    // The height of a tile `width` wide showing `user` over `assistant`: the wrapped lines
    // (two of each at most) or the chip, whichever is taller, inside the padding.
    [[nodiscard]] static int heightFor(int width, const QString &user, const QString &assistant);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] static double _textWidth(int width);

    qsizetype _index = 0;
    QString _user;
    QString _assistant;
    Pressable *_remove;
};

// The training pane's studio column: the examples, the hand-typed pair and the journal.
class StudioPane final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int inset = 16;
    static constexpr int tileGap = 8;
    static constexpr int fieldGap = 8;
    static constexpr int linkGap = 12;
    static constexpr int journalMaxHeight = 140;
    static constexpr double smallSize = 12;
    static constexpr double journalSize = 12;
    static constexpr double journalLineHeight = 1.45;

    explicit StudioPane(Store &store, QWidget *parent = nullptr);

    void sync();

    [[nodiscard]] BoxField &cueField() const { return *_cue; }
    [[nodiscard]] BoxField &systemField() const { return *_system; }
    [[nodiscard]] BoxField &answerField() const { return *_answer; }
    [[nodiscard]] FillButton &addButton() const { return *_add; }
    [[nodiscard]] Pressable &fromDialogLink() const { return *_fromDialog; }
    // The tiles of the examples in view, top to bottom; rows out of view have none.
    [[nodiscard]] QList<ExampleTile *> tiles() const;
    [[nodiscard]] ExampleList &exampleList() const { return *_list; }
    [[nodiscard]] QWidget &journal() const;
    [[nodiscard]] bool journalShown() const;
    [[nodiscard]] QString journalText() const;

private:
    Store &_store;
    ElidedLabel *_count;
    ExampleList *_list;
    BoxField *_cue;
    BoxField *_system;
    BoxField *_answer;
    FillButton *_add;
    Pressable *_fromDialog;
    QWidget *_journalSection;
    FieldShell *_journalBox;
    QTextEdit *_journalText;
    // The log as the journal shows it, so that a longer one only appends its new lines.
    QString _journalShown;
};

} // namespace hv
