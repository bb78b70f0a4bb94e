#pragma once

#include "widgets/controls/glyph.h"
#include "workbench/file_kind.h"

#include <optional>

namespace hv {

// The workbench's painted icons, one factory per glyph. Each draws with thin strokes or solid
// shapes in proportions of its box (a few fixed insets of 1 to 1.4 px keep strokes inside) or
// on a 24 x 24 grid scaled to the box, so a grid stroke of 2 is 1.33 px wide at 16 px.
//
// A glyph without a tint is drawn in the colour of the place that shows it (a chip's or a
// button's state colour; mist in a plain GlyphView). Glyphs whose look names a default colour
// carry it as their tint; those drawn in one colour only take none.
//
// The key of each glyph holds its flags, so a view given an equal glyph again does not repaint.

// A window with a divider near the left (or right) edge; 16 px, grid. Pane fold buttons.
[[nodiscard]] Glyph panelGlyph(bool left, std::optional<Tint> tint = {});
// A paper clip; 24 px, grid. The composer's attach button.
[[nodiscard]] Glyph clipIcon(std::optional<Tint> tint = {});
// A plus, 11 px in bar buttons.
[[nodiscard]] Glyph plusIcon(double size = 11, std::optional<Tint> tint = {});
// A right-pointing solid triangle (9 or 10 px). Run controls.
[[nodiscard]] Glyph playGlyph(double size, std::optional<Tint> tint = {});
// A solid rounded square (8, 9 or 12 px), onAccent unless told. Stop controls.
[[nodiscard]] Glyph stopIcon(double size, Tint tint = Tint::of(Tint::Role::onAccent));
// The solid caret of a folder row, pointing down when open; 8 px.
[[nodiscard]] Glyph treeCaret(bool open, std::optional<Tint> tint = {});
// A folder with a tab on the upper left, solid or outlined (13, 14 or 16 px); the folder colour
// unless told.
[[nodiscard]] Glyph folderGlyph(double size, bool filled, Tint tint = Tint::of(Tint::Role::folder));
// A page with a folded corner and an inner mark by kind (13 px in tabs and cards, 15 in the
// tree).
[[nodiscard]] Glyph fileGlyph(double size, FileKind kind, std::optional<Tint> tint = {});
// An outlined folder with a small plus near its right edge; 14 px, always mist.
[[nodiscard]] Glyph folderPlusGlyph();
// A speech bubble; 15 px. The dialog's head and mode.
[[nodiscard]] Glyph dialogGlyph(std::optional<Tint> tint = {});
// Angle brackets; 15 px. The editor's head and mode.
[[nodiscard]] Glyph editorGlyph(std::optional<Tint> tint = {});
// Three rising bars; 15 px. The training head and mode.
[[nodiscard]] Glyph trainGlyph(std::optional<Tint> tint = {});
// A cog of eight teeth with a hole (16 or 18 px), mist unless told.
[[nodiscard]] Glyph gearGlyph(double size, Tint tint = Tint::of(Tint::Role::mist));
// A sun with eight rays; 16 px, grid.
[[nodiscard]] Glyph sunGlyph(std::optional<Tint> tint = {});
// A crescent; 16 px, grid.
[[nodiscard]] Glyph moonGlyph(std::optional<Tint> tint = {});
// A counter-clockwise circular arrow; 14 px, grid. Resending a message.
[[nodiscard]] Glyph redoGlyph(std::optional<Tint> tint = {});
// A paper plane in onAccent with its fold in copper; 16 px. The send button.
[[nodiscard]] Glyph planeGlyph();
// A bin with a lid and a handle; 13 px.
[[nodiscard]] Glyph trashGlyph(std::optional<Tint> tint = {});
// A tick (10 or 12 px); with `twin` a second one beside it in a box 1.35 times as wide.
[[nodiscard]] Glyph checkGlyph(double size, bool twin, std::optional<Tint> tint = {});
// A solid five-pointed star; 12 px.
[[nodiscard]] Glyph starGlyph(std::optional<Tint> tint = {});
// A question mark in a ring; 16 px, always mist.
[[nodiscard]] Glyph questionGlyph();
// An open box with an arrow leaving it to the upper right; 12 px.
[[nodiscard]] Glyph externalLinkGlyph(std::optional<Tint> tint = {});
// Three joined nodes; 14 px, always mist, each node hiding the line ends under an ink disc.
[[nodiscard]] Glyph nodesGlyph();
// A head and shoulders in a fixed dark brown; 13 px. The user's avatar.
[[nodiscard]] Glyph personGlyph();
// Three dots in a row; 14 px.
[[nodiscard]] Glyph dotsGlyph(std::optional<Tint> tint = {});
// A tray with an arrow rising out of it; 14 px.
[[nodiscard]] Glyph shareGlyph(std::optional<Tint> tint = {});
// A tick in a ring; 13 px.
[[nodiscard]] Glyph circleCheckGlyph(std::optional<Tint> tint = {});

} // namespace hv
