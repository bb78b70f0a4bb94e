#include "editor/ascii_script.h"

#include "webview/local_scheme.h"
#include "widgets/files/web_surface.h"
#include "widgets/files/web_surface_loader.h"

#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

// What the engine makes of a script: its completion value, or nothing when it did not answer.
std::optional<QVariant> _evaluated(QWebEnginePage &page, const QByteArray &script)
{
    // Shared with the callback, which may come after the wait has given up.
    const auto value = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(QString::fromUtf8(script),
                       [value](const QVariant &result) { *value = result; });
    if (!QTest::qWaitFor([&value] { return value->has_value(); }, 20000)) {
        return std::nullopt;
    }
    return *value;
}

TEST(AsciiScript, meansToTheEngineWhatItMeantInUtf8)
{
    // The engine as the editor's pages have it: its switches set, our profile.
    const Result<WebSurface *> surface = WebSurfaceLoader::create(nullptr);
    ASSERT_TRUE(surface) << surface.error().toStdString();
    delete *surface;
    QWebEnginePage page(LocalScheme::profile());
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&loaded] { loaded = true; });
    page.setHtml(u"<!DOCTYPE html><html><body></body></html>"_s);
    ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded; }, 20000));

    struct Case
    {
        const char *script; // UTF-8
        const char *ascii;
    };
    const QList<Case> cases{
        {"'caf\xc3\xa9'", R"('caf\u00e9')"},
        {"`a ${1 + 1} \xe2\x80\x94 b`", R"(`a ${1 + 1} \u2014 b`)"},
        // An escaped character reads as itself; an escaped backslash before one does not
        // escape it.
        {"'\\\xc3\xa9'", R"('\u00e9')"},
        {"'\\\\\xc3\xa9'", R"('\\\u00e9')"},
        {"/[\xe2\x80\x98\xe2\x80\x99]/.test('\xe2\x80\x99')", R"(/[\u2018\u2019]/.test('\u2019'))"},
        {"/^\\\xe2\x80\x99$/.test('\xe2\x80\x99')", R"(/^\u2019$/.test('\u2019'))"},
        // Beyond the basic plane: two halves, in a string and in a regular expression in
        // either mode.
        {"'\xf0\x9f\x9a\xa8'.codePointAt(0)", R"('\ud83d\udea8'.codePointAt(0))"},
        {"/^\xf0\x9f\x9a\xa8$/u.test('\xf0\x9f\x9a\xa8') && /^.$/u.test('\xf0\x9f\x9a\xa8')",
         R"(/^\ud83d\udea8$/u.test('\ud83d\udea8') && /^.$/u.test('\ud83d\udea8'))"},
        {"(() => { const caf\xc3\xa9 = 2; return caf\xc3\xa9 * 3; })()",
         R"((() => { const caf\u00e9 = 2; return caf\u00e9 * 3; })())"},
        {"1 /* \xe2\x80\x94 */ + 1 // \xe2\x80\xa6", R"(1 /* \u2014 */ + 1 // \u2026)"},
        {"'a\xc2\xa0"
         "b'.length",
         R"('a\u00a0b'.length)"},
        // The byte order mark is no part of the script.
        {"\xef\xbb\xbf'x'", "'x'"},
        {"'plain' + \"ascii\\u00e9\"", "'plain' + \"ascii\\u00e9\""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.script);
        const QByteArray ascii = asciiScript(test.script);
        EXPECT_EQ(ascii, QByteArray(test.ascii));
        const std::optional<QVariant> before = _evaluated(page, test.script);
        const std::optional<QVariant> after = _evaluated(page, ascii);
        ASSERT_TRUE(before && after);
        EXPECT_TRUE(before->isValid()) << "the case itself is a script";
        EXPECT_EQ(*after, *before);
    }
    // A broken sequence is one replacement character, as the engine decodes it (a string of
    // ours would already hold the decoder's own reading), and the ASCII after it stays.
    EXPECT_EQ(asciiScript("'\xe2\x80"
                          "x' + 'a\x80"
                          "b'"),
              QByteArray(R"('\ufffdx' + 'a\ufffdb')"));
}

} // namespace
} // namespace hv::test
