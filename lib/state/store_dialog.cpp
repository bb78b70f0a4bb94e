#include "base/app_paths.h"
#include "base/dialog_archive.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_picker.h"
#include "platform/image_scale.h"
#include "project/workspace.h"
#include "state/store.h"
#include "training/train_studio.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

void Store::loadDialog()
{
    _messages = DialogArchive::load(_workspace.root());
    _pendingMutations.clear();
    _notice.reset();
    _busy = false;
    _notify();
}

void Store::persistDialog()
{
    if (_workspace.root() && !_messages.isEmpty()) {
        DialogArchive::save(_messages, _workspace.root());
    }
}

void Store::clearDialog()
{
    if (_busy) {
        // Not a project switch: the generation stays, so the stopped request still ends here.
        stop();
    }
    _messages.clear();
    _pendingMutations.clear();
    _architectOffer.reset();
    _architectRequest.reset();
    _notice.reset();
    try {
        DialogArchive::clear(_workspace.root());
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Dialog file not deleted:"_s << errorText(error);
        _setNotice(errorText(error));
    }
    _notify();
}

AssistantMessage *Store::_replyMessage(quint64 generation, const QString &id)
{
    if (!_isCurrentProject(generation)) {
        return nullptr;
    }
    for (AssistantMessage &message : _messages) {
        if (message.id == id) {
            return &message;
        }
    }
    return nullptr;
}

QCoro::Task<void> Store::attachImages()
{
    if (_busy || _trainStudio->busy() || !_options.picker || _disposed) {
        co_return;
    }
    const QString group = u"Изображения"_s;
    const QStringList extensions{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s, u"gif"_s, u"heic"_s};
    auto picking = _options.picker->pickFiles(group, extensions);
    const QStringList chosen = co_await std::move(picking);
    if (chosen.isEmpty() || _disposed) {
        co_return;
    }
    const QString folder = AppPaths::root() + u'/' + DataFolder::attachments;
    makeFolders(folder);
    const qsizetype room = qMax<qsizetype>(0, maxPendingImages - _pendingImages.size());
    for (const QString &source : chosen.first(qMin(room, chosen.size()))) {
        const std::optional<QString> copy = _copyAttachment(folder, source);
        if (!copy) {
            // The images copied so far stay attached; the user learns which one did not.
            _setNotice(u"Не удалось прикрепить картинку «"_s + QFileInfo(source).fileName()
                       + u"»."_s);
            _notify();
            co_return;
        }
        _pendingImages.append(*copy);
    }
    _notify();
}

std::optional<QString> Store::_copyAttachment(const QString &folder, const QString &source)
{
    const QString copy = folder + u'/' + uniqueMicrosText() + u'-' + QFileInfo(source).fileName();
    QFile file(source);
    if (!file.copy(copy)) {
        qWarning().noquote() << u"Image not attached:"_s << source << file.errorString();
        return std::nullopt;
    }
    if (const Result<void> scaled = scaleImageInPlace(copy, attachedImageSide); !scaled) {
        qWarning().noquote() << u"Attached image kept unscaled:"_s << copy << scaled.error();
    }
    return copy;
}

void Store::removePendingImage(const QString &path)
{
    _pendingImages.removeOne(path);
    _notify();
}

} // namespace hv
