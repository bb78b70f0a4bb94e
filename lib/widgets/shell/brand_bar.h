#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace hv {

class ElidedLabel;
class FillButton;
class HalvetorMark;
class HalvetorWordmark;
class IconChip;
class QuietModes;
class Store;

// The 52 px bar across the top of the window, 16 px in on the left and 12 px on the right: the
// brand mark (18 px), 8 px, the brand word, 28 px, the centre mode tabs; on the right, while the
// editor is shown and the settings are closed, the run button (with an open project), the
// unsaved count and "Сохранить"; then the settings, help and theme chips. It reads the store in
// sync(), which the shell calls from its refresh.
class BrandBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 52;
    // The strip macOS keeps for the window buttons is not needed under a title bar of its own:
    // the mark lines up with the side panes' glyphs instead.
    static constexpr int leftInset = 16;
    static constexpr int rightInset = 12;
    static constexpr int markSide = 18;
    static constexpr int markGap = 8;
    static constexpr int wordGap = 28;
    static constexpr int runGap = 8;
    static constexpr int dirtyGap = 10;
    static constexpr int saveGap = 8;

    BrandBar(Store &store, std::function<void()> showHelp, QWidget *parent = nullptr);

    // Takes the run button (null: none); it shows only in editor mode with an open project.
    void setRunButton(QWidget *button);
    void sync();

    [[nodiscard]] QuietModes &modes() const { return *_modes; }
    [[nodiscard]] FillButton &saveButton() const { return *_save; }
    [[nodiscard]] ElidedLabel &dirtyCount() const { return *_dirty; }
    [[nodiscard]] IconChip &settingsChip() const { return *_settings; }
    [[nodiscard]] IconChip &helpChip() const { return *_help; }
    [[nodiscard]] IconChip &themeChip() const { return *_theme; }
    [[nodiscard]] QWidget *runButton() const { return _run; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    Store &_store;
    HalvetorMark *_mark;
    HalvetorWordmark *_word;
    QuietModes *_modes;
    QPointer<QWidget> _run;
    ElidedLabel *_dirty;
    FillButton *_save;
    IconChip *_settings;
    IconChip *_help;
    IconChip *_theme;
};

} // namespace hv
