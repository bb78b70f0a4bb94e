#pragma once

#include "training/train_studio.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace hv {

class ExampleTile;
class WrappedText;

// Where the rows of a column of tiles stand: the first `lead` below the top, each `gap` below
// the one before, `trail` under the last.
struct ExampleRows
{
    QList<int> tops;
    int height = 0; // the whole column, margins included

    [[nodiscard]] static ExampleRows of(const QList<int> &heights, int lead, int gap, int trail);
    // The first row and one past the last that meet the band [top, top + extent) of a column
    // whose rows have `heights`; empty when none does.
    [[nodiscard]] std::pair<qsizetype, qsizetype> meeting(const QList<int> &heights,
                                                          int top,
                                                          int extent) const;
};

// The studio's list of reference examples. It scrolls over every example but builds tiles only
// for the rows in view: the others are measured (their height is all the scroll range needs)
// and get a tile when they scroll in. A tile stands for one example (its id, and which copy of
// that id it is) and is kept across refreshes while its row is in view; a refresh that changes
// no example changes no tile, so nothing is repainted for it.
class ExampleList final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Above the first tile; the sides, the gaps and the bottom are the studio's.
    static constexpr int lead = 4;
    // One wheel or arrow step.
    static constexpr int step = 20;

    explicit ExampleList(QWidget *parent = nullptr);

    // The examples in list order; the chips remove while `removeEnabled`. The tiles follow once
    // the event loop is back.
    void setExamples(const QList<TrainExample> &examples, bool removeEnabled);
    // Called with the tile's index when its remove chip is clicked.
    void setOnRemove(std::function<void(qsizetype)> onRemove);

    // The tiles built for the rows in view, top to bottom.
    [[nodiscard]] QList<ExampleTile *> tiles() const { return _shown; }
    [[nodiscard]] qsizetype rowCount() const { return _rows.size(); }
    // The top of a row in the whole column (not scrolled).
    [[nodiscard]] int rowTop(qsizetype index) const;
    [[nodiscard]] int columnHeight() const { return _column.height; }
    // Scrolls just far enough to show the whole row (or its top, when taller than the view).
    void scrollToRow(qsizetype index);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row
    {
        QString key;
        TrainExample example;
        int height = 0;
    };

    [[nodiscard]] int _tileWidth() const;
    // The heights of the rows not measured at the current width, then the scroll range.
    void _measure();
    void _updateRange();
    // Builds, updates and places the tiles of the rows in view; hides the rest.
    void _place();
    [[nodiscard]] ExampleTile *_makeTile();

    QList<Row> _rows;
    QList<int> _heights;
    ExampleRows _column;
    int _measuredWidth = -1;
    bool _rowsChanged = true;
    bool _relayoutPending = false;
    bool _removeEnabled = true;
    std::function<void(qsizetype)> _onRemove;
    QHash<QString, ExampleTile *> _tileByKey;
    QList<ExampleTile *> _shown;
    QList<ExampleTile *> _spare;
    WrappedText *_empty;
};

} // namespace hv
