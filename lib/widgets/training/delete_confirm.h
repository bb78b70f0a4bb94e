#pragma once

#include "widgets/training/train_sheet.h"

#include <functional>

namespace hv {

class FillButton;
class Pressable;

// "Отмена" at the left, the filled "Удалить" at the right; Escape or a click beside it refuses.
class DeleteConfirm final : public TrainSheet
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;
    static constexpr double textLineHeight = TrainSheet::textLineHeight;

    DeleteConfirm(Store &store,
                  QWidget *over,
                  const QString &title,
                  const QString &text,
                  std::function<void(bool confirmed)> done);

    [[nodiscard]] Pressable &cancelButton() const { return *_cancel; }
    [[nodiscard]] FillButton &deleteButton() const { return *_confirm; }

protected:
    void dismissed() override;

private:
    void _end(bool confirmed);

    std::function<void(bool)> _done;
    Pressable *_cancel;
    FillButton *_confirm;
};

} // namespace hv
