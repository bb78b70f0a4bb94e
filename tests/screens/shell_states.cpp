// The window shell in its states, the help, the brand mark through its cycle and the sheet of
// every painted glyph at device pixel ratio 2.

#include "core/detached.h"
#include "screen_states.h"
#include "state/store.h"
#include "support/test_support.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/halvetor_mark.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/model_avatar.h"
#include "widgets/controls/shell_commands.h"
#include "widgets/files/monaco_host.h"
#include "widgets/shell/app_shell.h"
#include "widgets/shell/brand_bar.h"
#include "widgets/shell/help_dialog.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

using test::runTask;

// Six registered states picture the shell, the help, the mark, the glyphs, the folder dialog and
// the notices. Small helpers turn the store's toggles into plain "make it so" calls, so a state
// can begin whatever the one before left behind. Pictures of the program come from the real
// window, while the mark and glyph sheets are widgets made here, painted by hand and handed to
// shoot(). The states go back to the dark tone before they end.
AppShell *_shell(Scene &scene)
{
    return scene.window().findChild<AppShell *>();
}

void _tone(Store &store, bool light)
{
    if (store.isLight() != light) {
        store.setLightTheme(light);
    }
}

void _panes(Store &store, bool projects, bool models)
{
    // The store offers only a toggle, so the current value is compared first: asking for an open
    // pane that is already open does nothing, where a bare toggle would close it.
    if (store.projectsOpen() != projects) {
        store.toggleProjects();
    }
    if (store.modelsOpen() != models) {
        store.toggleModels();
    }
}

void _shellStates(Scene &scene)
{
    Store &store = scene.store();
    // Tone and panes are set outright, since nothing resets them between states.
    _tone(store, false);
    _panes(store, true, true);
    store.showDialog();
    scene.settle();
    scene.shoot(u"shell-open"_s);

    _panes(store, false, false);
    scene.settle();
    scene.shoot(u"shell-folded"_s);
    // The models column caught half-way through folding, the projects column open.
    _panes(store, true, true);
    scene.settle();
    _panes(store, true, false);
    // Five clock steps, 100 ms in all. The clock stands still outside settle(), so the fold stays
    // caught at this point while the picture is taken; the settle after it lets the fold finish.
    scene.settle(90);
    scene.shoot(u"shell-folding-models"_s);
    scene.settle();

    _panes(store, true, true);
    store.showEditor();
    store.openFile(u"index.html"_s);
    // Kept so that the edit can be taken back below; it is empty when no document is active.
    const QString before = store.activeDocument() ? store.activeDocument()->text : QString();
    // The edit leaves the document unsaved for the picture; main sets an autosave delay of an
    // hour, so it is not written meanwhile.
    store.updateDocumentText(before + u"\n<!-- правка -->\n"_s, u"index.html"_s);
    scene.editorsReady();
    scene.shoot(u"shell-mode-editor"_s);
    // The window at its smallest, both panes open: the bar's two ends must not meet.
    QWidget &window = scene.window();
    // Remembered because later states share this window and expect its opening size.
    const QSize opening = window.size();
    window.resize(window.minimumSize());
    // The resize lays the editor out anew, so it has to paint again before the picture.
    scene.editorsReady();
    scene.shoot(u"shell-minimum-editor"_s);
    window.resize(opening);
    scene.settle(200);
    store.updateDocumentText(before, u"index.html"_s);

    store.showTrain();
    scene.settle();
    scene.shoot(u"shell-mode-train"_s);
    store.showSettings();
    scene.settle();
    scene.shoot(u"shell-settings"_s);
    store.showDialog();
    scene.settle();
    scene.shoot(u"shell-mode-dialog"_s);

    _tone(store, true);
    scene.settle();
    scene.shoot(u"shell-open-light"_s);
    _panes(store, false, false);
    scene.settle();
    scene.shoot(u"shell-folded-light"_s);
    _panes(store, true, true);
    _tone(store, false);
    scene.settle();
}

void _helpState(Scene &scene)
{
    AppShell *shell = _shell(scene);
    // Without a shell there is no chip to click, so the state ends before it changes the tone.
    if (!shell) {
        return;
    }
    for (const bool light : {false, true}) {
        _tone(scene.store(), light);
        scene.settle();
        IconChip &chip = shell->brandBar().helpChip();
        QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
        scene.settle(100);
        scene.shoot(light ? u"shell-help-light"_s : u"shell-help"_s);
        // Asked for after the click, as the dialog may not exist before. Escape closes it, so that
        // the click of the light pass opens it afresh.
        if (HelpDialog *help = shell->helpDialog()) {
            QTest::keyClick(help, Qt::Key_Escape);
        }
        // The click was made up, so no real pointer leaves the chip: say it, or its hover
        // stays in every later picture.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&chip, &leave);
        scene.settle(100);
    }
    _tone(scene.store(), false);
    scene.settle();
}

// The mark through its cycle, large and at its sizes of use, with the word and the avatar.
class MarkFrames final : public QWidget
{
public:
    // Points in the mark's cycle in seconds, as the captions say. Each gets a cell of its own, and
    // the widget's width follows from their number: 8 × 132 = 1056 pixels.
    static constexpr double frames[] = {0.45, 1.0, 1.4, 1.7, 2.1, 2.45, 2.7, 3.1};
    static constexpr int cell = 132;
    static constexpr double side = 96;

    MarkFrames()
    {
        setFixedSize(cell * static_cast<int>(std::size(frames)), cell + 70);
        auto *row = new QHBoxLayout(this);
        // The top margin of 152 keeps the row of live widgets under the painted frames. Of the
        // height of 202, 34 pixels are left for the row after the bottom margin.
        row->setContentsMargins(16, cell + 20, 16, 16);
        row->setSpacing(16);
        row->addWidget(new HalvetorMark(18));
        row->addWidget(new HalvetorWordmark);
        row->addWidget(new HalvetorMark(22));
        row->addWidget(new ModelAvatar(false));
        auto *live = new ModelAvatar(true);
        row->addWidget(live);
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Palette::panel());
        for (size_t i = 0; i < std::size(frames); ++i) {
            // Cells are 132 wide with 8 free on each side: frame 2 has its box at x = 272, 116
            // wide. The box ends at y = 124 and the caption runs from 126 to 140, above the widget
            // row at 152.
            const QRectF box(static_cast<double>(i) * cell + 8, 8, cell - 16, cell - 16);
            painter.fillRect(box, Palette::ink());
            HalvetorMark::paint(painter, box, side, frames[i], Palette::ivory(), Palette::copper());
            Type::meta().drawLine(painter,
                                  QRectF(box.left(), box.bottom() + 2, box.width(), 14),
                                  QString::number(frames[i], 'f', 2) + u" с"_s,
                                  Qt::AlignHCenter);
        }
    }
};

void _markStates(Scene &scene)
{
    for (const bool light : {false, true}) {
        _tone(scene.store(), light);
        scene.settle();
        // Made anew for each tone and destroyed at the end of the pass, so the live avatar starts
        // its cycle again.
        MarkFrames sheet;
        sheet.show();
        // Far enough into the live avatar's cycle for its cubes to have landed.
        scene.settle(1400);
        scene.shoot(light ? u"brand-mark-cycle-light"_s : u"brand-mark-cycle"_s, &sheet);
    }
    _tone(scene.store(), false);
    scene.settle();
    // Three frames of one mark on its own: in flight, plain, falling.
    const std::pair<double, QString> single[] = {{0.6, u"brand-mark-flight"_s},
                                                 {2.0, u"brand-mark-plain"_s},
                                                 {2.8, u"brand-mark-fall"_s}};
    // shoot() takes only widgets, so each frame is painted into an image that becomes the
    // background of a bare widget of the same size.
    for (const auto &[t, name] : single) {
        QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Palette::ink());
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        HalvetorMark::paint(painter,
                            QRectF(16, 16, 128, 128),
                            112,
                            t,
                            Palette::ivory(),
                            Palette::copper());
        // Painting has to end before the image is copied into a brush.
        painter.end();
        QWidget frame;
        // Must equal the image's size: a brush made from an image repeats, so a larger widget
        // would show tiles.
        frame.setFixedSize(160, 160);
        frame.setAutoFillBackground(true);
        QPalette colours = frame.palette();
        colours.setBrush(QPalette::Window, QBrush(image));
        frame.setPalette(colours);
        frame.show();
        scene.settle(20);
        scene.shoot(name, &frame);
    }
    QWidget icons;
    // The seven icon widths add up to 568, and eight gaps of 10 make it 648. The height is the
    // largest icon, 256, with 8 above and below. A size added to iconSizes must be added here too,
    // or the last icon is cut off.
    icons.setFixedSize(16 + 24 + 32 + 48 + 64 + 128 + 256 + 8 * 10, 272);
    icons.show();
    QImage sheet(icons.size(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xE8, 0xE8, 0xE8));
    QPainter painter(&sheet);
    int x = 8;
    for (const int pixels : HalvetorMark::iconSizes) {
        painter.drawImage(x, 8, HalvetorMark::iconImage(pixels));
        // Moves past the icon just drawn plus a gap of 10: after one of 16 pixels at x = 8 the
        // next starts at 34.
        x += pixels + 10;
    }
    painter.end();
    QPalette colours = icons.palette();
    colours.setBrush(QPalette::Window, QBrush(sheet));
    icons.setPalette(colours);
    icons.setAutoFillBackground(true);
    scene.settle(20);
    scene.shoot(u"brand-icons"_s, &icons);
}

// A caption with its glyph. Inside this unnamed namespace the name hides the Entry of
// screen_states.h, which holds a registered state.
struct Entry
{
    QString name;
    Glyph glyph;
};

// The order here is the order on the sheet, row by row. The list is built again on each call, once
// for the sheet's size and once per paint, so an added glyph makes the sheet grow by itself.
QList<Entry> _glyphs()
{
    return {
        {u"PanelGlyph left"_s, panelGlyph(true)},
        {u"PanelGlyph right"_s, panelGlyph(false)},
        {u"ClipIcon"_s, clipIcon()},
        {u"PlusIcon 11"_s, plusIcon(11)},
        {u"PlayGlyph 10"_s, playGlyph(10)},
        {u"StopIcon 12"_s, stopIcon(12, Tint::of(Tint::Role::danger))},
        {u"TreeCaret"_s, treeCaret(false)},
        {u"TreeCaret open"_s, treeCaret(true)},
        {u"FolderGlyph 16"_s, folderGlyph(16, true)},
        {u"FolderGlyph outline"_s, folderGlyph(16, false, Tint::of(Tint::Role::mist))},
        {u"FileGlyph file"_s, fileGlyph(15, FileKind::file)},
        {u"FileGlyph code"_s, fileGlyph(13, FileKind::code)},
        {u"FileGlyph image"_s, fileGlyph(13, FileKind::image)},
        {u"FileGlyph config"_s, fileGlyph(13, FileKind::config)},
        {u"FolderPlusGlyph"_s, folderPlusGlyph()},
        {u"DialogGlyph"_s, dialogGlyph()},
        {u"EditorGlyph"_s, editorGlyph()},
        {u"TrainGlyph"_s, trainGlyph()},
        {u"GearGlyph 16"_s, gearGlyph(16)},
        {u"GearGlyph 18"_s, gearGlyph(18)},
        {u"SunGlyph"_s, sunGlyph()},
        {u"MoonGlyph"_s, moonGlyph()},
        {u"RedoGlyph"_s, redoGlyph()},
        {u"PlaneGlyph"_s, planeGlyph()},
        {u"TrashGlyph"_s, trashGlyph()},
        {u"CheckGlyph 12"_s, checkGlyph(12, false)},
        {u"CheckGlyph twin"_s, checkGlyph(10, true)},
        {u"StarGlyph"_s, starGlyph(Tint::of(Tint::Role::copper))},
        {u"QuestionGlyph"_s, questionGlyph()},
        {u"ExternalLinkGlyph"_s, externalLinkGlyph()},
        {u"NodesGlyph"_s, nodesGlyph()},
        {u"PersonGlyph"_s, personGlyph()},
        {u"DotsGlyph"_s, dotsGlyph()},
        {u"ShareGlyph"_s, shareGlyph()},
        {u"CircleCheckGlyph"_s, circleCheckGlyph(Tint::of(Tint::Role::sage))},
    };
}

// The sheet is painted at ratio 2 into an image and shown pixel for pixel, so the picture holds
// what a screen of ratio 2 shows.
class GlyphSheet final : public QWidget
{
public:
    static constexpr int columns = 7;
    static constexpr int cellWidth = 128;
    static constexpr int cellHeight = 64;

    GlyphSheet()
    {
        // Division rounded up: 35 glyphs give (35 + 6) / 7 = 5 rows, and a 36th would start a
        // sixth.
        const int rows = static_cast<int>((_glyphs().size() + columns - 1) / columns);
        // In logical units, 896 by 336 for five rows, with 16 spare for the space above and below.
        // The widget is twice that each way, one pixel for each pixel of the image.
        _logical = QSize(columns * cellWidth, rows * cellHeight + 16);
        setFixedSize(_logical * 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage sheet(_logical * 2, QImage::Format_ARGB32_Premultiplied);
        // From here the painter takes logical coordinates and doubles them, so the code below can
        // use the sizes a glyph has on the screen.
        sheet.setDevicePixelRatio(2);
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(QPoint(), _logical), Palette::panel());
        const QList<Entry> glyphs = _glyphs();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // Index 8 falls in column 1, row 1, so its cell starts at (128, 72) and the glyph's 30
            // by 30 spot at (177, 78).
            const int col = static_cast<int>(i % columns);
            const int row = static_cast<int>(i / columns);
            const QRectF cell(col * cellWidth, row * cellHeight + 8, cellWidth, cellHeight);
            const Glyph &glyph = glyphs[i].glyph;
            // Person and plane glyphs sit on their own backgrounds where they are used.
            const QRectF spot(cell.center().x() - 15, cell.top() + 6, 30, 30);
            // Told apart by the glyph's key, not by the caption in the list, so a caption can
            // change freely.
            if (glyph.key == u"person"_s) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Palette::mist());
                painter.drawEllipse(spot);
            } else if (glyph.key == u"plane"_s) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Palette::copper());
                painter.drawRoundedRect(spot, 8, 8);
            }
            glyph.draw(painter, spot, Palette::mist());
            Type::meta().drawLine(painter,
                                  QRectF(cell.left() + 4, cell.top() + 40, cell.width() - 8, 16),
                                  glyphs[i].name,
                                  Qt::AlignHCenter);
        }
        painter.end();
        // Without this, drawImage would honour the ratio of 2 and shrink the sheet into a quarter
        // of the widget.
        sheet.setDevicePixelRatio(1);
        QPainter out(this);
        out.drawImage(0, 0, sheet);
    }

private:
    QSize _logical;
};

void _glyphStates(Scene &scene)
{
    for (const bool light : {false, true}) {
        _tone(scene.store(), light);
        scene.settle();
        GlyphSheet sheet;
        sheet.show();
        // One clock step is enough, as nothing on the sheet moves.
        scene.settle(20);
        scene.shoot(light ? u"glyph-sheet-2x-light"_s : u"glyph-sheet-2x"_s, &sheet);
    }
    _tone(scene.store(), false);
    scene.settle();
}

// Qt's own folder dialog (no desktop portal under Xvfb) in each tone, from the shell's command.
void _folderDialogStates(Scene &scene)
{
    Store &store = scene.store();
    for (const bool light : {false, true}) {
        _tone(store, light);
        scene.settle();
        // Returns with the dialog still open, so the lines below can find it among the window's
        // children.
        ShellCommands::pickProject(store);
        scene.settle(200);
        auto *dialog = scene.window().findChild<QFileDialog *>();
        if (!dialog) {
            std::fputs("screens: the folder dialog did not open\n", stderr);
            continue;
        }
        // A fixed size keeps the pictures of the two tones comparable.
        dialog->resize(760, 480);
        scene.settle(200);
        scene.shoot(light ? u"shell-folder-dialog-light"_s : u"shell-folder-dialog"_s, dialog);
        // Closes the dialog without a choice, so the open project stays as it is and the next pass
        // finds no old dialog.
        dialog->reject();
        scene.settle(100);
    }
    _tone(store, false);
    scene.settle();
}

// A failure of the editor's own actions on the notice line under the editor, then under the
// training stage.
void _noticeStates(Scene &scene)
{
    Store &store = scene.store();
    _tone(store, false);
    _panes(store, true, true);
    store.showEditor();
    store.openFile(u"index.html"_s);
    scene.settle();
    // The backslash in the name is there to make the creation fail. The task runs detached, so the
    // failure ends up on the notice line and does not stop this function.
    runDetached(store.createBlankFile(u"css\\новый.css"_s), u"New file:"_s);
    scene.editorsReady();
    scene.shoot(u"shell-notice-editor"_s);
    _tone(store, true);
    scene.settle();
    scene.shoot(u"shell-notice-editor-light"_s);
    _tone(store, false);
    // The notice raised above is meant to outlast the change of tone and of stage: nothing raises
    // it again before the next picture.
    store.showTrain();
    scene.settle();
    scene.shoot(u"shell-notice-train"_s);

    // An open file with unsaved edits changed on the disk meanwhile.
    store.showEditor();
    store.openFile(u"index.html"_s);
    const QString before = store.activeDocument() ? store.activeDocument()->text : QString();
    // The unsaved edit has to be in place before the refresh below; without it the changed file
    // would simply be read again.
    store.updateDocumentText(before + u"\n<!-- моя правка -->\n"_s, u"index.html"_s);
    QFile outside(QDir(scene.projectRoot()).filePath(u"index.html"_s));
    if (outside.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Built from the same starting text with a different last line, so the disk and the
        // document truly disagree.
        outside.write(before.toUtf8() + "\n<!-- правка снаружи -->\n");
        outside.close();
    }
    // Run to its end here, so that the store has seen the conflict before the picture is taken.
    runTask(store.refreshFromDisk());
    scene.editorsReady();
    scene.shoot(u"shell-notice-disk-conflict"_s);
    // The editor's page came back after its renderer ended.
    store.showNotice(MonacoHost::rendererEndedNotice());
    scene.settle();
    scene.shoot(u"shell-notice-editor-restarted"_s);
    // The unsaved edit and the changed file are left as they are; _resetProject in main clears
    // both before the next state.
    store.openFile(u"index.html"_s);
    store.showDialog();
    scene.settle();
}

// The numbers, not the lines, set the order: these six run as 200, 210, 220, 230, 240 and 250, so
// the help comes second although it is declared fourth. The constructor does all the work by
// adding the state to the shared list.
const Registration shell(200, u"shell"_s, &_shellStates);
const Registration folderDialog(240, u"shell-folder-dialog"_s, &_folderDialogStates);
const Registration notice(250, u"shell-notice"_s, &_noticeStates);
const Registration help(210, u"shell-help"_s, &_helpState);
const Registration mark(220, u"brand-mark"_s, &_markStates);
const Registration glyphs(230, u"glyph-sheet"_s, &_glyphStates);

} // namespace
} // namespace hv::screens
