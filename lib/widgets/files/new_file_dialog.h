#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace hv {

class FillButton;
class Pressable;
class Store;

// The small modal dialog that asks for the name of a new empty file: the title, one text field
// with the focus, "Отмена" and "Создать". Enter and "Создать" accept with the field's text (an
// empty one too); "Отмена", Esc and closing the window give nothing.
class NewFileDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int padding = 22;
    static constexpr int width = 360;
    static constexpr int titleGap = 16;
    static constexpr int fieldHeight = 30;
    static constexpr int actionsGap = 20;
    static constexpr int actionSpacing = 16;
    static constexpr double radius = 12;

    explicit NewFileDialog(QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit &field() const { return *_field; }
    [[nodiscard]] Pressable &cancelLink() const { return *_cancel; }
    [[nodiscard]] FillButton &createButton() const { return *_create; }
    // The text it closed with.
    [[nodiscard]] const QString &enteredName() const { return _result; }

    // Without an open project the folder dialog instead; otherwise the dialog, shown modal and
    // left to run (no nested loop): once it closes with a text, Store::createBlankFile gets it.
    // The dialog, or null when the folder dialog was asked for; it deletes itself when closed.
    static NewFileDialog *ask(QWidget *parent, Store &store);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Underline;

    void _accept();

    QLineEdit *_field;
    Pressable *_cancel;
    FillButton *_create;
    QString _result;
};

} // namespace hv
