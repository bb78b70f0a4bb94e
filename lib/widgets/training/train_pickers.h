#pragma once

#include "base/model_offer.h"
#include "training/train_studio.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "widgets/store_view.h"
#include "workbench/palette.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace hv {

class ElidedLabel;
class FillButton;
class ModelLibrary;
class WrappedText;

// The texts of the agent and base rows and of the picker rows.
struct TrainPickTexts
{
    // The current agent's name, else the studio's trimmed name, else "Новый агент".
    [[nodiscard]] static QString agentRow(const TrainStudio &studio,
                                          const std::optional<TrainAgent> &current);
    // The agent's base name and whether its adapter is on disk, joined by " · ".
    [[nodiscard]] static QString agentDetail(const TrainAgent &agent);
    // Short name, memory, install note and fit word, the non-blank ones joined by " · ".
    [[nodiscard]] static QString baseDetail(const ModelLibrary &library, const ModelOffer &offer);
    [[nodiscard]] static QString installNote(bool installed);
    [[nodiscard]] static QString deleteAgentText(const QString &name);
    [[nodiscard]] static QString deleteBaseText(const QString &name);
};

// A card over the window with a dimmed barrier around it; Escape or a click beside the card
// dismisses it. Built over `over` and sized to it.
class TrainSheet : public StoreView
{
    Q_OBJECT
public:
    static constexpr int padding = 20;
    static constexpr int outerMargin = 24;
    static constexpr double radius = 12;
    static constexpr QRgb barrier = 0x8A000000;
    static constexpr int titleGap = 6;
    static constexpr int captionGap = 14;

    TrainSheet(Store &store, QWidget *over, int maxWidth, int maxHeight);

    // The card's rectangle in the sheet.
    [[nodiscard]] QRect card() const;
    // Closes the sheet as if dismissed.
    void dismiss();

protected:
    // The column inside the card that subclasses fill.
    [[nodiscard]] QVBoxLayout &column() const { return *_column; }
    // Closes the sheet; the callbacks run before it goes.
    void finish();
    virtual void dismissed() {}
    void refresh() override {}
    void placeCard();

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int _maxWidth;
    int _maxHeight;
    QWidget *_card;
    QVBoxLayout *_column;
    bool _finished = false;
};

// A row of a picker: the name over a small muted detail, tapped as a whole, and, when the row
// can be deleted, the word "Удалить" at its right end.
class DiskPickRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int radiusPx = 10;
    static constexpr int insetX = 12;
    static constexpr int insetY = 8;
    static constexpr double detailSize = 12;

    DiskPickRow(QString name,
                QString detail,
                std::function<void()> onTap,
                std::function<void()> onDelete,
                QWidget *parent = nullptr);

    void setDetail(const QString &detail);
    void setOnDelete(std::function<void()> onDelete);
    [[nodiscard]] const QString &name() const { return _name; }
    [[nodiscard]] const QString &detail() const { return _detail; }
    [[nodiscard]] bool deletable() const;
    [[nodiscard]] Pressable &main() const { return *_main; }
    [[nodiscard]] Pressable *deleteControl() const { return _delete; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QString _name;
    QString _detail;
    Pressable *_main;
    Pressable *_delete = nullptr;
};

// Chooses between a new agent and the agents on disk, and deletes agents.
class AgentPickDialog final : public TrainSheet
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;
    static constexpr int maxHeight = 440;
    static constexpr int rowGap = 6;

    using Choice = std::function<void(const std::optional<TrainAgent> &agent)>;

    // `chosen` gets nothing for the new agent; a dismissed picker calls nothing.
    AgentPickDialog(Store &store, QWidget *over, Choice chosen);

    [[nodiscard]] QList<DiskPickRow *> rows() const;

protected:
    void refresh() override;

private:
    void _delete(const TrainAgent &agent);

    Choice _chosen;
    QVBoxLayout *_list = nullptr;
    QList<QPointer<DiskPickRow>> _rows;
    QStringList _shown;
};

// Chooses among the MLX bases it was opened with, and deletes downloaded ones.
class BasePickDialog final : public TrainSheet
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 440;
    static constexpr int maxHeight = 480;
    static constexpr int rowGap = 6;

    using Choice = std::function<void(const ModelOffer &base)>;

    BasePickDialog(Store &store, QWidget *over, QList<ModelOffer> bases, Choice chosen);

    [[nodiscard]] QList<DiskPickRow *> rows() const;

protected:
    void refresh() override;

private:
    void _delete(const ModelOffer &base);

    QList<ModelOffer> _bases;
    Choice _chosen;
    QList<DiskPickRow *> _rows;
};

// "Отмена" at the left, the filled "Удалить" at the right; Escape or a click beside it refuses.
class DeleteConfirm final : public TrainSheet
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;
    static constexpr double textLineHeight = 1.45;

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

// The current agent; opens the agent picker.
class AgentRow final : public PickerRow
{
    Q_OBJECT
public:
    explicit AgentRow(Store &store, QWidget *parent = nullptr);
    // `current` is the studio's current agent, as the setup pane found it for this refresh.
    void sync(const std::optional<TrainAgent> &current);

private:
    Store &_store;
};

// The current base with its install note; opens the base picker with the bases it was given.
class BaseRow final : public PickerRow
{
    Q_OBJECT
public:
    explicit BaseRow(Store &store, QWidget *parent = nullptr);
    void sync(const QList<ModelOffer> &bases);

private:
    Store &_store;
    QList<ModelOffer> _bases;
};

// The picker functions: each shows its sheet over `over`'s window and acts on the choice.
// The agent picker: "new" starts a new agent, an agent is loaded into the studio.
AgentPickDialog *pickAgent(QWidget *over, Store &store);
// The base picker: a base becomes the studio's.
BasePickDialog *pickBase(QWidget *over, Store &store, const QList<ModelOffer> &bases);
// The confirmations: "Удалить" starts the deletion; the store notifies when it has ended.
DeleteConfirm *confirmDeleteAgent(QWidget *over, Store &store, const TrainAgent &agent);
DeleteConfirm *confirmDeleteBase(QWidget *over, Store &store, const ModelOffer &base);

} // namespace hv
