// Reads one event of the stream without building its JSON tree: the usual event carries one
// short delta, and a tree per token would be most of the client's work.

#include "runtime/chat_sse.h"

#include <string>
#include <vector>

namespace hv {

namespace {

// Follows the path root.choices[0].{delta,message}.content and root.choices[0].text; a key
// that repeats counts with its last value, as in the parsed tree.
class EventSax final : public nlohmann::json_sax<Json>
{
public:
    // What a value means by its place in the tree. `other` marks a place off the followed paths;
    // everything nested in it is `other` too.
    enum class Role { other, root, choices, choice, delta, message, text, content, error };

    bool null() override { return _scalar(nullptr, true); }
    bool boolean(bool) override { return _scalar(nullptr, false); }
    bool number_integer(number_integer_t) override { return _scalar(nullptr, false); }
    bool number_unsigned(number_unsigned_t) override { return _scalar(nullptr, false); }
    bool number_float(number_float_t, const string_t &) override { return _scalar(nullptr, false); }
    bool string(string_t &value) override { return _scalar(&value, false); }
    bool binary(binary_t &) override { return _scalar(nullptr, false); }
    bool start_object(std::size_t) override { return _open(true); }
    bool end_object() override { return _close(); }
    bool start_array(std::size_t) override { return _open(false); }
    bool end_array() override { return _close(); }
    bool key(string_t &value) override
    {
        // Kept in the enclosing object's frame until the value arrives and `_slot` reads it.
        _stack.back().key = std::move(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

    [[nodiscard]] ChatSse::Event event() const
    {
        ChatSse::Event result;
        result.error = _error;
        // A delta that is present hides the message even when it has no content; the fallback is
        // then `text`. With `"delta":{}`, `"message":{"content":"a"}` and `"text":"b"` in the
        // first choice, the result is "b".
        const Part *part = _delta.present ? &_delta : _message.present ? &_message : nullptr;
        // Tested at the end, since a repeated key may have replaced an earlier container with a
        // value of another kind.
        if (_rootObject && _choicesArray && _firstIsObject) {
            if (part && part->object && part->content && !part->content->empty()) {
                result.delta = QString::fromStdString(*part->content);
            } else if (_text && !_text->empty()) {
                result.delta = QString::fromStdString(*_text);
            }
        }
        return result;
    }

private:
    struct Frame
    {
        bool object = false;
        Role role = Role::other;
        std::string key;
        // Position of the latest array element; starting at -1 makes the first increment give 0.
        // Unused for objects.
        qsizetype index = -1;
    };
    struct Part
    {
        bool present = false;
        bool object = false;
        std::optional<std::string> content;
    };

    // Finds the role of the value about to start from the innermost open container. It advances
    // the array index, so it must run exactly once per value: a second call for the first choice
    // would see index 1 and return `other`.
    Role _slot()
    {
        if (_stack.empty()) {
            return Role::root;
        }
        Frame &frame = _stack.back();
        if (!frame.object) {
            ++frame.index;
            return frame.role == Role::choices && frame.index == 0 ? Role::choice : Role::other;
        }
        switch (frame.role) {
        case Role::root:
            return frame.key == "choices" ? Role::choices
                   : frame.key == "error" ? Role::error
                                          : Role::other;
        case Role::choice:
            return frame.key == "delta"     ? Role::delta
                   : frame.key == "message" ? Role::message
                   : frame.key == "text"    ? Role::text
                                            : Role::other;
        case Role::delta:
        case Role::message:
            return frame.key == "content" ? Role::content : Role::other;
        default:
            return Role::other;
        }
    }

    // Starts the value of a slot; `container` is set for an object or array.
    Role _begin(std::optional<bool> container)
    {
        const Role role = _slot();
        const bool object = container.value_or(false);
        switch (role) {
        case Role::root:
            _rootObject = object;
            break;
        // A repeated `choices` replaces the earlier one whole, so all that was gathered from its
        // first element is dropped.
        case Role::choices:
            _choicesArray = container.has_value() && !object;
            _firstIsObject = false;
            _delta = {};
            _message = {};
            _text.reset();
            break;
        case Role::choice:
            _firstIsObject = object;
            break;
        // A new delta starts without content: after `"delta":{"content":"a"},"delta":{}` the "a"
        // is gone.
        case Role::delta:
            _delta = {true, object, std::nullopt};
            break;
        case Role::message:
            _message = {true, object, std::nullopt};
            break;
        case Role::text:
        case Role::content:
            break;
        case Role::error:
        case Role::other:
            break;
        }
        return role;
    }

    bool _scalar(const std::string *text, bool isNull)
    {
        // Runs before any use of the stack's top, which for a scalar is still the parent. The role
        // `content` arises only inside a delta or message frame, so that top tells which of the
        // two to fill.
        const Role role = _begin(std::nullopt);
        std::optional<std::string> value = text ? std::optional<std::string>(*text) : std::nullopt;
        if (role == Role::text) {
            _text = std::move(value);
        } else if (role == Role::content) {
            (_stack.back().role == Role::delta ? _delta : _message).content = std::move(value);
        } else if (role == Role::error) {
            // Any scalar but null counts as an error, even `false`; a later `"error":null` clears
            // it again.
            _error = !isNull;
        }
        return true;
    }

    bool _open(bool object)
    {
        // Must precede the push below: the role depends on the parent's frame, and the content
        // branch also looks at the parent.
        Role role = _begin(object);
        if (role == Role::error) {
            _error = true;
        } else if (role == Role::text) {
            _text.reset(); // the last value counts, and a container is no text
        } else if (role == Role::content) {
            (_stack.back().role == Role::delta ? _delta : _message).content.reset();
        }
        // Only the path to the delta is followed inside containers of the right kind.
        const bool followed = (role == Role::root && object) || (role == Role::choices && !object)
                              || (role == Role::choice && object)
                              || ((role == Role::delta || role == Role::message) && object);
        // A container of the wrong kind, such as a delta that is an array, is pushed as `other`.
        // It still needs a frame, so that `_close` pops its own entry and not the parent's.
        _stack.push_back({object, followed ? role : Role::other, {}, -1});
        return true;
    }

    bool _close()
    {
        _stack.pop_back();
        return true;
    }

    std::vector<Frame> _stack;
    bool _rootObject = false;
    bool _choicesArray = false;
    bool _firstIsObject = false;
    Part _delta;
    Part _message;
    std::optional<std::string> _text;
    bool _error = false;
};

} // namespace

// The second attempt needs the round trip because the parser rejects malformed UTF-8, which would
// lose the whole event over one bad byte.
std::optional<ChatSse::Event> ChatSse::readEvent(QByteArrayView payload)
{
    if (std::optional<Event> event = scanEvent(payload)) {
        return event;
    }
    // What the scan declines is read as the decoded line would give it: the round trip changes
    // nothing but malformed UTF-8, which becomes U+FFFD.
    return parseEvent(QString::fromUtf8(payload).toUtf8());
}

// Nothing for malformed or empty input, or for text after the JSON value: what was gathered before
// the failure is discarded. Valid JSON of another shape, such as `[1]`, still yields an event,
// with no delta set and no error.
std::optional<ChatSse::Event> ChatSse::parseEvent(QByteArrayView payload)
{
    EventSax sax;
    if (!Json::sax_parse(payload.begin(), payload.end(), &sax)) {
        return std::nullopt;
    }
    return sax.event();
}

} // namespace hv
