// Model descriptions: the first paragraph of a README, the Russian test and the translation by
// the two web translators.

#include "core/ecma_regex.h"
#include "core/text.h"
#include "library/hf_hub.h"
#include "library/hub_request.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// This counts UTF-16 units, as QString::size() does. The closing ellipsis of a cut excerpt is
// added after the cut and is not part of the count.
constexpr qsizetype _excerptLimit = 280;
// Only the query sent to the translators is cut to this length. When neither of them answers,
// toRussian() still returns the uncut source.
constexpr qsizetype _requestLimit = 450;

const QByteArray _clientAgent = "Halvetor/0.1 (Macintosh; huggingface)";
const QByteArray _browserAgent
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
      "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

QString _withoutTrailingSlashes(QString host)
{
    while (host.endsWith(u'/')) {
        host.chop(1);
    }
    return host;
}

bool _usableStatus(int status)
{
    return status >= 200 && status <= 399;
}

// One translator asked once: its translation, or empty for any failure (logged).
QCoro::Task<QString> _ask(QUrl url,
                          QByteArray agent,
                          QString (*parse)(QByteArrayView),
                          const char *name)
{
    // The try block covers the parser as well as the request, because hub_json::decode() throws on
    // malformed JSON. Whatever goes wrong ends as an empty string, which lets toRussian() move on
    // to the next translator instead of failing.
    try {
        HeaderList headers{{"User-Agent", agent}, {"Accept", "application/json"}};
        const HubAnswer answer = co_await HubRequest::get(url, std::move(headers));
        if (!_usableStatus(answer.status)) {
            qWarning("The %s translator answered %d", name, answer.status);
            co_return QString();
        }
        QString text = parse(answer.body);
        co_return text;
    } catch (const std::exception &error) {
        qWarning("The %s translator failed: %s", name, error.what());
    } catch (...) {
        qWarning("The %s translator failed", name);
    }
    co_return QString();
}

} // namespace

// Counts letters only, so digits, blanks and punctuation have no weight. "Модель для чата Qwen"
// has 13 Cyrillic letters against 4 Latin ones and passes, while "Привет" has 6, below the minimum
// of 12, and does not.
bool HfHub::looksRussian(QStringView text)
{
    qsizetype cyrillic = 0;
    qsizetype latin = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The range from А to я is contiguous in Unicode but leaves out both forms of Ё, which
        // therefore need their own tests.
        if ((u >= u'А' && u <= u'я') || u == u'Ё' || u == u'ё') {
            ++cyrillic;
        } else if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            ++latin;
        }
    }
    return cyrillic >= 12 && cyrillic >= latin;
}

// The id is taken by value because the coroutine suspends and a reference could outlive the
// caller's string. A blank id or an unusable status gives an empty excerpt, but an exception from
// the request is not caught here and reaches the awaiting caller.
QCoro::Task<QString> HfHub::readmeExcerpt(QString repoId)
{
    const QString id = trimmed(repoId);
    if (id.isEmpty()) {
        co_return QString();
    }
    // The slash is excluded from the encoding so that "owner/name" stays two segments of the path.
    const QString path = u"/"_s + QString::fromLatin1(QUrl::toPercentEncoding(id, "/"))
                         + u"/raw/main/README.md"_s;
    HeaderList headers{{"User-Agent", _clientAgent}, {"Accept", "text/plain"}};
    const HubAnswer answer = co_await HubRequest::get(HubRequest::url(path), std::move(headers));
    if (!_usableStatus(answer.status)) {
        co_return QString();
    }
    QString excerpt = excerptFromReadme(QString::fromUtf8(answer.body));
    co_return excerpt;
}

QString HfHub::excerptFromReadme(const QString &readme)
{
    // Line ends are unified first, since the front matter search and the split into lines below
    // look for "\n" alone.
    QString text = readme;
    text.replace(u"\r\n"_s, u"\n"_s);
    if (text.startsWith(u"---"_s)) {
        // The search starts behind the opening dashes. In "---\nkey: v\n---\nText" the closing
        // mark is found at 10 and 14 characters go, which leaves "\nText". Without a closing mark
        // the text is kept whole.
        const qsizetype end = text.indexOf(u"\n---"_s, 3);
        if (end >= 0) {
            text.remove(0, end + 4);
        }
    }
    static const QRegularExpression comments = ecmaRegex(u"<!--.*?-->"_s, EcmaFlag::dotAll);
    static const QRegularExpression images = ecmaRegex(u"!\\[.*?\\]\\(.*?\\)"_s);
    static const QRegularExpression tags = ecmaRegex(u"<[^>]+>"_s);
    static const QRegularExpression links = ecmaRegex(u"\\[([^\\]]+)\\]\\([^)]+\\)"_s);
    static const QRegularExpression marks = ecmaRegex(u"[*_`]+"_s);
    static const QRegularExpression spaces = ecmaRegex(u"\\s+"_s);
    // The order matters. Comments go before tags, because the tag pattern would stop at the first
    // ">" inside a comment. Images go before links, because the link pattern would match the
    // bracketed part of an image and leave "!alt" in the text.
    text = ecmaReplace(text, comments, u" "_s);
    text = ecmaReplace(text, images, u" "_s);
    text = ecmaReplace(text, tags, u" "_s);
    text = ecmaReplace(text, links, u"$1"_s);

    QString excerpt;
    // Collects the lines of the first paragraph of prose. Blank lines before it are skipped, and
    // the first blank line after some prose has been collected ends it.
    for (const QString &raw : text.split(u'\n')) {
        const QString line = trimmed(raw);
        if (line.isEmpty()) {
            if (!excerpt.isEmpty()) {
                break;
            }
            continue;
        }
        if (line.startsWith(u'#') || line.startsWith(u'>') || line.startsWith(u"```"_s)
            || line.startsWith(u'|')) {
            continue;
        }
        // Emphasis and code marks are removed from the line only after the checks above, which
        // need the raw "```". A line made of marks alone, such as "***", becomes empty and is
        // skipped without ending the paragraph.
        const QString prose = trimmed(ecmaReplace(line, marks, QString()));
        if (prose.isEmpty()) {
            continue;
        }
        if (!excerpt.isEmpty()) {
            excerpt += u' ';
        }
        excerpt += prose;
        if (excerpt.size() >= _excerptLimit) {
            break;
        }
    }
    excerpt = trimmed(ecmaReplace(excerpt, spaces, u" "_s));
    if (excerpt.size() <= _excerptLimit) {
        return excerpt;
    }
    return trimmedEnd(cutUtf16(excerpt, _excerptLimit)) + u'…';
}

// Asks the translators one after the other, the second only when the first gave nothing. The
// result is empty only for a blank text, since the trimmed source is the last resort.
QCoro::Task<QString> HfHub::toRussian(QString text)
{
    const QString source = trimmed(text);
    if (source.isEmpty() || looksRussian(source)) {
        co_return source;
    }
    const QString request = cutUtf16(source, _requestLimit);
    const TranslatorHosts hosts = HubRequest::translators();
    const QUrl google = HubRequest::url(_withoutTrailingSlashes(hosts.google),
                                        u"/translate_a/t"_s,
                                        {{u"client"_s, u"dict-chrome-ex"_s},
                                         {u"sl"_s, u"auto"_s},
                                         {u"tl"_s, u"ru"_s},
                                         {u"q"_s, request}});
    const QString first
        = co_await _ask(google, _browserAgent, &HfHub::parseGoogleTranslate, "first");
    if (!first.isEmpty()) {
        co_return first;
    }
    // The source language is fixed to English here, while the first request leaves it to be
    // detected.
    const QUrl myMemory = HubRequest::url(_withoutTrailingSlashes(hosts.myMemory),
                                          u"/get"_s,
                                          {{u"q"_s, request}, {u"langpair"_s, u"en|ru"_s}});
    const QString second = co_await _ask(myMemory, _clientAgent, &HfHub::parseMyMemory, "second");
    if (!second.isEmpty()) {
        co_return second;
    }
    co_return source;
}

// Accepts two shapes. [["Привет","en"]] gives its first string, and [[["При","Hel"],["вет","lo"]]]
// gives the joined first strings of the pieces, "Привет". A different shape gives an empty string,
// which toRussian() treats as no translation.
QString HfHub::parseGoogleTranslate(QByteArrayView body)
{
    const Json decoded = hub_json::decode(body);
    if (!decoded.is_array() || decoded.empty()) {
        return {};
    }
    // front() may only be called on a non-empty array, so each level is checked before it is
    // opened. The reference points into decoded and must not outlive it.
    const Json &inner = decoded.front();
    if (!inner.is_array() || inner.empty()) {
        return {};
    }
    if (inner.front().is_string()) {
        return trimmed(json::text(inner.front()));
    }
    QString joined;
    for (const Json &piece : inner) {
        if (piece.is_array() && !piece.empty() && piece.front().is_string()) {
            joined += json::text(piece.front());
        }
    }
    return trimmed(joined);
}

// Reads {"responseData":{"translatedText":"Привет"}}. A missing or wrongly typed level gives an
// empty string, while a body that is not JSON makes decode() throw, which _ask() catches.
QString HfHub::parseMyMemory(QByteArrayView body)
{
    const Json decoded = hub_json::decode(body);
    if (!decoded.is_object()) {
        return {};
    }
    const auto data = decoded.find("responseData");
    if (data == decoded.end() || !data->is_object()) {
        return {};
    }
    const auto translated = data->find("translatedText");
    if (translated == data->end() || !translated->is_string()) {
        return {};
    }
    return trimmed(json::text(*translated));
}

} // namespace hv
