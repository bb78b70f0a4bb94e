/*
 * Answers two separate questions about a file in the code editor: which language id its extension
 * gets, found by searching a constant table from top to bottom, and which URL stands for it.
 * Neither function keeps state or looks at the disk, so the answers depend on the arguments alone.
 */
#include "editor/monaco_language.h"

#include <QByteArray>

#include <array>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Extension (lower case) -> language id, grouped by language.
struct LanguageRow
{
    // Must be in lower case: the lookup lowers the caller's text but not this field.
    QStringView extension;
    QStringView languageId;
};

// The size is written out, so a new row needs a higher number; a number too high would leave blank
// rows that match an empty extension.
constexpr std::array<LanguageRow, 48> languageTable{{
    {u"php", u"php"},
    {u"phtml", u"php"},
    {u"js", u"javascript"},
    {u"mjs", u"javascript"},
    {u"cjs", u"javascript"},
    {u"jsx", u"javascript"},
    {u"ts", u"typescript"},
    {u"tsx", u"typescript"},
    {u"mts", u"typescript"},
    {u"cts", u"typescript"},
    {u"py", u"python"},
    {u"dart", u"dart"},
    {u"swift", u"swift"},
    {u"json", u"json"},
    {u"jsonc", u"json"},
    {u"html", u"html"},
    {u"htm", u"html"},
    {u"css", u"css"},
    {u"scss", u"scss"},
    {u"sass", u"scss"},
    {u"md", u"markdown"},
    {u"markdown", u"markdown"},
    {u"yml", u"yaml"},
    {u"yaml", u"yaml"},
    {u"sh", u"shell"},
    {u"bash", u"shell"},
    {u"zsh", u"shell"},
    {u"sql", u"sql"},
    {u"go", u"go"},
    {u"rs", u"rust"},
    {u"java", u"java"},
    {u"kt", u"kotlin"},
    {u"kts", u"kotlin"},
    {u"rb", u"ruby"},
    {u"c", u"c"},
    {u"h", u"c"},
    {u"cpp", u"cpp"},
    {u"cc", u"cpp"},
    {u"cxx", u"cpp"},
    {u"hpp", u"cpp"},
    {u"hh", u"cpp"},
    {u"hxx", u"cpp"},
    {u"xml", u"xml"},
    {u"plist", u"xml"},
    {u"cs", u"csharp"},
    {u"ini", u"ini"},
    {u"cfg", u"ini"},
    {u"conf", u"ini"},
}};

} // namespace

QString monacoLanguageId(QStringView extension)
{
    const QString key = extension.toString().toLower();
    for (const LanguageRow &row : languageTable) {
        if (row.extension == key) {
            return row.languageId.toString();
        }
    }
    return u"plaintext"_s;
}

QUrl monacoFileUri(const std::optional<QString> &absolutePath, QStringView relativePath)
{
    // An empty path counts as absent, because `fromLocalFile` would turn it into an empty URL
    // shared by all such files.
    if (absolutePath && !absolutePath->isEmpty()) {
        return QUrl::fromLocalFile(*absolutePath);
    }
    // encodeURIComponent of every piece: QUrl::toPercentEncoding keeps letters, digits and
    // "-._~" as they are; the other characters that component encoding keeps are added here.
    QByteArray encoded = "file:///halvetor/"_ba;
    qsizetype pieceStart = 0;
    // Runs one step past the end so that the last piece is closed like the others: `src\a b.php`
    // ends as `src/a%20b.php`.
    for (qsizetype i = 0; i <= relativePath.size(); ++i) {
        if (i < relativePath.size() && relativePath[i] != u'/' && relativePath[i] != u'\\') {
            continue;
        }
        if (pieceStart > 0) {
            encoded += '/';
        }
        const QString piece = relativePath.sliced(pieceStart, i - pieceStart).toString();
        encoded += QUrl::toPercentEncoding(piece, "!*'()"_ba);
        pieceStart = i + 1;
    }
    return QUrl::fromEncoded(encoded);
}

} // namespace hv
