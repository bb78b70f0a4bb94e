/*
 * Takes a message from the draft to a finished, stopped or failed reply. submit() and resend()
 * check that a request may start, _dispatchUser() adds the user's message, and _answer() raises
 * the busy flag, awaits the reply and settles how it ended. The project generation is captured at
 * the start and compared after the wait, so a reply whose project was left changes nothing in the
 * next one. While text streams in, ReplyStream puts it into the message at once but spaces out the
 * repaints and the saves.
 */
#include "agent/reply_road.h"
#include "core/errors.h"
#include "core/text.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "runtime/completion_slot.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "state/store_reply_host.h"
#include "training/train_studio.h"

#include <QDebug>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// What a send without text asks for, with the attached images.
const QString _designRequest
    = u"Повторите этот дизайн в проекте: вёрстка, цвета, сетка, типографика. Сразу файлы."_s;
constexpr qsizetype _historyLimit = 6;

} // namespace

Store::ReplyStream::ReplyStream(Store &store, quint64 generation, QString messageId)
    : _store(&store)
    , _generation(generation)
    , _messageId(std::move(messageId))
{
    _timer.setSingleShot(true);
    _timer.setInterval(store._options.streamRepaint);
    // The timer is its own context object, so the connection, and the captured pointer with it,
    // ends together with the stream.
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _flush(); });
}

void Store::ReplyStream::paint(const QString &text)
{
    if (!_replyAlive(_store, _generation)) {
        return;
    }
    AssistantMessage *message = _store->_replyMessage(_generation, _messageId);
    if (!message) {
        return;
    }
    // Replaces the text, so the caller has to pass all of it so far and not just the newest piece.
    message->text = text;
    // A running timer is not started again, or steady chunks would keep putting the repaint off.
    // At an interval of 50 ms, chunks at 0, 20 and 40 ms give one repaint at 50 ms with the last
    // text.
    if (!_timer.isActive()) {
        _timer.start();
    }
}

// Drops the waiting repaint only; the text is already in the message.
void Store::ReplyStream::cancel()
{
    _timer.stop();
}

void Store::ReplyStream::_flush()
{
    _timer.stop();
    if (!_replyAlive(_store, _generation)) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first flush saves at once, later ones after the gap has passed. The time is noted before
    // the attempt, so a failing disk is not tried again on every repaint.
    if (!_lastSave || now - *_lastSave > _store->_options.dialogSaveGap) {
        _lastSave = now;
        try {
            _store->persistDialog();
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Dialog not saved while streaming:"_s << errorText(error);
            _store->_setNotice(userErrorText(error, u"записать"_s));
        }
    }
    _store->_notify();
}

// The order of the tests counts: the members may be read only once the pointer has proved valid.
bool Store::_replyAlive(const QPointer<Store> &store, quint64 generation)
{
    return store && !store->_disposed && store->_isCurrentProject(generation);
}

QCoro::Task<void> Store::_pickProjectInstead()
{
    const QPointer<Store> self(this);
    try {
        co_await pickProject();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not opened:"_s << errorText(error);
        if (self) {
            _setNotice(errorText(error));
            _notify();
        }
    }
}

QCoro::Task<void> Store::submit()
{
    const QString text = trimmed(_draft);
    const QStringList images = _pendingImages;
    if ((text.isEmpty() && images.isEmpty()) || _busy || _studio().busy() || _disposed) {
        co_return;
    }
    // Comes before the draft is cleared, so text and images are still there to send once a project
    // is open.
    if (!_workspace.root()) {
        co_await _pickProjectInstead();
        co_return;
    }
    _draft.clear();
    _pendingImages.clear();
    co_await _dispatchUser(text.isEmpty() ? _designRequest : text, images);
}

QCoro::Task<void> Store::resend(AssistantMessage message)
{
    if (!message.isUser() || _busy || _studio().busy() || _disposed) {
        co_return;
    }
    const QString text = trimmed(message.text);
    QStringList images;
    // Blank paths are dropped first, so a message holding nothing else counts as empty and is not
    // sent.
    for (const QString &image : message.images) {
        if (!isBlank(image)) {
            images.append(image);
        }
    }
    if (text.isEmpty() && images.isEmpty()) {
        co_return;
    }
    if (!_workspace.root()) {
        co_await _pickProjectInstead();
        co_return;
    }
    co_await _dispatchUser(text.isEmpty() ? _designRequest : text, images);
}

void Store::stop()
{
    if (_studio().busy()) {
        // Read before the studio stops, since the id may not be available afterwards.
        const std::optional<QString> base = _studio().baseId();
        _studio().stop();
        if (base) {
            _library.cancelDownload(*base);
        }
    }
    if (_busy) {
        _notify();
        // Only asks the model to stop. The busy flag stays up until the cancelled reply unwinds
        // into _answer().
        LocalLlm::cancel();
    }
}

QCoro::Task<void> Store::_dispatchUser(QString text, QStringList images)
{
    // The text is copied into the message here, because it is moved on as the request two steps
    // later.
    _messages.append(AssistantMessage(u"user"_s, text, {}, std::move(images)));
    _notice.reset();
    co_await _answer(std::move(text), true);
}

QCoro::Task<void> Store::_answer(QString request, bool userTurn)
{
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    // Completes as this frame goes, however the reply ends, also after the store.
    struct ReplyEnd
    {
        std::shared_ptr<CompletionSlot> slot = std::make_shared<CompletionSlot>();
        ReplyEnd() = default;
        // A copy would complete the shared slot when it is destroyed, before the reply has ended.
        ReplyEnd(const ReplyEnd &) = delete;
        ReplyEnd &operator=(const ReplyEnd &) = delete;
        ~ReplyEnd() { slot->complete(); }
    };
    const ReplyEnd end;
    // Slots of finished replies are cleared out here, so the list does not grow with every
    // request.
    std::erase_if(_replyEnds, [](const auto &slot) { return slot->isComplete(); });
    _replyEnds.push_back(end.slot);
    bool stopped = false;
    std::optional<QString> failure;
    try {
        if (userTurn) {
            // The user's message is saved before the model starts. If that fails, the reply is not
            // begun and the failure is shown.
            persistDialog();
        }
        // A cancel left from an earlier stop would otherwise end this request too.
        LocalLlm::clearCancel();
        _busy = true;
        _center = CenterMode::dialog;
        _notify();
        co_await _reply(request);
    } catch (const LlmCancelled &) {
        // Stopping is the user's choice, so it is kept apart from failures and gets no error
        // notice.
        stopped = true;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Request ended by a failure:"_s << errorText(error);
        failure = errorText(error);
    }
    // Tested before any member is touched. After a project switch the busy flag belongs to the new
    // project, where loadDialog() has set it.
    if (!_replyAlive(self, generation)) {
        co_return;
    }
    if (stopped) {
        try {
            _finishStopped();
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Stopped dialog not saved:"_s << errorText(error);
            failure = userErrorText(error, u"записать"_s);
        }
    }
    if (failure) {
        _setNotice(failure);
    }
    _stopStreaming();
    _busy = false;
    _center = CenterMode::dialog;
    _notify();
}

QCoro::Task<void> Store::_reply(QString request)
{
    // The host lives in this frame, which the store may not outlive.
    StoreReplyHost host(*this, _projectGeneration);
    auto replying = ReplyRoad::reply(std::move(request), host, _workspace, _library);
    co_await std::move(replying);
}

// Leaves out the two newest messages and returns up to six before them. With 10 messages, end is 8
// and begin is 2, giving indexes 2 to 7; with 3 messages just the first is returned.
QList<AssistantMessage> Store::_dialogHistory() const
{
    if (_messages.size() < 3) {
        return {};
    }
    const qsizetype end = _messages.size() - 2;
    const qsizetype begin = std::max<qsizetype>(0, end - _historyLimit);
    return _messages.mid(begin, end - begin);
}

void Store::_stopStreaming()
{
    for (AssistantMessage &message : _messages) {
        message.streaming = false;
    }
}

void Store::_finishStopped()
{
    // A reply that had begun keeps its partial text, and a blank one gets the cancellation text.
    // If the user's message is still last, a reply is added so that the turn has an answer.
    if (!_messages.isEmpty() && !_messages.last().isUser()) {
        AssistantMessage &last = _messages.last();
        last.streaming = false;
        if (isBlank(last.text)) {
            last.text = LlmCancelled::text();
        }
    } else {
        _messages.append(AssistantMessage(u"assistant"_s, LlmCancelled::text()));
    }
    persistDialog();
}

QString Store::_appendAssistant(const QString &text, bool streaming)
{
    _messages.append(AssistantMessage(u"assistant"_s, text, {}, {}, streaming));
    // The id is copied before saving and notifying, when the list may change. The caller can find
    // the message by it later through _replyMessage().
    const QString id = _messages.last().id;
    persistDialog();
    _notify();
    return id;
}

} // namespace hv
