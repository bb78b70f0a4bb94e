#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace hv {

enum class CenterMode;
class Store;

// One centre mode tab: as wide as its label and as high as the brand bar; the label at 13.5 px,
// weight 600 in copper when current, else weight 400 in mute (mist while hovered); under it a
// 2 px bar across the tab, copper when current and clear otherwise, changing over 120 ms.
class ModeTab final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int tabHeight = 52;
    static constexpr int barHeight = 2;
    static constexpr double labelSize = 13.5;
    static constexpr std::chrono::milliseconds barFade{120};

    ModeTab(CenterMode mode, const QString &label, QWidget *parent = nullptr);

    void setCurrent(bool current);
    [[nodiscard]] bool current() const { return _current; }
    [[nodiscard]] CenterMode mode() const { return _mode; }
    [[nodiscard]] const QString &label() const { return _label; }
    // The colours of the moment.
    [[nodiscard]] QColor labelColor() const;
    [[nodiscard]] QColor barColor() const;
    [[nodiscard]] QFont labelFont() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int _look() const;

    CenterMode _mode;
    QString _label;
    bool _current = false;
    StateFade _labelFade;
    StateFade _barFade;
};

// The three centre mode tabs in mode order, 28 px after each: "Диалог", "Редактор",
// "Обучение". A tab calls the store's operation for its mode (which also closes the settings).
class QuietModes final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tabGap = 28;

    explicit QuietModes(Store &store, QWidget *parent = nullptr);

    // The tab to mark, or none (while the settings are open).
    void setCurrent(std::optional<CenterMode> mode);
    [[nodiscard]] const QList<ModeTab *> &tabs() const { return _tabs; }
    [[nodiscard]] ModeTab *tab(CenterMode mode) const;

    [[nodiscard]] QSize sizeHint() const override;

private:
    void _place();

    QList<ModeTab *> _tabs;
};

} // namespace hv
