#pragma once

#include "widgets/store_view.h"

#include <QString>

#include <optional>

namespace hv {

class FillButton;
class Hairline;
class Pressable;
class SetupPane;
class StageHead;
class StudioPane;
class WrappedText;

// The training stage: the head with the run controls, the studio's one-line outcome, and the
// body with the setup column and the studio column, side by side or stacked by width.
class TrainPane final : public StoreView
{
    Q_OBJECT
public:
    static constexpr double statusSize = 12;
    static constexpr double statusLineHeight = 1.4;
    static constexpr int statusInsetX = 16;
    static constexpr int statusInsetY = 8;
    static constexpr int runGap = 12;

    explicit TrainPane(Store &store, QWidget *parent = nullptr);

    // "Обучить" when idle; while busy "Скачиваю" during the base download, else "Обучение".
    [[nodiscard]] static QString trainButtonLabel(bool busy, const std::optional<QString> &status);

    [[nodiscard]] SetupPane &setup() const { return *_setup; }
    [[nodiscard]] StudioPane &studio() const { return *_studio; }
    [[nodiscard]] FillButton &trainButton() const { return *_train; }
    [[nodiscard]] Pressable &stopLink() const { return *_stop; }
    [[nodiscard]] bool sideBySide() const;
    // The outcome line as shown, or nothing when it is hidden.
    [[nodiscard]] std::optional<QString> shownOutcome() const;

protected:
    void refresh() override;

private:
    class Body;

    StageHead *_head;
    Pressable *_stop;
    FillButton *_train;
    QWidget *_outcome;
    WrappedText *_outcomeText;
    Body *_body;
    SetupPane *_setup;
    StudioPane *_studio;
};

} // namespace hv
