/*
 * Builds the column where training material, agent and base model are chosen, and keeps it
 * matching the store. The constructor creates the widgets and connects them so that user actions
 * go straight to the store's training part. Nothing is written back into the widgets there: `sync`
 * reads the store and sets texts, enabled states and visibility. The buttons sit in a small
 * wrapping row whose height depends on its width, so it has to be laid out again when one of them
 * appears or disappears.
 */
#include "widgets/training/setup_pane.h"

#include "core/detached.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "state/store.h"
#include "training/train_studio.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/training/agent_row.h"
#include "widgets/training/base_row.h"
#include "widgets/training/box_field.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Buttons in rows that wrap to the width, `gap` apart both ways.
class FlowRow final : public QWidget
{
public:
    explicit FlowRow(int gap)
        : _gap(gap)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the parent layout would not ask `heightForWidth`, and a second line of
        // buttons would get no room.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget *child)
    {
        child->setParent(this);
        child->show(); // a widget given a parent later stays hidden until shown
        _children.append(child);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return _place(width, false); }
    [[nodiscard]] QSize sizeHint() const override { return {width(), _place(width(), false)}; }
    // Zero width lets the row shrink below the buttons' total width, which is what makes them
    // wrap.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, FillButton::buttonHeight}; }
    // Showing or hiding a button does not resize the row, so `resizeEvent` cannot be relied on
    // here. The children are placed at the current width, then the parent layout is told that the
    // height may differ.
    void relayout()
    {
        _place(width(), true);
        updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent *) override { _place(width(), true); }

private:
    // One walk serves both measuring and placing, so the two agree. With gap 8, width 200 and
    // buttons 80, 70 and 110 wide, all 30 high, the first two start at 0 and 88; the third would
    // end at 276, so it moves to y = 38 and the result is 68.
    int _place(int width, bool apply) const
    {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget *child : _children) {
            // Asks for hidden rather than not visible: before the window is shown no child is
            // visible, yet their room must be counted.
            if (child->isHidden()) {
                continue;
            }
            const QSize size = child->sizeHint();
            // The test on `x` keeps a button wider than the row on its own line instead of leaving
            // an empty line above it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + _gap;
                line = 0;
            }
            if (apply) {
                child->setGeometry(x, y, size.width(), size.height());
            }
            x += size.width() + _gap;
            line = std::max(line, size.height());
        }
        return y + line;
    }

    int _gap;
    QList<QWidget *> _children;
};

ElidedLabel *_overline(const QString &text)
{
    return new ElidedLabel(text, &Type::overline);
}

TextStyle _caption()
{
    return Type::caption().withLineHeight(SetupPane::captionLineHeight);
}

} // namespace

// The actions and the name field's callback hold the store by reference, so the store must outlive
// the pane. The widgets start without a parent and get one when they join the button row or the
// column.
SetupPane::SetupPane(Store &store, QWidget *parent)
    : QScrollArea(parent)
    , _store(store)
    , _folder(new FillButton(u"Папка"_s))
    , _file(new FillButton(u"Файл"_s))
    , _project(new FillButton(u"Этот проект"_s))
    , _agentRow(new AgentRow(store))
    , _name(new BoxField(u"Имя нового агента в каталоге"_s,
                         1,
                         [&store](const QString &text) { store.training().setName(text); }))
    , _adapterNote(new WrappedText(u"Адаптер уже есть — следующий прогон его продолжит."_s,
                                   [] {
                                       return Type::caption().withSize(noteSize).withColor(
                                           Palette::copper());
                                   }))
    , _baseRow(new BaseRow(store))
    , _baseNote(new WrappedText(QString(), &_caption))
{
    setObjectName(u"SetupPane"_s);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the wrapped texts break anew when the pane is
    // resized.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    column->addWidget(new WrappedText(
        u"Добавьте папку проекта или файл. HALVETOR прочитает код, соберёт эталоны и прогонит "
        u"LoRA. Секреты (config.php, .env) не берутся. Основа — MLX."_s,
        &_caption));
    column->addSpacing(12);

    auto *buttons = new FlowRow(buttonGap);
    _folder->setObjectName(u"trainFolder"_s);
    _file->setObjectName(u"trainFile"_s);
    _project->setObjectName(u"trainProject"_s);
    _folder->setAction([&store] {
        runDetached(store.training().addFolderFromDisk(), u"Training on a folder:"_s);
    });
    _file->setAction(
        [&store] { runDetached(store.training().addFileFromDisk(), u"Training on a file:"_s); });
    _project->setAction(
        [&store] { runDetached(store.training().openProject(), u"Training on the project:"_s); });
    buttons->add(_folder);
    buttons->add(_file);
    buttons->add(_project);
    column->addWidget(buttons);

    column->addSpacing(sectionGap);
    column->addWidget(_overline(u"АГЕНТ"_s));
    column->addSpacing(itemGap);
    column->addWidget(_agentRow);
    column->addSpacing(itemGap);
    _name->setObjectName(u"trainName"_s);
    column->addWidget(_name);
    column->addSpacing(itemGap);
    column->addWidget(_adapterNote);

    column->addSpacing(sectionGap);
    column->addWidget(_overline(u"ОСНОВА"_s));
    column->addSpacing(itemGap);
    column->addWidget(_baseRow);
    column->addSpacing(itemGap);
    column->addWidget(_baseNote);
    column->addStretch(1);
    setWidget(content);
}

void SetupPane::sync()
{
    const TrainStudio &studio = _store.training().studio();
    const ModelLibrary &library = _store.library();
    const bool idle = !studio.busy();

    _folder->setButtonEnabled(idle);
    _file->setButtonEnabled(idle);
    _project->setButtonEnabled(idle);
    const bool projectOpen = _store.workspace().root().has_value();
    // Equality here means a mismatch: hidden while a project is open, or shown while none is. Only
    // then is the button switched and the row laid out again.
    if (_project->isHidden() == projectOpen) {
        _project->setVisible(projectOpen);
        // The cast holds because the constructor added the button through `FlowRow::add`, which
        // made that row its parent.
        static_cast<FlowRow *>(_project->parentWidget())->relayout();
    }

    const std::optional<TrainAgent> agent = _store.training().currentAgent();
    _agentRow->sync(agent);
    _name->setBuiltText(studio.name());
    _name->setFieldEnabled(idle);
    _adapterNote->setVisible(agent && agent->hasAdapter);

    const QList<ModelOffer> bases = TrainStudio::mlxBases(library);
    _baseRow->setVisible(!bases.isEmpty());
    _baseRow->sync(bases);
    // Three cases: no base to choose from, a chosen base that is not on disk, or nothing to say.
    // The last leaves the note empty, which hides its label below.
    QString note;
    if (bases.isEmpty()) {
        note = u"В каталоге нет MLX-моделей. GGUF Q4 так не учат."_s;
    } else if (const std::optional<ModelOffer> base = studio.currentBase(library);
               base && !library.isInstalled(*base)) {
        note = u"Этой основы нет на диске — обучение сначала её скачает."_s;
    }
    _baseNote->setText(note);
    _baseNote->setVisible(!note.isEmpty());
}

} // namespace hv
