#pragma once

// Stand-ins for the painted glyphs and the assistant's avatar that the dialog uses, until the
// shared ones land in widgets/controls: each has the signature of the shared factory it stands
// for (fileGlyph, checkGlyph, redoGlyph, personGlyph, ModelAvatar), so swapping means dropping
// the "StandIn" suffix and this file.

#include "widgets/controls/glyph.h"
#include "workbench/file_kind.h"

#include <QWidget>

#include <optional>

namespace hv {

// A page with its upper-right corner folded and an inner mark by kind; 13 px in file cards.
[[nodiscard]] Glyph fileGlyphStandIn(double size, FileKind kind, std::optional<Tint> tint = {});
// A tick (10 px in the message view); with `twin` a second one beside it in a box 1.35 times as
// wide.
[[nodiscard]] Glyph checkGlyphStandIn(double size, bool twin, std::optional<Tint> tint = {});
// A counter-clockwise circular arrow; 14 px. Resending a message.
[[nodiscard]] Glyph redoGlyphStandIn(std::optional<Tint> tint = {});
// A head and shoulders in a fixed dark brown; 13 px. The user's avatar.
[[nodiscard]] Glyph personGlyphStandIn();

// The assistant's avatar: a 28 px circle on panel with a 1 px border, copper while live and
// lineStrong otherwise, and a small two-figure mark in its middle.
class ModelAvatarStandIn final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int diameter = 28;
    static constexpr double markSide = 16;

    explicit ModelAvatarStandIn(bool live = false, QWidget *parent = nullptr);

    void setLive(bool live);
    [[nodiscard]] bool live() const { return _live; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _live;
};

} // namespace hv
