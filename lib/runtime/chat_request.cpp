/*
 * Turns a chat request into the JSON body and headers of an HTTP call, and a failed answer into
 * text for the user. build() takes its turn list from messages(), which shortens earlier turns
 * with historyContent() and wraps each text, with any readable images, in chatTurn(). On the way
 * back, httpErrorText() prefers the message found by errorBodyMessage() to the raw body and cuts
 * it with errorExcerpt(). Nothing is kept between calls; a malformed key ends chatHeaders() with
 * an exception.
 */
#include "runtime/chat_request.h"

#include "core/secret_files.h"
#include "core/text.h"
#include "platform/picked_file.h"
#include "runtime/llm_errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// All these sizes are UTF-16 units. A plain text over 2000 keeps its last 2000; a marked one over
// 24000 keeps 5000 from the start and 2000 from the end, so head and tail cannot overlap.
constexpr qsizetype _plainHistoryLimit = 2000;
constexpr qsizetype _markedHistoryLimit = 24000;
constexpr qsizetype _markedHead = 5000;
constexpr qsizetype _historyTail = 2000;
constexpr qsizetype _errorBodyLimit = 400;

// The last `count` UTF-16 units, never starting on the second half of a surrogate pair.
QString _tailUtf16(QStringView text, qsizetype count)
{
    if (text.size() <= count) {
        return text.toString();
    }
    qsizetype start = text.size() - count;
    // The text is longer than `count` here, so the unit before `start` exists. Skipping half a
    // pair makes the result one unit shorter.
    if (text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) {
        ++start;
    }
    return text.sliced(start).toString();
}

QString _mediaType(const QString &path)
{
    // The type follows from the file name alone, in any letter case, and every other ending counts
    // as JPEG.
    const QString lower = path.toLower();
    if (lower.endsWith(u".png"_s)) {
        return u"image/png"_s;
    }
    if (lower.endsWith(u".webp"_s)) {
        return u"image/webp"_s;
    }
    if (lower.endsWith(u".gif"_s)) {
        return u"image/gif"_s;
    }
    return u"image/jpeg"_s;
}

} // namespace

int ChatRequestBody::vedorudMaxTokens(int maxTokens, int servedContext)
{
    // A served context of 32768 gives a cap of 30720; a small or unknown one, such as 0, still
    // gives 1024. A request of zero or less, or one at or above the cap, gets the cap itself.
    const int cap = std::max(servedContext - 2048, 1024);
    return maxTokens > 0 && maxTokens < cap ? maxTokens : cap;
}

Json ChatRequestBody::build(const ChatRequest &request, const ChatPeer &peer)
{
    const EngineTraits &traits = engineTraits(peer.engine);
    Json body = Json::object();
    body["model"] = json::from(request.model);
    body["messages"] = messages(request);
    body["temperature"] = request.temperature;
    // Other peers get the requested number unchanged, even when it is 0.
    body["max_tokens"] = peer.local && traits.boundsMaxTokens
                             ? vedorudMaxTokens(request.maxTokens, peer.servedContext)
                             : request.maxTokens;
    body["stream"] = request.stream;
    // A remote peer is not judged by engine traits, since its `engine` field says nothing about
    // it.
    const bool takesPenalty = !peer.local || traits.takesRepeatPenalty;
    // The neutral default of 1.0 is left out of the body; the small margin absorbs rounding.
    if (request.repeatPenalty > 1.001 && takesPenalty) {
        body["repeat_penalty"] = request.repeatPenalty;
    }
    if (peer.local && traits.takesReasoningEffort) {
        body["reasoning_effort"] = "medium";
    }
    return body;
}

Json ChatRequestBody::messages(const ChatRequest &request)
{
    Json list = Json::array();
    // The system turn is sent even when its text is empty.
    list.push_back(chatTurn(u"system"_s, request.system));
    for (const AssistantMessage &entry : request.history) {
        // Any role other than "user" goes out as "assistant", and images of such entries are not
        // sent.
        const bool user = entry.role == u"user"_s;
        list.push_back(chatTurn(user ? u"user"_s : u"assistant"_s,
                                historyContent(entry),
                                user ? entry.images : QStringList()));
    }
    list.push_back(chatTurn(u"user"_s, request.user, request.images));
    return list;
}

Json ChatRequestBody::chatTurn(const QString &role, const QString &text, const QStringList &images)
{
    Json turn = Json::object();
    turn["role"] = json::from(role);
    Json parts = Json::array();
    for (const QString &path : images) {
        // A refused image is skipped without an error, so the turn still goes out with its text
        // and the remaining images.
        if (auto part = imagePart(path)) {
            parts.push_back(std::move(*part));
        }
    }
    if (parts.empty()) {
        turn["content"] = json::from(text);
        return turn;
    }
    Json textPart = Json::object();
    textPart["type"] = "text";
    textPart["text"] = json::from(text);
    // The text is put in front after the images are collected, because only then is it known
    // whether a list is needed.
    parts.insert(parts.begin(), std::move(textPart));
    turn["content"] = std::move(parts);
    return turn;
}

std::optional<Json> ChatRequestBody::imagePart(const QString &path)
{
    // A pipe or a device under an image's name is refused unopened; a link leading to a key is
    // refused where it leads.
    const PickedFile::Read read = PickedFile::read(path, maxImageBytes);
    // The check uses the path that was really read, so a harmless link name does not hide its
    // target.
    if (!read.contents || read.contents->bytes.isEmpty() || isSecretFile(read.contents->realPath)) {
        return std::nullopt;
    }
    const QByteArray &bytes = read.contents->bytes;
    Json url = Json::object();
    // Base64 is pure ASCII, so the Latin-1 conversion is exact. The media type comes from the
    // given path, not from the resolved one.
    url["url"] = json::from(u"data:" + _mediaType(path) + u";base64,"
                            + QString::fromLatin1(bytes.toBase64()));
    Json part = Json::object();
    part["type"] = "image_url";
    part["image_url"] = std::move(url);
    return part;
}

QString ChatRequestBody::historyContent(const AssistantMessage &entry)
{
    const QString &text = entry.text;
    // The text is upper-cased for the comparison, so the marker is found in any letter case.
    const bool marked = text.contains(u"```"_s) || text.toUpper().contains(u"%%%HALVETOR"_s);
    const qsizetype limit = marked ? _markedHistoryLimit : _plainHistoryLimit;
    if (text.size() <= limit) {
        return text;
    }
    if (!marked) {
        return _tailUtf16(text, _historyTail);
    }
    // The line with the ellipsis shows the model where the middle was taken out.
    return cutUtf16(text, _markedHead) + u"\n…\n" + _tailUtf16(text, _historyTail);
}

std::optional<std::pair<QByteArray, QByteArray>> authorizationHeader(const QString &apiKey)
{
    const QString key = trimmed(apiKey);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    // The key is already trimmed, so a line break at its end does no harm; one inside would break
    // the header apart.
    if (key.contains(u'\n') || key.contains(u'\r')) {
        throw LlmException(
            u"Ключ сервера в настройках содержит перенос строки. Вставьте ключ заново одной строкой."_s);
    }
    return std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + key.toUtf8());
}

HeaderList chatHeaders(bool stream, const QString &apiKey)
{
    HeaderList headers{
        {"Content-Type", "application/json; charset=utf-8"},
        {"Accept", stream ? "text/event-stream" : "application/json"},
    };
    // A blank key adds no header at all, and the exception for a broken one passes through to the
    // caller.
    if (auto authorization = authorizationHeader(apiKey)) {
        headers.append(std::move(*authorization));
    }
    return headers;
}

QString errorExcerpt(const QString &text)
{
    const QString clean = trimmed(text);
    if (clean.size() <= _errorBodyLimit) {
        return clean;
    }
    // Trimming again after the cut keeps a space from standing before the ellipsis.
    return trimmed(cutUtf16(clean, _errorBodyLimit)) + u"…";
}

std::optional<QString> errorBodyMessage(const QString &body)
{
    const std::optional<Json> parsed = json::parse(trimmed(body).toUtf8());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const auto error = parsed->find("error");
    if (error == parsed->end() || !error->is_object()) {
        return std::nullopt;
    }
    const auto message = error->find("message");
    if (message == error->end() || message->is_null()) {
        return std::nullopt;
    }
    // A message that is no string, such as an object, is shown as its JSON text.
    return message->is_string() ? json::text(*message) : QString::fromUtf8(json::dump(*message));
}

QString httpErrorText(int status, const QString &body, bool mlxRoad)
{
    // The raw body is used when it holds no error object. An empty message replaces it all the
    // same, and the status code is then reported below.
    const QString text = trimmed(errorBodyMessage(body).value_or(body));
    const QString lower = text.toLower();
    // The phrases are matched in lower case, but "Not Found" must be the whole text exactly, as it
    // is too general to search for inside a longer message.
    if (mlxRoad
        && (lower.contains(u"repository not found"_s) || lower.contains(u"repo id"_s)
            || lower.contains(u"is not a valid model identifier"_s) || text == u"Not Found"_s)) {
        return u"MLX не нашёл загруженную модель. Выберите её снова в каталоге."_s;
    }
    if (text.isEmpty()) {
        return u"Сервер модели ответил кодом "_s + QString::number(status);
    }
    return errorExcerpt(text);
}

} // namespace hv
