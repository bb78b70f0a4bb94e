/*
 * Turns constant tables into the JSON that Monaco takes for its appearance: a theme definition,
 * the id of the theme to apply, and the options of an editor view. One flag picks the light or the
 * dark column of both colour tables, so the two themes cover the same tokens and the same parts of
 * the editor. The functions keep no state. The order matters on the page's side: a definition has
 * to reach it before the host's own theme id is used, and until then the built-in ids serve.
 */
#include "widgets/files/monaco_theme.h"

#include <QJsonArray>

#include <array>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Colours for one kind of token, as six hex digits without a leading '#'. A null fontStyle means
// the rule says nothing about style.
struct TokenRule
{
    const char *token;
    const char *dark;
    const char *light;
    const char *fontStyle;
};

// Monaco matches token names by their dotted parts, and the longest match wins: "storage.type" has
// its own colour here, while "storage.modifier" would take that of "storage". A token that matches
// no rule keeps the base theme's colour.
constexpr std::array tokenRules{
    TokenRule{"comment", "7A7A76", "8A8680", "italic"},
    TokenRule{"keyword", "B89466", "9A7044", nullptr},
    TokenRule{"storage", "B89466", "9A7044", nullptr},
    TokenRule{"storage.type", "8F7048", "7A5834", nullptr},
    TokenRule{"string", "85998A", "4F7358", nullptr},
    TokenRule{"number", "B1B1AC", "4A4842", nullptr},
    TokenRule{"constant", "B1B1AC", "4A4842", nullptr},
    TokenRule{"tag", "B89466", "9A7044", nullptr},
    TokenRule{"metatag", "B89466", "9A7044", nullptr},
    TokenRule{"metatag.html", "B89466", "9A7044", nullptr},
    TokenRule{"delimiter.html", "7A7A76", "8A8680", nullptr},
    TokenRule{"attribute.name", "B1B1AC", "4A4842", nullptr},
    TokenRule{"attribute.value", "85998A", "4F7358", nullptr},
    // The editor's own base themes colour these more specific tokens (light: blue attribute
    // values, a red doctype word), which would win over the two general rules above.
    TokenRule{"attribute.value.html", "85998A", "4F7358", nullptr},
    TokenRule{"attribute.value.xml", "85998A", "4F7358", nullptr},
    TokenRule{"metatag.content.html", "B89466", "9A7044", nullptr},
    TokenRule{"delimiter", "7A7A76", "8A8680", nullptr},
};

// Colours for one part of the editor, written with '#', and with two more digits for opacity where
// it is not solid.
struct ColourEntry
{
    const char *key;
    const char *dark;
    const char *light;
};

// The last two of eight digits are the opacity: 33 is 51 of 255, a fifth, and 55 is a third.
// "#00000000" is fully transparent and hides a part that would otherwise inherit a visible colour
// from the base theme. The gutter repeats the editor's background so that no edge shows between
// them; change both together.
constexpr std::array colours{
    ColourEntry{"editor.background", "#0B0C0D", "#F5F2EA"},
    ColourEntry{"editor.foreground", "#E7E7E4", "#1C1B18"},
    ColourEntry{"editor.lineHighlightBackground", "#00000000", "#00000000"},
    ColourEntry{"editor.lineHighlightBorder", "#00000000", "#00000000"},
    ColourEntry{"editorCursor.foreground", "#B89466", "#9A7044"},
    ColourEntry{"editor.selectionBackground", "#B8946633", "#9A704433"},
    ColourEntry{"editorLineNumber.foreground", "#4A4A46", "#B3AEA4"},
    ColourEntry{"editorLineNumber.activeForeground", "#B89466", "#9A7044"},
    ColourEntry{"editorIndentGuide.background", "#00000000", "#00000000"},
    ColourEntry{"editorIndentGuide.activeBackground", "#00000000", "#00000000"},
    ColourEntry{"editorWidget.background", "#18191C", "#FFFCF6"},
    ColourEntry{"editorWidget.border", "#FFFFFF1F", "#00000024"},
    ColourEntry{"editorSuggestWidget.background", "#18191C", "#FFFCF6"},
    ColourEntry{"editorSuggestWidget.selectedBackground", "#B8946633", "#9A704433"},
    ColourEntry{"editorGutter.background", "#0B0C0D", "#F5F2EA"},
    ColourEntry{"editorRuler.foreground", "#00000000", "#00000000"},
    ColourEntry{"editorOverviewRuler.border", "#00000000", "#00000000"},
    ColourEntry{"scrollbar.shadow", "#00000000", "#00000000"},
    ColourEntry{"scrollbarSlider.background", "#B8946633", "#9A704433"},
    ColourEntry{"scrollbarSlider.hoverBackground", "#B8946655", "#9A704455"},
    ColourEntry{"focusBorder", "#00000000", "#00000000"},
    ColourEntry{"editorBracketMatch.background", "#B8946622", "#9A704422"},
    ColourEntry{"editorBracketMatch.border", "#B8946666", "#9A704466"},
};

// The editor's own font stack, monospaced, with the system's fonts first.
constexpr const char *fontFamily = "ui-monospace, SFMono-Regular, Menlo, Cascadia Mono, Consolas, "
                                   "monospace";
// Sizes are in pixels. Monaco reads a line height below 8 as a multiple of the font size, so 22 is
// taken as it stands, about 1.6 times the font size.
constexpr double fontSize = 13.5;
constexpr int lineHeight = 22;
constexpr double letterSpacing = 0.35;
// The fallback for text that gives no hint: detectIndentation is on in viewOptions, so a file's
// own indentation takes precedence over this and over insertSpaces.
constexpr int tabSize = 4;
constexpr int paddingTop = 18;
constexpr int paddingBottom = 18;
constexpr int scrollbarSize = 8;

} // namespace

QJsonObject MonacoTheme::definition(bool light)
{
    QJsonArray rules;
    for (const TokenRule &rule : tokenRules) {
        QJsonObject entry{
            {u"token"_s, QString::fromLatin1(rule.token)},
            {u"foreground"_s, QString::fromLatin1(light ? rule.light : rule.dark)},
        };
        // The key is left out rather than sent empty, because an empty style would clear an
        // inherited one.
        if (rule.fontStyle) {
            entry.insert(u"fontStyle"_s, QString::fromLatin1(rule.fontStyle));
        }
        rules.append(entry);
    }
    QJsonObject colourMap;
    for (const ColourEntry &colour : colours) {
        colourMap.insert(QString::fromLatin1(colour.key),
                         QString::fromLatin1(light ? colour.light : colour.dark));
    }
    // The base has to be one of Monaco's built-in themes, so the built-in ids are used here and
    // not the host's own. With inherit on, it supplies whatever the tables leave out, which is why
    // it must be of the same lightness.
    return QJsonObject{
        {u"base"_s, QString::fromLatin1(light ? builtInLightId : builtInDarkId)},
        {u"inherit"_s, true},
        {u"rules"_s, rules},
        {u"colors"_s, colourMap},
    };
}

// ownDefined tells whether the page already knows the host's themes. Passing false gives a
// built-in theme of the same lightness, which can be applied before any definition is sent.
QString MonacoTheme::themeId(bool light, bool ownDefined)
{
    if (ownDefined) {
        return QString::fromLatin1(light ? lightId : darkId);
    }
    return QString::fromLatin1(light ? builtInLightId : builtInDarkId);
}

// The theme id is passed on as given; callers get it from themeId. Some options depend on each
// other or on the colours above: the line highlight is limited to the gutter and its colours are
// transparent, so the current line stands out by its number's colour. The overview ruler is
// emptied by zero lanes together with its border and cursor switched off. automaticLayout makes
// the editor follow the size of its container without a layout call.
QJsonObject MonacoTheme::viewOptions(const QString &theme)
{
    return QJsonObject{
        {u"theme"_s, theme},
        {u"fontSize"_s, fontSize},
        {u"fontFamily"_s, QString::fromLatin1(fontFamily)},
        {u"fontLigatures"_s, false},
        {u"lineHeight"_s, lineHeight},
        {u"letterSpacing"_s, letterSpacing},
        {u"minimap"_s, QJsonObject{{u"enabled"_s, false}}},
        {u"lineNumbers"_s, u"on"_s},
        {u"rulers"_s, QJsonArray()},
        {u"tabSize"_s, tabSize},
        {u"insertSpaces"_s, true},
        {u"detectIndentation"_s, true},
        {u"automaticLayout"_s, true},
        {u"padding"_s, QJsonObject{{u"top"_s, paddingTop}, {u"bottom"_s, paddingBottom}}},
        {u"scrollbar"_s,
         QJsonObject{
             {u"verticalScrollbarSize"_s, scrollbarSize},
             {u"horizontalScrollbarSize"_s, scrollbarSize},
             {u"useShadows"_s, false},
         }},
        {u"scrollBeyondLastLine"_s, false},
        {u"smoothScrolling"_s, true},
        {u"mouseWheelZoom"_s, false},
        {u"cursorBlinking"_s, u"phase"_s},
        {u"cursorStyle"_s, u"line-thin"_s},
        {u"cursorWidth"_s, 1},
        {u"renderLineHighlight"_s, u"gutter"_s},
        {u"bracketPairColorization"_s, QJsonObject{{u"enabled"_s, false}}},
        {u"guides"_s,
         QJsonObject{
             {u"bracketPairs"_s, false},
             {u"indentation"_s, false},
         }},
        {u"selectionHighlight"_s, true},
        {u"occurrencesHighlight"_s, u"singleFile"_s},
        {u"roundedSelection"_s, false},
        {u"folding"_s, true},
        {u"showFoldingControls"_s, u"mouseover"_s},
        {u"stickyScroll"_s, QJsonObject{{u"enabled"_s, false}}},
        {u"overviewRulerBorder"_s, false},
        {u"tabFocusMode"_s, false},
        {u"useTabStops"_s, true},
        {u"stickyTabStops"_s, true},
        {u"autoIndent"_s, u"full"_s},
        {u"tabCompletion"_s, u"on"_s},
        {u"acceptSuggestionOnEnter"_s, u"on"_s},
        {u"snippetSuggestions"_s, u"inline"_s},
        {u"glyphMargin"_s, false},
        {u"lineDecorationsWidth"_s, 10},
        {u"lineNumbersMinChars"_s, 3},
        {u"overviewRulerLanes"_s, 0},
        {u"hideCursorInOverviewRuler"_s, true},
        {u"renderLineHighlightOnlyWhenFocus"_s, true},
        {u"matchBrackets"_s, u"near"_s},
    };
}

} // namespace hv
