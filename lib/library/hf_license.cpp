/*
 * Turns the licence text of a repository into a verdict with a label and a link, and opens such
 * links in the desktop's browser. The text is first normalised to an id, which is looked up in a
 * set of free licences and then in a table of licensors' pages; failing both, the link leads to
 * the model's page on the hub. The lookup tables are fixed, and the only state that can change is
 * the program used to open addresses, which is shared by the whole process.
 */
#include "library/hf_license.h"

#include "core/text.h"
#include "library/hub_request.h"

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct OpenerState
{
    QString program = u"xdg-open"_s;
};

// The state is created on first use and handed out by reference, so a program set through
// setOpener() applies to each later call of open().
OpenerState &_opener()
{
    static OpenerState state;
    return state;
}

// Entries are compared with the result of normalize(), so they must be in lower case with hyphens.
// "Apache_2.0" is found as "apache-2.0", while an entry written with an underscore would never
// match.
const QSet<QString> &_freeIds()
{
    static const QSet<QString> ids{
        u"apache-2.0"_s,    u"apache-2"_s,
        u"apache"_s,        u"mit"_s,
        u"mit-0"_s,         u"0bsd"_s,
        u"bsd"_s,           u"bsd-2-clause"_s,
        u"bsd-3-clause"_s,  u"bsd-3-clause-clear"_s,
        u"isc"_s,           u"mpl-2.0"_s,
        u"zlib"_s,          u"unlicense"_s,
        u"cc0-1.0"_s,       u"cc-by-4.0"_s,
        u"cc-by-sa-4.0"_s,  u"lgpl-2.1"_s,
        u"lgpl-3.0"_s,      u"gpl-2.0"_s,
        u"gpl-3.0"_s,       u"agpl-3.0"_s,
        u"artistic-2.0"_s,  u"python-2.0"_s,
        u"wtfpl"_s,         u"pd"_s,
        u"public-domain"_s, u"openmdw-1.1"_s,
        u"blueoak-1.0.0"_s,
    };
    return ids;
}

// The keys follow the same normalised spelling as the free ids. A new entry here changes both the
// verdict of of() and the link of payUrlFor().
const QHash<QString, QString> &_licensorPages()
{
    static const QString flux = u"https://bfl.ai/pricing"_s;
    static const QString llamaDownloads = u"https://www.llama.com/llama-downloads/"_s;
    static const QString llamaLicense = u"https://www.llama.com/license/"_s;
    static const QString stability = u"https://stability.ai/license"_s;
    static const QHash<QString, QString> pages{
        {u"flux-non-commercial-license"_s, flux},
        {u"flux-1-dev-non-commercial-license"_s, flux},
        {u"qwen-research"_s, u"https://qwenlm.github.io/"_s},
        {u"llama2"_s, llamaDownloads},
        {u"llama3"_s, llamaDownloads},
        {u"llama3.1"_s, llamaLicense},
        {u"llama3.2"_s, llamaLicense},
        {u"llama3.3"_s, llamaLicense},
        {u"llama4"_s, llamaLicense},
        {u"gemma"_s, u"https://ai.google.dev/gemma/terms"_s},
        {u"stabilityai-ai-community"_s, stability},
        {u"openrail++"_s, stability},
        {u"creativeml-openrail-m"_s, stability},
        {u"tencent-hunyuan-community"_s, u"https://hunyuan.tencent.com/"_s},
        {u"kimi"_s, u"https://www.kimi.com/"_s},
        {u"ideogram-open-model"_s, u"https://ideogram.ai/"_s},
    };
    return pages;
}

} // namespace

HubLicense HubLicense::freeVerdict()
{
    return {true, u"бесплатно"_s, std::nullopt};
}

// The first rule that fits decides: free id, known licensor, other licence text, gated, nothing
// known. The gate matters only when no licence is given, so "MIT" on a gated repository is still
// free.
HubLicense HubLicense::of(const QString &license, const QString &repoId, bool gated)
{
    const QString id = normalize(license);
    if (_freeIds().contains(id)) {
        return freeVerdict();
    }
    const QString text = trimmed(license);
    if (const auto page = _licensorPages().constFind(id); page != _licensorPages().cend()) {
        // The label keeps the spelling the hub sent, not the normalised id, so "Gemma" is found as
        // "gemma" but shown as "Gemma".
        return {false, text.isEmpty() ? id : text, *page};
    }
    if (!id.isEmpty()) {
        return {false, text, modelPage(repoId)};
    }
    // From here on the normalised id is empty, so the label has to describe the situation instead
    // of naming a licence.
    if (gated && !repoId.isEmpty()) {
        return {false, u"нужно принять лицензию"_s, modelPage(repoId)};
    }
    if (repoId.isEmpty()) {
        return {false, u"условия на карточке"_s, std::nullopt};
    }
    return {false, u"условия на карточке"_s, modelPage(repoId)};
}

// The case is lowered first because the prefix and the endings are compared in lower case. "
// License:Apache_2.0.md " becomes "apache-2.0".
QString HubLicense::normalize(const QString &license)
{
    QString id = trimmed(license).toLower();
    if (id.startsWith(u"license:"_s)) {
        id.remove(0, 8);
    }
    id.replace(u'_', u'-').replace(u' ', u'-');
    // Only one ending is removed: the loop stops after the first match, so "x.txt.md" becomes
    // "x.txt".
    for (const QString &ending : {u".md"_s, u".txt"_s}) {
        if (id.endsWith(ending)) {
            id.chop(ending.size());
            break;
        }
    }
    return id;
}

// The id is looked up as given, so the caller has to pass it through normalize() first. "Gemma"
// would miss the table and lead to the model page.
QString HubLicense::payUrlFor(const QString &id, const QString &repoId)
{
    if (const auto page = _licensorPages().constFind(id); page != _licensorPages().cend()) {
        return *page;
    }
    return modelPage(repoId);
}

QString HubLicense::modelPage(const QString &repoId)
{
    const QString home = HubRequest::hostBase();
    if (repoId.isEmpty()) {
        return home;
    }
    QStringList segments;
    // Each segment is encoded by itself so that the slash between owner and name survives.
    for (const QString &segment : repoId.split(u'/')) {
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    return home + u'/' + segments.join(u'/');
}

void HubLicense::open(const QString &url)
{
    const QString address = trimmed(url);
    if (address.isEmpty()) {
        return;
    }
    const QUrl parsed(address);
    // The scheme is checked before anything is started, because the opener would also accept other
    // kinds of address, such as a local file.
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http"_s && scheme != u"https"_s)
        || parsed.host().isEmpty()) {
        qWarning("A licence page that is not an http or https address was not opened: %s",
                 qUtf8Printable(address));
        return;
    }
    // The address goes to the program as a single argument without a shell, so its characters are
    // not interpreted on the way. Success means only that the process started; a later failure of
    // the browser is not noticed here.
    if (!QProcess::startDetached(_opener().program, {parsed.toString(QUrl::FullyEncoded)})) {
        qWarning("The browser could not be started for %s", qUtf8Printable(address));
    }
}

void HubLicense::setOpener(const QString &program)
{
    _opener().program = program;
}

void HubLicense::resetForTests()
{
    _opener() = OpenerState{};
}

} // namespace hv
