/*
 * Shows a run's transcript under a head with a title and two chips. The constructor builds the
 * widgets once and schedules a refresh; from then on refresh() pulls the title, the chips' glyphs
 * and actions and the output from the store. The text passes through _showText, which appends to
 * the document or rebuilds it, and a change of length queues _toEnd for a later turn of the event
 * loop. _shown and _seenLength carry what was last displayed from one refresh to the next.
 */
#include "widgets/files/run_console.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/tone_follower.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Built anew for each caller, so the colour is the palette's present one. The font, the line
// height and the text colour of the transcript are all taken from here and stay in step.
TextStyle _outputStyle()
{
    return Type::mono()
        .withSize(RunConsole::outputSize)
        .withLineHeight(RunConsole::outputLineHeight)
        .withColor(Palette::mist());
}

// The mark is a text character drawn through a paint function, in whatever colour the function is
// handed.
Glyph _closeMark()
{
    Glyph glyph;
    glyph.key = u"console-close"_s;
    glyph.size = RunConsole::closeSize;
    glyph.tint = Tint::of(Tint::Role::mute);
    glyph.paint = [](QPainter &painter, const QRectF &box, const QColor &color) {
        Type::row()
            .withSize(RunConsole::closeSize)
            .withColor(color)
            .drawLine(painter, box, u"×"_s, Qt::AlignHCenter);
    };
    return glyph;
}

} // namespace

// The transcript: read-only, selectable with the mouse and the keys, copied through its menu.
class RunConsole::OutputView final : public QTextEdit
{
public:
    OutputView()
    {
        setObjectName(u"RunConsoleOutput"_s);
        setReadOnly(true);
        // The document changes only through code, so an undo history would just grow with each
        // appended piece of output.
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        // Together with the transparent base colour set in the constructor, this lets the panel's
        // own fill show behind the text.
        viewport()->setAutoFillBackground(false);
        // Zero, because _showText sets the insets on the root frame, where top and bottom can
        // differ.
        document()->setDocumentMargin(0);
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // popup() returns at once, so the menu has to outlive this handler: it lives on the heap
        // and deletes itself when closed.
        auto *menu = new QMenu(this);
        menu->setObjectName(u"RunConsoleMenu"_s);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *copying = menu->addAction(u"Копировать"_s);
        // Decided once, when the menu opens.
        copying->setEnabled(textCursor().hasSelection());
        connect(copying, &QAction::triggered, this, [this] { copy(); });
        QAction *all = menu->addAction(u"Выделить всё"_s);
        connect(all, &QAction::triggered, this, [this] { selectAll(); });
        menu->popup(event->globalPos());
    }
};

QString RunConsole::emptyText()
{
    return u"Вывод программы появится здесь."_s;
}

// The child widgets start without a parent and get one when their layouts are attached, which also
// hands over their ownership. The tap actions hold a reference to the store, so the store has to
// outlive the console.
RunConsole::RunConsole(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _glyph(new GlyphView)
    , _title(
          new ElidedLabel(QString(),
                          [] { return Type::caption().withSize(12).withColor(Palette::ivory()); }))
    , _run(new IconChip)
    , _close(new IconChip(_closeMark()))
    , _empty(new ElidedLabel(emptyText(), &Type::caption))
    , _output(new OutputView)
{
    setObjectName(u"RunConsole"_s);
    setFixedHeight(panelHeight);
    setAutoFillBackground(false);

    auto *head = new QWidget;
    head->setFixedHeight(headHeight);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(headLeft, 0, headRight, 0);
    row->setSpacing(0);
    row->addWidget(_glyph);
    row->addSpacing(titleGap);
    _title->setObjectName(u"RunConsoleTitle"_s);
    row->addWidget(_title, 1);
    _run->setObjectName(u"RunConsoleRun"_s);
    row->addWidget(_run);
    row->addSpacing(chipGap);
    _close->setObjectName(u"RunConsoleHide"_s);
    _close->setToolTip(u"Скрыть консоль"_s);
    _close->setOnTap([&store] { store.toggleRunPanel(); });
    row->addWidget(_close);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    auto *emptyBox = new QWidget;
    auto *emptyColumn = new QVBoxLayout(emptyBox);
    emptyColumn->setContentsMargins(outputSide, emptyTop, outputSide, 0);
    emptyColumn->addWidget(_empty);
    emptyColumn->addStretch(1);
    // Until here _empty is the label; from now on it is the padded box around it, so hiding it
    // also removes the padding and the stretch.
    _empty = emptyBox;
    _empty->setObjectName(u"RunConsoleEmpty"_s);
    bodyColumn->addWidget(_empty, 1);
    // Both have the same stretch, but refresh() shows exactly one of them, which then fills the
    // body.
    bodyColumn->addWidget(_output, 1);
    // Highlighted text keeps the ordinary text colour, so a selection changes only what lies
    // behind the letters.
    ToneFollower::follow(_output, [output = _output] {
        const QColor text = _outputStyle().color;
        QPalette colours = output->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, text);
        colours.setColor(QPalette::Highlight, Palette::selection());
        colours.setColor(QPalette::HighlightedText, text);
        output->setPalette(colours);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(head);
    column->addWidget(new Hairline(false));
    column->addWidget(body, 1);
    scheduleRefresh();
}

QTextEdit &RunConsole::output() const
{
    return *_output;
}

QString RunConsole::title() const
{
    const Store &state = store();
    // A title held by the store wins whether or not a run is under way; the fallbacks apply only
    // without one.
    if (state.runTitle()) {
        return *state.runTitle();
    }
    return state.running() ? u"Запуск"_s : u"Консоль"_s;
}

void RunConsole::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panelLift());
}

void RunConsole::refresh()
{
    Store &state = store();
    const bool running = state.running();
    _glyph->setGlyph(playGlyph(headGlyph, Tint::of(running ? Tint::Role::sage : Tint::Role::mute)));
    _title->setText(title());
    // Glyph, tooltip and action change together, so the chip does what it shows. Here state is
    // itself a reference to the store, so the lambdas that capture it stay valid after refresh()
    // returns.
    if (running) {
        _run->setGlyph(stopIcon(stopGlyph, Tint::of(Tint::Role::danger)));
        _run->setToolTip(u"Остановить"_s);
        _run->setOnTap([&state] { runDetached(state.stopRun(), u"Stopping the run failed:"_s); });
    } else {
        _run->setGlyph(playGlyph(headGlyph, Tint::of(Tint::Role::sage)));
        _run->setToolTip(u"Запустить снова"_s);
        _run->setOnTap([&state] { state.runProject(); });
    }

    const QString &text = state.runOutput();
    _empty->setVisible(text.isEmpty());
    _output->setVisible(!text.isEmpty());
    _styleOutput();
    _showText(text);
    // Only a change of length queues a scroll. The console is the timer's context, so the call is
    // dropped if the console is destroyed first.
    if (text.size() != _seenLength) {
        _seenLength = text.size();
        // After the frame that lays the new text out.
        QTimer::singleShot(0, this, [this] { _toEnd(); });
    }
    update();
}

void RunConsole::_styleOutput()
{
    const TextStyle style = _outputStyle();
    // Setting the default font lays the document out again, so it is done only when the font
    // differs.
    if (_output->document()->defaultFont() != style.font) {
        _output->document()->setDefaultFont(style.font);
    }
}

void RunConsole::_showText(const QString &text)
{
    if (text == _shown) {
        return;
    }
    QTextDocument &document = *_output->document();
    QTextCursor cursor(&document);
    // With "ab" shown, "abc" inserts just "c", while "xbc" or a shorter text rebuilds. An empty
    // _shown also rebuilds, since that branch is the one that sets the margins and the line
    // height.
    const bool grows = !_shown.isEmpty() && text.size() > _shown.size() && text.startsWith(_shown);
    if (grows) {
        cursor.movePosition(QTextCursor::End);
        // Inserted into the last block, so new lines inherit its fixed line height.
        cursor.insertText(text.mid(_shown.size()));
    } else {
        // clear() drops the root frame's format along with the text, so the margins have to be set
        // again after it.
        document.clear();
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setLeftMargin(outputSide);
        frame.setRightMargin(outputSide);
        frame.setTopMargin(outputTop);
        frame.setBottomMargin(outputBottom);
        document.rootFrame()->setFrameFormat(frame);
        QTextBlockFormat lines;
        lines.setLineHeight(_outputStyle().lineBox(), QTextBlockFormat::FixedHeight);
        cursor = QTextCursor(&document);
        // Set before the text goes in: each block that a line break creates copies the format of
        // the block it splits.
        cursor.setBlockFormat(lines);
        cursor.insertText(text);
    }
    _shown = text;
}

void RunConsole::_toEnd()
{
    // The view may have been hidden between the queuing of this call and its running.
    if (!_output->isVisible()) {
        return;
    }
    // Lays the whole text out, so that the scroll range reaches the last line.
    (void)_output->document()->size();
    QScrollBar *bar = _output->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace hv
