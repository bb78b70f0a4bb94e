#pragma once

#include "widgets/store_view.h"

#include <QList>
#include <QMargins>

class QLineEdit;
class QVBoxLayout;

namespace hv {

class ElidedLabel;
class FillButton;

// The remote server's address, key and model, and the connection check. The three fields are
// filled from the settings when the block is made and keep their own text after that; every
// change goes to the store at once. The key is shown as dots and cannot be copied out; until
// the credential store has been read it is locked and empty, then filled once.
class RemoteFields final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int labelGap = 6;
    static constexpr int fieldGap = 12;
    static constexpr int checkGap = 14;
    static constexpr int resultGap = 12;
    static constexpr QMargins fieldInset{12, 10, 12, 10};

    explicit RemoteFields(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit &url() const { return *_url; }
    [[nodiscard]] QLineEdit &key() const { return *_key; }
    [[nodiscard]] QLineEdit &model() const { return *_model; }
    [[nodiscard]] FillButton &check() const { return *_check; }
    [[nodiscard]] ElidedLabel &result() const { return *_result; }
    // The colour of a check's result: sage when the server answers, else danger.
    [[nodiscard]] static QColor resultColor(const QString &result);

protected:
    void refresh() override;

private:
    QLineEdit *_field(QVBoxLayout *column,
                      const QString &label,
                      const QString &name,
                      const QString &hint,
                      const QString &text);
    void _paintFields();

    QLineEdit *_url;
    QLineEdit *_key;
    QLineEdit *_model;
    FillButton *_check;
    ElidedLabel *_result;
    // Under the key: the credential store could not keep it.
    ElidedLabel *_keyNotice;
    QWidget *_keyNoticeRow;
    bool _keyFilled = false;
    QList<ElidedLabel *> _labels;
};

} // namespace hv
