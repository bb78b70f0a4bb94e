/*
 * Lets a tool call held as JSON be spelled in several ways. toolName folds synonyms of a tool into
 * one name, while the argument readers go through _first, which tries alternative keys in order
 * and takes the first value that is not blank. Both rest on _member, so a missing argument comes
 * out as nullopt or an empty string.
 */
#include "agent/agent_call.h"

#include "core/text.h"
#include "project/file_patch.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

std::optional<QString> _member(const Json &args, std::string_view key)
{
    if (!args.is_object()) {
        return std::nullopt;
    }
    const auto it = args.find(key);
    return it == args.end() ? std::nullopt : json::textForm(*it);
}

const QHash<QString, QString> &_aliases()
{
    static const QHash<QString, QString> aliases{
        {u"read"_s, u"read"_s},     {u"read_file"_s, u"read"_s},    {u"cat"_s, u"read"_s},
        {u"open"_s, u"read"_s},     {u"tree"_s, u"tree"_s},         {u"ls"_s, u"tree"_s},
        {u"list"_s, u"tree"_s},     {u"dir"_s, u"tree"_s},          {u"search"_s, u"search"_s},
        {u"grep"_s, u"search"_s},   {u"patch"_s, u"patch"_s},       {u"edit"_s, u"patch"_s},
        {u"replace"_s, u"patch"_s}, {u"str_replace"_s, u"patch"_s}, {u"write"_s, u"write"_s},
        {u"create"_s, u"write"_s},  {u"update"_s, u"write"_s},      {u"mkdir"_s, u"mkdir"_s},
        {u"makedir"_s, u"mkdir"_s}, {u"done"_s, u"done"_s},         {u"finish"_s, u"done"_s},
        {u"stop"_s, u"done"_s},     {u"ask"_s, u"ask"_s},           {u"question"_s, u"ask"_s},
    };
    return aliases;
}

} // namespace

QString AgentCall::toolName(const Json &args)
{
    std::optional<QString> written;
    for (const std::string_view key : {"tool", "name", "action"}) {
        written = _member(args, key);
        // The first key present decides, even when its text is blank; later keys are then not
        // tried.
        if (written) {
            break;
        }
    }
    const QString name = trimmed(written.value_or(QString())).toLower();
    // "find" is ambiguous, so its arguments decide: a path without a query means read, anything
    // else search.
    if (name == u"find") {
        const bool hasPath = _member(args, "path").has_value();
        return hasPath && isBlank(_member(args, "query").value_or(QString())) ? u"read"_s
                                                                              : u"search"_s;
    }
    // An unknown name passes through trimmed and in lower case, so "Read_File" gives "read" but
    // "Foo" gives "foo".
    return _aliases().value(name, name);
}

std::optional<QString> AgentCall::arg(std::string_view key) const
{
    return _member(args, key);
}

void AgentCall::setArg(std::string_view key, const QString &value)
{
    // Arguments that are not an object are discarded here, since a member can only be set on an
    // object.
    if (!args.is_object()) {
        args = Json::object();
    }
    args[std::string(key)] = json::from(value);
}

QString AgentCall::_first(std::initializer_list<std::string_view> keys) const
{
    for (const std::string_view key : keys) {
        std::optional<QString> value = arg(key);
        // Blank values are skipped, so {"path": " ", "file": "a.txt"} yields "a.txt"; the chosen
        // value keeps its own outer whitespace.
        if (value && !isBlank(*value)) {
            return *std::move(value);
        }
    }
    return {};
}

QString AgentCall::path() const
{
    return FilePatch::normalize(_first({"path", "file", "target"}));
}

bool AgentCall::hasPath() const
{
    // Tests the text as written, before the normalizing that path() applies.
    return !_first({"path", "file", "target"}).isEmpty();
}

QString AgentCall::content() const
{
    return _first({"content", "text", "body", "after"});
}

QString AgentCall::search() const
{
    return _first({"search", "find", "old", "from"});
}

QString AgentCall::replace() const
{
    return _first({"replace", "new", "to", "with"});
}

QString AgentCall::comment() const
{
    return _first({"comment", "message", "reason", "answer"});
}

QString AgentCall::query() const
{
    // "find" is also a key of search(), so one argument can answer both.
    return _first({"query", "q", "find", "needle"});
}

} // namespace hv
