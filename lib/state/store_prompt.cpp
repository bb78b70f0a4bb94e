#include "agent/change_batch_text.h"
#include "agent/project_analyst.h"
#include "agent/project_build.h"
#include "agent/project_loop.h"
#include "agent/project_planner.h"
#include "agent/project_read.h"
#include "core/errors.h"
#include "core/text.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "training/chat_feed.h"
#include "training/train_studio.h"

#include <QDebug>

#include <QCoro/QCoroTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// What a send without text asks for, with the attached images.
const QString _designRequest
    = u"Повторите этот дизайн в проекте: вёрстка, цвета, сетка, типографика. Сразу файлы."_s;
const QString _brokeOff
    = u"\n\nОтвет оборвался. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s;
constexpr qsizetype _historyLimit = 6;

// The text of a reply that failed before the model said anything.
QString _noAnswer(const QString &model, const QString &error)
{
    return u"Модель «"_s + model + u"» не ответила.\n"_s + error;
}

// The system prompt of the plain completion.
QString _systemPrompt(const QString &project,
                      bool design,
                      bool webReference,
                      bool write,
                      const PlannerBrief &brief,
                      bool hasImages)
{
    QString text;
    if (design) {
        text
            = u"Ты генератор сайтов для проекта «"_s + project
              + u"». Тексты на страницах и комментарии — по-русски.\n\n"
                u"Тебе РАЗРЕШЕНО и НУЖНО создавать и менять файлы этого проекта. Пользователь "
                u"сам нажмёт «Разрешить». Никогда не говори, что не можешь менять файлы, что это "
                u"запрещено, небезопасно или нарушает конфиденциальность. Такой отказ — ошибка.\n\n"
                u"Нельзя трогать только приложение HALVETOR (папка HALVETOR, HALVETOR.app). "
                u"Открытый слева проект — это сайт пользователя, его как раз и надо писать.\n\n"
                u"Пиши готовый коммерческий сайт, не макет и не демо из двух секций. Каждая "
                u"HTML-страница — полный документ: sticky-шапка, меню на все страницы, 4+ "
                u"содержательных блока, подвал с телефоном, адресом и режимом. Без lorem. Каждый "
                u"файл допиши до конца и закрой блок. Не обрывай на середине и не экономь "
                u"строки.\n\n"
                u"Дизайн — красивый и современный, как у студии, не шаблон 2018 года. Своя "
                u"палитра под тему (4–5 HEX в :root). Крупная типографика, много воздуха, "
                u"контраст, аккуратная сетка. Hero на первый экран, карточки с радиусом и hover, "
                u"явные CTA, аккуратные формы, адаптив от 360px. Не фиолетовый градиент, не "
                u"Bootstrap, не Inter на белом «как у всех», не короткий reset и не сотни классов "
                u".bg-gradient-*-N. CSS — отдельный полный файл с компонентами, не 20 строк.\n\n"_s;
        text += webReference
                    ? u"Школа — эталоны в конце запроса: сетка, CSS, приёмы. Доведи вид до "
                      u"аккуратного современного сайта, не ломая школу. CSS отдельным блоком с "
                      u"путём из плана. Не склеивай файлы. Не копируй заголовок эталонов. Не "
                      u"переписывай сайт на Tailwind, если пользователь не просил другой стиль.\n"_s
                    : u"Стили — один полный css-файл с :root, не Tailwind на каждой кнопке, если "
                      u"пользователь не просил Tailwind. Не изобретай сотни пронумерованных "
                      u"классов. "
                      u"Если во фрагментах уже такая каша — игнорируй её и напиши файлы заново.\n"_s;
        text += u"\nКаждый файл — отдельный блок с путём из плана в заголовке. Выдай все файлы "
                u"плана, не один index.html. Не HTML5 UP и не Bootstrap.\n"_s;
    } else {
        text = u"Ты локальный помощник по проекту «"_s + project
               + u"». Запрос идёт напрямую тебе. Отвечай по-русски.\n\n"
                 u"Делай то, что просит пользователь. Не подменяй задачу разбором проекта, если не "
                 u"просили анализ.\n"
                 u"Опирайся на дерево и фрагменты выбранного проекта. Не раскрывай пароли.\n\n"
                 u"Тебе можно создавать и менять файлы проекта «"_s
               + project
               + u"». Это не нарушение правил: запись на диск только после «Разрешить». Никогда "
                 u"не отказывайся писать файлы из-за безопасности или конфиденциальности.\n\n"
                 u"Нельзя менять только само приложение HALVETOR (каталог HALVETOR, HALVETOR.app, "
                 u"Application Support/Halvetor). Выбранный проект — не HALVETOR.\n"
                 u"Пути только относительно корня проекта, без «..». Не трогай config.php и "
                 u".env.\n"_s;
        text += write
                    ? u"Пользователь просит создать или изменить файлы. Не оставляй готовый сайт "
                      u"или код только в чате.\n"
                      u"Пиши полный рабочий код, не каркас из нескольких строк и не "
                      u"TODO-заглушки.\n"
                      u"Каждый файл — отдельный блок, путь только в заголовке ограды. Выдай каждый "
                      u"файл из плана, не подменяй список одним index.html.\n"
                      u"Не склеивай несколько файлов в один блок через «--- имя». Папки задаются "
                      u"путём. Короткий комментарий — текстом до блоков.\n"
                      u"Если проект пишется заново — создавай новые файлы, старые в папке не "
                      u"эталон.\n"_s
                    : u"Если нужно изменить файлы, выдай полное тело каждого в блоке с именем "
                      u"файла в заголовке.\n"
                      u"Можно несколько файлов подряд. Пояснения — обычным текстом до или после "
                      u"блоков.\n"_s;
        text += u'\n';
    }
    if (brief.writes()) {
        if (webReference) {
            text += u"\n\nСтек по плану: "_s + brief.stackLabel() + u".\n"_s + brief.architecture;
        } else {
            text += u"\n\n"_s + brief.toSystemBlock();
        }
    }
    if (hasImages) {
        text += u"\n\nПользователь приложил скриншот или фото. Повторите макет: сетка, отступы, "
                u"цвета, шрифты, блоки. Не описывайте картинку вместо кода."_s;
    }
    return text;
}

} // namespace

Store::ReplyStream::ReplyStream(Store &store, quint64 generation, QString messageId)
    : _store(&store)
    , _generation(generation)
    , _messageId(std::move(messageId))
{
    _timer.setSingleShot(true);
    _timer.setInterval(store._options.streamRepaint);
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
    message->text = text;
    if (!_timer.isActive()) {
        _timer.start();
    }
}

void Store::ReplyStream::cancel()
{
    _timer.stop();
}

std::function<void(const QString &)> Store::ReplyStream::painter()
{
    return [this](const QString &text) { paint(text); };
}

void Store::ReplyStream::_flush()
{
    _timer.stop();
    if (!_replyAlive(_store, _generation)) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!_lastSave || now - *_lastSave > _store->_options.dialogSaveGap) {
        _lastSave = now;
        try {
            _store->persistDialog();
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Dialog not saved while streaming:"_s << errorText(error);
            _store->_setNotice(errorText(error));
        }
    }
    _store->_notify();
}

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
    if ((text.isEmpty() && images.isEmpty()) || _busy || _disposed) {
        co_return;
    }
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
    if (!message.isUser() || _busy || _trainStudio->busy() || _disposed) {
        co_return;
    }
    const QString text = trimmed(message.text);
    QStringList images;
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
    if (_trainStudio->busy()) {
        const std::optional<QString> base = _trainStudio->baseId();
        _trainStudio->stop();
        if (base) {
            _library.cancelDownload(*base);
        }
    }
    if (_busy) {
        _notify();
        LocalLlm::cancel();
    }
}

QCoro::Task<void> Store::_dispatchUser(QString text, QStringList images)
{
    _messages.append(AssistantMessage(u"user"_s, text, {}, std::move(images)));
    _notice.reset();
    co_await _answer(std::move(text), true);
}

QCoro::Task<void> Store::_answer(QString request, bool userTurn)
{
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    bool stopped = false;
    std::optional<QString> failure;
    try {
        if (userTurn) {
            persistDialog();
        }
        LocalLlm::clearCancel();
        _busy = true;
        _center = CenterMode::dialog;
        _notify();
        co_await _reply(request);
    } catch (const LlmCancelled &) {
        stopped = true;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Request ended by a failure:"_s << errorText(error);
        failure = errorText(error);
    }
    if (!_replyAlive(self, generation)) {
        co_return;
    }
    if (stopped) {
        try {
            _finishStopped();
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Stopped dialog not saved:"_s << errorText(error);
            failure = errorText(error);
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
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    if (_workspace.files().isEmpty()) {
        co_await _workspace.index();
        if (!_replyAlive(self, generation)) {
            co_return;
        }
    }
    _pendingMutations.clear();

    if (!hasBackend()) {
        _appendAssistant(_remoteMode()
                             ? u"В настройках укажите адрес сервера с llama-server."_s
                             : u"Справа не выбрана установленная модель. Скачайте её и нажмите, "
                               u"чтобы выбрать."_s,
                         false);
        co_return;
    }
    _notify();

    QStringList images;
    if (!_messages.isEmpty() && _messages.last().isUser()) {
        images = _messages.last().images;
    }
    const std::optional<ModelOffer> selected = _selected();
    if (!images.isEmpty() && !_remoteMode()
        && (!selected || selected->runtime == u"mlx"_s || !selected->vision())) {
        _appendAssistant(u"Эта модель не видит картинки. Скачайте и выберите «Qwen 2.5 VL» в "
                         u"разделе «Для веба». VURUVA и обычный чат смотрят только текст."_s,
                         false);
        co_return;
    }

    const ChatFeed feed(*_trainStudio, selected);
    const bool trained = feed.trained();
    const QList<TrainExample> examples = feed.examples();
    const bool webReference = feed.webExamples();
    const bool design = (selected && selected->purposeId() == u"design"_s) || webReference;
    const bool vedorud = selected && selected->runtime == u"vedorud"_s;
    const bool question = _looksLikeAsk(request);

    const QString project = _workspace.name();
    PlannerBrief brief = ProjectPlanner::run(request, _workspace, _dialogHistory());
    if (ProjectPlanner::looksLikeRebuild(request)) {
        brief = ProjectPlanner::plan(brief.query, {}, project);
    }
    const bool build = ProjectAnalyst::looksLikeBuild(request) || brief.isSite();
    if (build && !brief.writes()) {
        brief = ProjectPlanner::plan(brief.query, {}, project);
    }
    if (brief.writes()) {
        _notify();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!_replyAlive(self, generation)) {
            co_return;
        }
    }

    bool write = false;
    if (brief.writes() || ProjectAnalyst::shouldWriteFiles(request)) {
        write = true;
    } else if (design) {
        write = !question;
    }
    if (!images.isEmpty() && !question) {
        write = true;
    }
    if (question && images.isEmpty() && !brief.writes() && !design) {
        write = false;
    }
    const std::optional<QString> reference = feed.referenceFor(request, _workspace);
    const bool site = brief.isSite() || ProjectAnalyst::looksLikeSite(brief.query);

    if (ProjectLoop::usesAgent(brief, _workspace)) {
        co_await _replyAgent(brief, request, images, reference);
        co_return;
    }
    if (write && (ProjectBuild::usesPipeline(brief) || build)) {
        if (!ProjectBuild::usesPipeline(brief)) {
            brief = ProjectPlanner::plan(brief.query, {}, project);
        }
        if (!_remoteMode()) {
            auto asking = _withArchitect(request, brief);
            const std::optional<PlannerBrief> chosen = co_await std::move(asking);
            if (!_replyAlive(self, generation) || !chosen) {
                co_return;
            }
            brief = *chosen;
        }
        const bool siteMode = site || design || webReference;
        co_await _replyPlanned(brief, request, images, siteMode, reference, trained, examples);
        co_return;
    }

    _notify();
    const QStringList writePaths = brief.writePaths();
    QString user = ProjectAnalyst::promptPack(brief.query, _workspace, writePaths);
    const QString focus = brief.firstWritePath().value_or(
        _workspace.selectedPath().value_or(QString()));
    if (const QString related = ProjectRead::pack(focus, writePaths, brief.query, _workspace);
        !related.isEmpty()) {
        user += u"\n\n"_s + related;
    }
    const QString system
        = _systemPrompt(project, design, webReference, write, brief, !images.isEmpty());
    const QString messageId = _appendAssistant(QString(), true);
    if (reference) {
        user += u"\n\n"_s + *reference + u"\n\nСделай по эталонам выше. Запрос:\n"_s + brief.query;
    }
    const QList<AssistantMessage> history = trained && reference
                                                    && ProjectAnalyst::looksLikeBuild(request)
                                                ? QList<AssistantMessage>()
                                                : _dialogHistory();

    const int contextSize = write ? (vedorud ? 65536 : 32768) : (vedorud ? 32768 : 16384);
    const int maxTokens = contextSize / 2;
    const double temperature = webReference ? 0.35 : (design ? 0.6 : 0.3);
    ReplyStream stream(*this, generation, messageId);
    CompleteOptions options;
    options.images = images;
    options.onDelta = stream.painter();
    options.onStatus = [self](const QString &) {
        if (self) {
            self->_notify();
        }
    };
    options.repeatPenalty = design ? 1.12 : 1.0;
    const QString target = llmTarget();

    std::optional<QString> failure;
    try {
        auto completing = LocalLlm::complete(contextSize,
                                             history,
                                             target,
                                             maxTokens,
                                             system,
                                             user,
                                             temperature,
                                             options);
        const QString reply = co_await std::move(completing);
        if (!_replyAlive(self, generation)) {
            co_return;
        }
        stream.cancel();
        auto finishing
            = _finishReply(generation, messageId, reply, brief, request, trained, examples, write);
        co_await std::move(finishing);
    } catch (const LlmCancelled &) {
        stream.cancel();
        throw;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Completion failed:"_s << errorText(error);
        failure = errorText(error);
    }
    if (!_replyAlive(self, generation)) {
        co_return;
    }
    stream.cancel();
    if (failure) {
        if (AssistantMessage *message = _replyMessage(generation, messageId)) {
            message->streaming = false;
            const QString partial = message->text;
            if (isBlank(partial)) {
                message->text = _noAnswer(backendLabel(), *failure);
            } else {
                const QList<FileMutation> batch = _mutationsFromReply(partial,
                                                                      brief,
                                                                      request,
                                                                      trained,
                                                                      examples,
                                                                      _workspace,
                                                                      write);
                if (batch.isEmpty()) {
                    message->text = trimmed(partial) + u"\n\n"_s + *failure;
                } else {
                    _pendingMutations = batch;
                    message->text = ChangeBatchText::toDialog(batch,
                                                              ChangeBatchText::commentOf(partial),
                                                              project)
                                    + _brokeOff;
                }
            }
        }
    }
    persistDialog();
}

void Store::_failRoad(quint64 generation, const QString &messageId, const QString &error)
{
    AssistantMessage *message = _replyMessage(generation, messageId);
    if (!message) {
        return;
    }
    message->streaming = false;
    const QString shown = trimmed(message->text);
    if (!_pendingMutations.isEmpty()) {
        message->text = ChangeBatchText::toDialog(_pendingMutations, shown, _workspace.name())
                        + _brokeOff + u'\n' + error;
    } else if (!shown.isEmpty()) {
        message->text = shown + u"\n\n"_s + error;
    } else {
        message->text = _noAnswer(backendLabel(), error);
    }
}

QList<AssistantMessage> Store::_dialogHistory() const
{
    if (_messages.size() < 3) {
        return {};
    }
    const qsizetype end = _messages.size() - 2;
    const qsizetype begin = std::max<qsizetype>(0, end - _historyLimit);
    return _messages.mid(begin, end - begin);
}

bool Store::_looksLikeAsk(const QString &text)
{
    return ProjectAnalyst::looksLikeAsk(text.toLower());
}

void Store::_stopStreaming()
{
    for (AssistantMessage &message : _messages) {
        message.streaming = false;
    }
}

void Store::_finishStopped()
{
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
    const QString id = _messages.last().id;
    persistDialog();
    _notify();
    return id;
}

} // namespace hv
