#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

#include <QString>

namespace hv {

struct TextStyle;

// A mode card of the settings: a dot (filled copper when selected), the title and below it the
// subtitle, on a pressable card whose fill follows press, selection and hover over 120 ms. A tap
// runs its action, also when it is already selected.
class ChoiceCard : public Pressable
{
    Q_OBJECT
public:
    static constexpr int inset = 14;
    static constexpr double radius = 12;
    static constexpr double dot = 10;
    static constexpr double ring = 1.4;
    static constexpr int dotGap = 12;
    static constexpr int subtitleGap = 4;

    ChoiceCard(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool selected() const { return _selected; }
    [[nodiscard]] const QString &title() const { return _title; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    // The card's fill and border of the moment.
    void paintCard(QPainter &painter) const;
    // The style of a card's subtitle.
    [[nodiscard]] static TextStyle subtitleStyle();

    QString _title;
    QString _subtitle;

private:
    bool _selected = false;
    StateFade _fade;
};

} // namespace hv
