#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "workbench/palette.h"

#include <QString>

namespace hv {

// A full-width row with one line of text, an optional note and a chevron; highlighted under the
// pointer, live only while enabled.
class PickerRow : public Pressable
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;
    static constexpr int insetX = 12;
    static constexpr double rowRadius = 10;
    static constexpr double noteSize = 12;

    explicit PickerRow(QWidget *parent = nullptr);

    void setText(const QString &text, bool muted = false);
    // A note before the chevron, in `tint`; empty for none.
    void setNote(const QString &note, Tint tint);
    [[nodiscard]] const QString &text() const { return _text; }
    [[nodiscard]] const QString &note() const { return _note; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    bool _muted = false;
    QString _note;
    Tint _noteTint;
    StateFade _fade;
};

} // namespace hv
