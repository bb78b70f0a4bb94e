#pragma once

#include "widgets/settings/choice_card.h"

#include <QRgb>

#include <array>

namespace hv {

// A theme card: a 44 px preview in the theme's background with a square and a bar in two more
// of its colours, the title and the subtitle below it; the same pressable card.
class ThemeCard final : public ChoiceCard
{
    Q_OBJECT
public:
    static constexpr int inset = 12;
    static constexpr int previewHeight = 44;
    static constexpr double previewRadius = 8;
    static constexpr int previewInset = 10;
    static constexpr int square = 18;
    static constexpr int barGap = 6;
    static constexpr QSize bar{28, 8};
    static constexpr int titleGap = 10;

    ThemeCard(const QString &title,
              const QString &subtitle,
              std::array<QRgb, 3> swatches,
              QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<QRgb, 3> _swatches;
};

} // namespace hv
