/*
 * Builds one constant table that maps a language key to its list of snippets, and hands out a
 * reference to it. snippetsFor searches it from the top after _normalize has reduced the editor's
 * language id to a key, so a new language needs an entry here and, if it goes by other names,
 * aliases there. The items are complete once the table is built: live and snippet have already
 * removed the marks and recorded the stops, and asMonacoSnippet later turns these into insert
 * text. The order within a list is the order in which suggest adds its snippets.
 */
#include "editor/completion.h"

using namespace Qt::StringLiterals;

namespace hv {

// The editor's own snippets by table key, built at first use. Bodies mark the final cursor with
// "|"; the PHP entries are mostly templates with named placeholders.
const QList<std::pair<QString, QList<CompletionItem>>> &CompletionEngine::_snippets()
{
    using Item = CompletionItem;
    // A live template cuts out each "#name#" and keeps the name as a tab stop: "foreach ($#array#
    // as $#item#) {" becomes "foreach ($array as $item) {" with stops [10, 15) and [20, 24). The
    // "$" stands outside the stop, so typing over the name keeps it. A snippet body has just the
    // "|", which leaves one empty stop: "if (|) {" becomes "if () {" with the stop and the cursor
    // at 4. Keep to one "|" in a body, since the last of several wins.
    static const QList<std::pair<QString, QList<CompletionItem>>> table{
        {u"dart"_s,
         {
             Item::snippet(u"if"_s, u"if (|) {\n    \n}", u"if"_s),
             Item::snippet(u"for"_s, u"for (var i = 0; i < |; i++) {\n    \n}", u"for"_s),
             Item::snippet(u"while"_s, u"while (|) {\n    \n}"),
             Item::snippet(u"class"_s, u"class | {\n  \n}"),
             Item::snippet(u"stless"_s,
                           u"class | extends StatelessWidget {\n"
                           u"  @override\n"
                           u"  Widget build(BuildContext context) {\n"
                           u"    return Container();\n"
                           u"  }\n"
                           u"}"),
             Item::snippet(u"try"_s, u"try {\n    |\n} catch (e) {\n    \n}"),
             Item::snippet(u"switch"_s, u"switch (|) {\n  case value:\n    break;\n}"),
         }},
        {u"php"_s,
         {
             Item::live(u"if"_s, u"if (#condition#) {\n    #END#\n}", u"if"_s),
             Item::live(u"else"_s, u"else {\n    #END#\n}", u"else"_s),
             Item::live(u"elseif"_s, u"elseif (#condition#) {\n    #END#\n}", u"elseif"_s),
             Item::live(u"fore"_s, u"foreach ($#array# as $#item#) {\n    #END#\n}", u"foreach"_s),
             Item::live(u"forek"_s,
                        u"foreach ($#array# as $#key# => $#item#) {\n    #END#\n}",
                        u"foreach k=>v"_s),
             Item::live(u"fori"_s,
                        u"for ($#i# = 0; $#i# < #limit#; $#i#++) {\n    #END#\n}",
                        u"for"_s),
             Item::live(u"wh"_s, u"while (#condition#) {\n    #END#\n}", u"while"_s),
             Item::live(u"eco"_s, u"echo #END#;", u"echo"_s),
             Item::live(u"pubf"_s,
                        u"public function #name#(#END#)\n{\n    \n}",
                        u"public function"_s),
             Item::live(u"prif"_s,
                        u"private function #name#(#END#)\n{\n    \n}",
                        u"private function"_s),
             Item::live(u"prof"_s,
                        u"protected function #name#(#END#)\n{\n    \n}",
                        u"protected function"_s),
             Item::live(u"pubsf"_s,
                        u"public static function #name#(#END#)\n{\n    \n}",
                        u"public static"_s),
             Item::live(u"rqr"_s, u"require '#END#';", u"require"_s),
             Item::live(u"rqro"_s, u"require_once '#END#';", u"require_once"_s),
             Item::live(u"inc"_s, u"include '#END#';", u"include"_s),
             Item::live(u"inco"_s, u"include_once '#END#';", u"include_once"_s),
             Item::live(u"thr"_s, u"throw new #Exception#(#END#);", u"throw"_s),
             Item::live(u"try"_s,
                        u"try {\n    #END#\n} catch (Exception $e) {\n    \n}",
                        u"try/catch"_s),
             Item::live(u"cls"_s, u"class #Name#\n{\n    #END#\n}", u"class"_s),
             Item::live(u"t"_s, u"$this->#END#", u"$this->"_s),
             Item::live(u"th"_s, u"$this", u"$this"_s),
             Item::live(u"php"_s, u"<?php\n\n#END#", u"php"_s),
             Item::live(u"ns"_s, u"namespace #Name#;\n\n#END#", u"namespace"_s),
             Item::live(u"fun"_s, u"function #name#(#END#)\n{\n    \n}", u"function"_s),
             Item::snippet(u"foreach"_s, u"foreach (| as $item) {\n    \n}"),
             Item::snippet(u"function"_s, u"function |()\n{\n    \n}"),
             Item::snippet(u"class"_s, u"class |\n{\n    \n}"),
         }},
        {u"js"_s,
         {
             Item::snippet(u"if"_s, u"if (|) {\n    \n}"),
             Item::snippet(u"for"_s, u"for (let i = 0; i < |; i++) {\n    \n}"),
             Item::snippet(u"function"_s, u"function |() {\n    \n}"),
             Item::snippet(u"arrow"_s, u"(|) => {\n    \n}"),
             Item::snippet(u"log"_s, u"console.log(|)"),
             Item::snippet(u"try"_s, u"try {\n    |\n} catch (e) {\n    \n}"),
         }},
        {u"python"_s,
         {
             Item::snippet(u"if"_s, u"if |:\n    pass"),
             Item::snippet(u"for"_s, u"for item in |:\n    pass"),
             Item::snippet(u"def"_s, u"def |():\n    pass"),
             Item::snippet(u"class"_s, u"class |:\n    def __init__(self):\n        pass"),
             Item::snippet(u"with"_s, u"with | as f:\n    pass"),
             Item::snippet(u"try"_s, u"try:\n    |\nexcept Exception as e:\n    "),
         }},
        {u"swift"_s,
         {
             Item::snippet(u"if"_s, u"if | {\n    \n}"),
             Item::snippet(u"guard"_s, u"guard | else {\n    return\n}"),
             Item::snippet(u"func"_s, u"func |() {\n    \n}"),
             Item::snippet(u"struct"_s, u"struct | {\n    \n}"),
             Item::snippet(u"for"_s, u"for item in | {\n    \n}"),
         }},
        {u"html"_s,
         {
             Item::snippet(u"div"_s, u"<div>\n    |\n</div>"),
             Item::snippet(u"span"_s, u"<span>|</span>"),
             Item::snippet(u"a"_s, u"<a href=\"|\">\n</a>"),
             Item::snippet(u"img"_s, u"<img src=\"|\" alt=\"\">"),
         }},
        {u"go"_s,
         {
             Item::snippet(u"if"_s, u"if | {\n    \n}"),
             Item::snippet(u"for"_s, u"for | {\n    \n}"),
             Item::snippet(u"func"_s, u"func |() {\n    \n}"),
         }},
        {u"rust"_s,
         {
             Item::snippet(u"if"_s, u"if | {\n    \n}"),
             Item::snippet(u"fn"_s, u"fn |() {\n    \n}"),
             Item::snippet(u"match"_s, u"match | {\n    _ => {}\n}"),
         }},
        {u"java"_s,
         {
             Item::snippet(u"if"_s, u"if (|) {\n    \n}"),
             Item::snippet(u"for"_s, u"for (int i = 0; i < |; i++) {\n    \n}"),
             Item::snippet(u"class"_s, u"public class | {\n    \n}"),
         }},
        {QString(),
         {
             Item::snippet(u"if"_s, u"if (|) {\n    \n}"),
             Item::snippet(u"for"_s, u"for (|) {\n    \n}"),
         }},
    };
    // The table is initialised once, even when several threads make the first call together, and
    // is constant from then on, so the reference stays valid until static objects are destroyed at
    // exit. snippetsFor returns its list by value, which shares the data until someone modifies
    // the copy. Labels should stay unique within a list, because snippetNamed stops at the first
    // match. suggest, in contrast, offers every label that starts with the typed word: "fore" in
    // PHP brings fore, forek and foreach, in that order. An item without a detail gets a general
    // one there.
    return table;
}

} // namespace hv
