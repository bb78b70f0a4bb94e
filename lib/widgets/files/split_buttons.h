#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "widgets/store_view.h"

#include <QString>

#include <array>

class QPainter;

namespace hv {

enum class SplitKind { right, down, merge, rotate };

// The 12 x 12 mark of a split chip, drawn in `color` centred in `box`: a frame with, for
// `right`, its right half filled and a line down the middle; for `down`, its lower half and a
// line across; for `merge`, a filled inner square; for `rotate`, a cross.
void paintSplitMark(QPainter &painter, const QRectF &box, SplitKind kind, const QColor &color);

// One chip of the editor's head: a 22 x 22 square with a 1 px line, filled press while pressed
// and hover under the pointer, its mark copper under the pointer and mute otherwise.
class SplitChip final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int side = 22;
    static constexpr double markSide = 12;

    SplitChip(SplitKind kind,
              const QString &tip,
              std::function<void()> onTap,
              QWidget *parent = nullptr);

    [[nodiscard]] SplitKind kind() const { return _kind; }
    [[nodiscard]] QColor markColor() const;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int _look() const;

    SplitKind _kind;
    StateFade _fill;
    StateFade _mark;
};

// The split chips of the editor's head, each after 4 px: "Разделить справа" and "Разделить
// снизу" always, "Собрать окна" and "Повернуть разделение" only while the layout is split.
class SplitButtons final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int chipGap = 4;

    explicit SplitButtons(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] SplitChip &chip(SplitKind kind) const
    {
        return *_chips.at(static_cast<std::size_t>(kind));
    }

protected:
    void refresh() override;

private:
    std::array<SplitChip *, 4> _chips{};
};

} // namespace hv
