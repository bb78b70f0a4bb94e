/*
 * Keeps the dialog in step with its file under the project root, and turns picked images into
 * copies that wait for the next message. Loading replaces the messages in memory and starts the
 * project with no pending mutations and no reply running. An image goes from the picker to a
 * worker, which reads, checks, copies and scales it and returns either the path of the copy or a
 * refusal text. The worker gets two strings and no store; the resumed coroutine then updates the
 * pending list and the notice.
 */
#include "base/app_paths.h"
#include "base/dialog_archive.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/secret_files.h"
#include "platform/file_picker.h"
#include "platform/image_scale.h"
#include "platform/picked_file.h"
#include "project/workspace.h"
#include "runtime/chat_request.h"
#include "state/store.h"
#include "training/train_studio.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace hv {

void Store::loadDialog()
{
    _messages = DialogArchive::load(_workspace.root());
    _pendingMutations.clear();
    // A batch that a kill cut off was put back as the project opened: the user is told.
    _notice = _workspace.takeRestoreNotice();
    // A reply cut off by a project switch leaves _answer() before it lowers this flag, so it is
    // lowered here. Otherwise submit() would go on refusing in the new project.
    _busy = false;
    _notify();
}

void Store::persistDialog()
{
    // An empty list is not written, so emptying the dialog on disk is the work of clearDialog().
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
    // The notice was reset above, so a failed delete can put its reason there. The list in memory
    // stays empty either way, and the notification still goes out.
    try {
        DialogArchive::clear(_workspace.root());
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Dialog file not deleted:"_s << errorText(error);
        _setNotice(userErrorText(error, u"удалить"_s));
    }
    _notify();
}

// Searches by id on each call, because the list may grow or be replaced while a reply streams. The
// pointer holds until _messages next changes. Null means that the project was switched or the
// message is no longer in the list.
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
    if (_busy || _studio().busy() || !_options.picker || _disposed) {
        co_return;
    }
    const QString group = u"Изображения"_s;
    const QStringList extensions{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s, u"gif"_s, u"heic"_s};
    auto picking = _options.picker->pickFiles(group, extensions);
    const QStringList chosen = co_await std::move(picking);
    // The picker can stay open for long: the user may have chosen nothing, or the store may have
    // been disposed meanwhile.
    if (chosen.isEmpty() || _disposed) {
        co_return;
    }
    const QString folder = AppPaths::root() + u'/' + DataFolder::attachments;
    makeFolders(folder);
    // Kept at zero or above, since first() needs a length within the list. With a limit of 4 and 3
    // images pending, room is 1, and of five picks the first is taken.
    const qsizetype room = qMax<qsizetype>(0, maxPendingImages - _pendingImages.size());
    const QPointer<Store> self(this);
    const QStringList taken = chosen.first(qMin(room, chosen.size()));
    for (const QString &source : taken) {
        // Picks from different folders land in one folder and may share a file name, so a
        // generated text leads the name of the copy.
        const QString copy = folder + u'/' + uniqueMicrosText() + u'-'
                             + QFileInfo(source).fileName();
        // The picked file may be large, slow or not a file at all: it is read on a worker.
        QFuture<AttachedImage> copying = QtConcurrent::run(
            [copy, source] { return _copyAttachment(copy, source); });
        const AttachedImage attached = co_await copying;
        // The pointer is tested before the member: after the wait the store itself may be gone.
        if (!self || _disposed) {
            co_return;
        }
        if (!attached.path) {
            // The others are still attached; the user learns which one was not, and why.
            _setNotice(attached.refusal);
            continue;
        }
        // Another pick may have filled the places meanwhile; the copy stays on disk like all.
        if (_pendingImages.size() >= maxPendingImages) {
            break;
        }
        _pendingImages.append(*attached.path);
    }
    _notify();
}

// Runs on a worker thread, so it must not touch the store's members. The order matters: the file
// is read under the size limit, checked for secrets and decoded before anything is written to the
// attachments folder.
Store::AttachedImage Store::_copyAttachment(const QString &copy, const QString &source)
{
    const QString name = QFileInfo(source).fileName();
    const auto refused = [&name](const QString &why) {
        return AttachedImage{std::nullopt, u"Картинка «"_s + name + u"» не прикреплена: "_s + why};
    };
    // Whole megabytes by integer division: a limit of 5242880 bytes would be shown as 5.
    const QString tooLarge = u"она больше "_s
                             + QString::number(ChatRequestBody::maxImageBytes / (1024 * 1024))
                             + u" МБ."_s;
    const PickedFile::Read read = PickedFile::read(source, ChatRequestBody::maxImageBytes);
    if (!read.contents) {
        qWarning().noquote() << u"Image not attached:"_s << source << read.detail;
        // Two refusals have a reason the user can act on. An unreadable file gets the general text
        // below, and its detail goes to the log.
        switch (read.refusal) {
        case PickedFile::Refusal::notRegular:
            return refused(u"это не обычный файл."_s);
        case PickedFile::Refusal::tooLarge:
            return refused(tooLarge);
        case PickedFile::Refusal::unreadable:
            break;
        }
        return AttachedImage{std::nullopt, u"Не удалось прикрепить картинку «"_s + name + u"»."_s};
    }
    // Judged where the pick really leads: a link named like a picture may point at a key.
    if (isSecretFile(read.contents->realPath)) {
        qWarning().noquote() << u"Image not attached, a secret file:"_s << source;
        return refused(u"это файл с ключами или паролями."_s);
    }
    QBuffer buffer;
    buffer.setData(read.contents->bytes);
    buffer.open(QIODevice::ReadOnly);
    // Decoding is a test only: the pixels are dropped and the original bytes are written. Both
    // work from the bytes already in memory, so a source that changes meanwhile cannot make them
    // differ.
    QImageReader reader(&buffer);
    if (QImage image; !reader.read(&image)) {
        qWarning().noquote() << u"Image not attached:"_s << source << reader.errorString();
        return refused(u"файл не читается как изображение."_s);
    }
    if (const Result<void> written = writeFileAtomic(copy, read.contents->bytes); !written) {
        qWarning().noquote() << u"Image not attached:"_s << source << written.error();
        return AttachedImage{std::nullopt, u"Не удалось прикрепить картинку «"_s + name + u"»."_s};
    }
    // A failed scaling is not a refusal. The copy stays as it is, and the size check below
    // decides.
    if (const Result<void> scaled = scaleImageInPlace(copy, attachedImageSide); !scaled) {
        qWarning().noquote() << u"Attached image kept unscaled:"_s << copy << scaled.error();
    }
    // What the request would leave out is not attached either.
    if (QFileInfo(copy).size() > ChatRequestBody::maxImageBytes) {
        QFile::remove(copy);
        return refused(tooLarge);
    }
    return AttachedImage{copy, QString()};
}

void Store::removePendingImage(const QString &path)
{
    // Takes out one entry; the copy in the attachments folder is not deleted.
    _pendingImages.removeOne(path);
    _notify();
}

} // namespace hv
