/*
 * Builds the form for the remote server and ties it to the store in both directions. Typing goes
 * out through each line edit's textEdited signal to a store setter, while refresh() brings back
 * what the store alone knows: the key once it has been read, the running check, its result and the
 * key notice. The address and the model name are filled only in the constructor, so a later
 * refresh cannot overwrite them. Store callbacks hold a QPointer and do nothing once the store is
 * gone.
 */
#include "widgets/settings/remote_fields.h"

#include "base/app_settings.h"
#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/field_shell.h"
#include "widgets/controls/fill_button.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

TextStyle _fieldLabel()
{
    return Type::caption().withLineHeight(1.2);
}

} // namespace

RemoteFields::RemoteFields(Store &store, QWidget *parent)
    : StoreView(store, parent)
{
    setObjectName(u"RemoteFields"_s);
    const AppSettings &settings = store.settings();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _url = _field(column,
                  u"Адрес"_s,
                  u"RemoteFields.url"_s,
                  u"http://192.168.1.20:8080"_s,
                  settings.remoteUrl);
    column->addSpacing(fieldGap);
    _key = _field(column,
                  u"Ключ, если стоит прокси"_s,
                  u"RemoteFields.key"_s,
                  u"необязательно"_s,
                  QString());
    // Dots only, and nothing of the key leaves the field: no copy, no drag, no menu.
    _key->setEchoMode(QLineEdit::Password);
    _key->setContextMenuPolicy(Qt::NoContextMenu);
    _key->setDragEnabled(false);
    // The field starts locked; refresh() lifts this when the store reports that the key has been
    // read.
    _key->setReadOnly(true);
    // The notice takes room only when shown, with the fields' own gap below it.
    _keyNoticeRow = new QWidget;
    auto *noticeColumn = new QVBoxLayout(_keyNoticeRow);
    noticeColumn->setContentsMargins(0, labelGap, 0, 0);
    _keyNotice = new ElidedLabel(QString(),
                                 [] { return Type::caption().withColor(Palette::danger()); });
    _keyNotice->setObjectName(u"RemoteFields.keyNotice"_s);
    noticeColumn->addWidget(_keyNotice);
    // A hidden row gives up its top margin as well as its text line, so no gap is left under the
    // key.
    _keyNoticeRow->setVisible(false);
    column->addWidget(_keyNoticeRow);
    column->addSpacing(fieldGap);
    _model = _field(column,
                    u"Имя модели на сервере"_s,
                    u"RemoteFields.model"_s,
                    u"оставьте пустым для llama-server"_s,
                    settings.remoteModel);
    column->addSpacing(checkGap);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(resultGap);
    _check = new FillButton(u"Проверить связь"_s);
    _check->setObjectName(u"RemoteFields.check"_s);
    // The button keeps its own width at the row's start; the result beside it takes the rest.
    _check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPointer<Store> owner(&store);
    _check->setAction([owner] {
        if (owner) {
            runDetached(owner->pingRemote(), u"The connection check failed:"_s);
        }
    });
    row->addWidget(_check, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The colour is worked out from the label's own text whenever the style is evaluated, so
    // refresh() has to set only the text.
    _result = new ElidedLabel(QString(), [this] {
        return Type::caption().withColor(resultColor(_result->text()));
    });
    _result->setObjectName(u"RemoteFields.result"_s);
    row->addWidget(_result, 1);
    column->addLayout(row);

    // textEdited fires for user edits but not for setText(), so filling the key in refresh() does
    // not write it back to the store.
    connect(_url, &QLineEdit::textEdited, this, [owner](const QString &text) {
        if (owner) {
            owner->setRemoteUrl(text);
        }
    });
    connect(_key, &QLineEdit::textEdited, this, [owner](const QString &text) {
        if (owner) {
            owner->setRemoteApiKey(text);
        }
    });
    connect(_model, &QLineEdit::textEdited, this, [owner](const QString &text) {
        if (owner) {
            owner->setRemoteModel(text);
        }
    });
    _paintFields();
    scheduleRefresh();
}

QColor RemoteFields::resultColor(const QString &result)
{
    // The match ignores case and accepts the word anywhere in the text. An empty result would give
    // danger, but refresh() hides the label then.
    return result.toLower().contains(u"отвечает"_s) ? Palette::sage() : Palette::danger();
}

QLineEdit *RemoteFields::_field(QVBoxLayout *column,
                                const QString &label,
                                const QString &name,
                                const QString &hint,
                                const QString &text)
{
    auto *caption = new ElidedLabel(label, &_fieldLabel);
    // Captions have no other member pointing to them; the list lets refresh() repaint them.
    _labels.append(caption);
    column->addWidget(caption);
    column->addSpacing(labelGap);
    auto *field = new QLineEdit(text);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setFrame(false);
    field->setTextMargins(fieldInset);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    column->addWidget(new FieldShell(field));
    return field;
}

void RemoteFields::_paintFields()
{
    for (QLineEdit *field : {_url, _key, _model}) {
        FieldShell::plainLine(field);
        QFont font = Type::caption().withSize(13).font;
        field->setFont(font);
    }
}

void RemoteFields::refresh()
{
    Store &store = this->store();
    // This works as a one-way latch. While remoteKeyRead() is false each refresh leaves the field
    // locked; the first true unlocks it and sets the key, and later refreshes skip the block, so
    // they keep what the user has typed.
    if (!_keyFilled) {
        // Typing is held until the store's key is known, so it cannot land over the key.
        _keyFilled = store.remoteKeyRead();
        _key->setReadOnly(!_keyFilled);
        if (_keyFilled) {
            _key->setText(store.settings().remoteApiKey);
        }
    }
    _check->setLabel(store.pinging() ? u"Проверяю…"_s : u"Проверить связь"_s);
    // The button is disabled while a check runs, so a second one cannot be started from here.
    _check->setButtonEnabled(!store.pinging());
    const QString keyNotice = store.settings().credentialNotice();
    _keyNotice->setText(keyNotice);
    _keyNoticeRow->setVisible(!keyNotice.isEmpty());
    _keyNotice->update();
    // No result yet and an empty result are treated alike: both hide the label.
    const QString result = store.pingResult().value_or(QString());
    _result->setText(result);
    _result->setVisible(!result.isEmpty());
    _result->update();
    for (ElidedLabel *label : std::as_const(_labels)) {
        label->update();
    }
}

} // namespace hv
