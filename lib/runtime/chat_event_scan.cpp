// Reads the usual stream event straight from its bytes: one pass, nothing copied but the delta
// itself. It follows the same path as the JSON library's reader (chat_event_reader.cpp) and
// declines, for that reader to decide, anything it is not sure to read the same way.

#include "runtime/chat_sse.h"

#include <string>
#include <string_view>

namespace hv {

namespace {

// Deeper nesting is left to the full reader.
constexpr int _maxDepth = 64;
// A number longer than this (or with an exponent) is left to the full reader, which alone knows
// how it takes one out of range.
constexpr qsizetype _maxNumber = 24;

// A cursor moves from _at to _end once, by recursive descent, and the fields at the end collect
// what matters on the way. A false from any step ends the whole scan, so no method puts the cursor
// back to try again. The object holds pointers into the bytes, which must outlive it, and serves a
// single read().
class EventScan final
{
public:
    explicit EventScan(QByteArrayView bytes)
        : _at(bytes.data())
        , _end(bytes.data() + bytes.size())
    {}

    // The result is put together only after the whole payload has proved well-formed, so a broken
    // tail never yields half an event.
    [[nodiscard]] std::optional<ChatSse::Event> read()
    {
        _space();
        if (!_value(Role::root, 0, nullptr)) {
            return std::nullopt;
        }
        _space();
        // Bytes left after the root value, such as a second object, make the scan decline.
        if (_at != _end) {
            return std::nullopt;
        }
        ChatSse::Event event;
        event.error = _error;
        // A delta that is present shuts out message even without content: a choice of
        // {"delta":{},"message":{"content":"a"}} yields no text. An empty content string counts as
        // none and falls through to `text`.
        const Part *part = _delta.present ? &_delta : _message.present ? &_message : nullptr;
        // These conditions guard the delta alone; an error without usable choices is still
        // reported.
        if (_rootObject && _choicesArray && _firstIsObject) {
            if (part && part->object && part->content && !part->content->empty()) {
                event.delta = QString::fromUtf8(part->content->data(),
                                                qsizetype(part->content->size()));
            } else if (_text && !_text->empty()) {
                event.delta = QString::fromUtf8(_text->data(), qsizetype(_text->size()));
            }
        }
        return event;
    }

private:
    enum class Role { other, root, choices, choice, delta, message, text, content, error };
    enum class Kind { object, array, string, null, other };

    // `present` tells a missing key from one whose value is no object: {"delta":5} is present but
    // not an object, and still takes precedence over message.
    struct Part
    {
        bool present = false;
        bool object = false;
        std::optional<std::string> content;
    };

    void _space()
    {
        while (_at != _end && (*_at == ' ' || *_at == '\n' || *_at == '\r' || *_at == '\t')) {
            ++_at;
        }
    }

    // Moves only on a match, so a failed try leaves the cursor in place for the next alternative.
    bool _eat(char c)
    {
        if (_at == _end || *_at != c) {
            return false;
        }
        ++_at;
        return true;
    }

    // A value in `role`; `part` is the delta or message whose content a content role sets.
    bool _value(Role role, int depth, Part *part)
    {
        if (_at == _end) {
            return false;
        }
        switch (*_at) {
        case '{':
            // The role's state is reset before the members are read; doing it afterwards would
            // wipe what they had just stored.
            _begin(role, Kind::object, part, nullptr);
            return _object(role, depth + 1);
        case '[':
            _begin(role, Kind::array, part, nullptr);
            return _array(role, depth + 1);
        case '"': {
            // Other strings are checked for validity but not decoded, so skipped text costs no
            // allocation.
            const bool kept = role == Role::text || role == Role::content;
            std::string text;
            if (!_string(kept ? &text : nullptr)) {
                return false;
            }
            // A string is recorded after it is read, unlike an object or array, because its
            // decoded text is what gets stored.
            _begin(role, Kind::string, part, kept ? &text : nullptr);
            return true;
        }
        case 't':
            return _word("true") && _scalar(role, Kind::other, part);
        case 'f':
            return _word("false") && _scalar(role, Kind::other, part);
        case 'n':
            return _word("null") && _scalar(role, Kind::null, part);
        default:
            // Anything that starts no other value lands here too, and _number declines it for want
            // of a digit.
            return _number() && _scalar(role, Kind::other, part);
        }
    }

    bool _scalar(Role role, Kind kind, Part *part)
    {
        _begin(role, kind, part, nullptr);
        return true;
    }

    // What the start of a value in `role` changes; `text` is the value of a kept string.
    void _begin(Role role, Kind kind, Part *part, std::string *text)
    {
        // Each case overwrites what an earlier value in the same role left, so the last of several
        // equal keys wins: {"delta":{"content":"a"},"delta":{}} ends without content.
        switch (role) {
        case Role::root:
            _rootObject = kind == Kind::object;
            break;
        case Role::choices:
            // A repeated `choices` discards everything found under the earlier one, so fields of
            // two arrays never mix.
            _choicesArray = kind == Kind::array;
            _firstIsObject = false;
            _delta = {};
            _message = {};
            _text.reset();
            break;
        case Role::choice:
            _firstIsObject = kind == Kind::object;
            break;
        case Role::delta:
            _delta = {true, kind == Kind::object, std::nullopt};
            break;
        case Role::message:
            _message = {true, kind == Kind::object, std::nullopt};
            break;
        case Role::text:
            _text = text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
            break;
        case Role::content:
            // `part` is not null here: _member gives the content role only inside a delta or
            // message, and _object passes the matching part for both. A content that is no string
            // clears the stored one.
            part->content = text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
            break;
        case Role::error:
            // Even false, 0 or an empty string counts as an error; a later "error": null clears
            // the flag again.
            _error = kind != Kind::null;
            break;
        case Role::other:
            break;
        }
    }

    // The role of the value under `key` in an object of `role`.
    static Role _member(Role role, std::string_view key)
    {
        // A key has meaning only in its place: "content" directly in the root or in a nested
        // object is Role::other and is skipped.
        switch (role) {
        case Role::root:
            return key == "choices" ? Role::choices : key == "error" ? Role::error : Role::other;
        case Role::choice:
            return key == "delta"     ? Role::delta
                   : key == "message" ? Role::message
                   : key == "text"    ? Role::text
                                      : Role::other;
        case Role::delta:
        case Role::message:
            return key == "content" ? Role::content : Role::other;
        default:
            return Role::other;
        }
    }

    bool _object(Role role, int depth)
    {
        // The root container has depth 1, so 64 nested levels pass and the 65th declines. This
        // also bounds the recursion through _value.
        if (depth > _maxDepth) {
            return false;
        }
        ++_at; // '{'
        const bool followed = role == Role::root || role == Role::choice || role == Role::delta
                              || role == Role::message;
        // Members write into the part that belongs to this object; in other roles no member needs
        // one.
        Part *part = role == Role::delta ? &_delta : role == Role::message ? &_message : nullptr;
        _space();
        // The empty object is handled before the loop, so the loop can demand a key after each
        // comma and {"a":1,} is declined.
        if (_eat('}')) {
            return true;
        }
        for (;;) {
            // The key is a view into the payload, used before the cursor leaves this member and
            // never stored.
            std::string_view key;
            if (!_key(key)) {
                return false;
            }
            _space();
            if (!_eat(':')) {
                return false;
            }
            _space();
            if (!_value(followed ? _member(role, key) : Role::other, depth, part)) {
                return false;
            }
            _space();
            if (_eat('}')) {
                return true;
            }
            if (!_eat(',')) {
                return false;
            }
            _space();
        }
    }

    bool _array(Role role, int depth)
    {
        if (depth > _maxDepth) {
            return false;
        }
        ++_at; // '['
        _space();
        if (_eat(']')) {
            return true;
        }
        for (qsizetype index = 0;; ++index) {
            // Only the first element is read as a choice; later ones are walked for validity. With
            // [1,{"delta":{"content":"a"}}] the first is no object, so there is no delta.
            const Role element = role == Role::choices && index == 0 ? Role::choice : Role::other;
            if (!_value(element, depth, nullptr)) {
                return false;
            }
            _space();
            if (_eat(']')) {
                return true;
            }
            if (!_eat(',')) {
                return false;
            }
            _space();
        }
    }

    bool _word(std::string_view word)
    {
        // The length is compared first, so the view never reaches past _end. A longer word such as
        // "truex" passes here, but its "x" fails in the caller, which expects a comma, a closing
        // bracket or the end.
        if (_end - _at < qsizetype(word.size()) || std::string_view(_at, word.size()) != word) {
            return false;
        }
        _at += word.size();
        return true;
    }

    static bool _isDigit(char c) { return c >= '0' && c <= '9'; }

    bool _number()
    {
        // Only the form is checked and the value is never computed, since no field of the event is
        // a number.
        const char *const from = _at;
        _eat('-');
        // A leading zero stands alone: in "01" the scan stops before the 1, and the caller
        // declines it as a stray byte.
        if (_eat('0')) {
        } else if (_at != _end && _isDigit(*_at)) {
            while (_at != _end && _isDigit(*_at)) {
                ++_at;
            }
        } else {
            return false;
        }
        if (_eat('.')) {
            // JSON wants at least one digit after the point, so "1." is declined.
            if (_at == _end || !_isDigit(*_at)) {
                return false;
            }
            while (_at != _end && _isDigit(*_at)) {
                ++_at;
            }
        }
        if (_at != _end && (*_at == 'e' || *_at == 'E')) {
            return false;
        }
        // The length includes sign and point: 24 characters pass, 25 do not.
        return _at - from <= _maxNumber;
    }

    // A key without escapes, as a view of the bytes.
    bool _key(std::string_view &key)
    {
        if (!_eat('"')) {
            return false;
        }
        const char *const from = _at;
        for (;;) {
            if (_at == _end) {
                return false;
            }
            // Where char is signed, a byte of 0x80 or more would be negative and pass for a
            // control character below; the cast prevents that.
            const auto c = static_cast<unsigned char>(*_at);
            if (c == '"') {
                key = std::string_view(from, size_t(_at - from));
                ++_at;
                return true;
            }
            if (c == '\\' || c < 0x20) {
                return false;
            }
            if (c < 0x80) {
                ++_at;
            } else if (!_utf8()) {
                return false;
            }
        }
    }

    // A string value; its text is decoded into `out` when it is given.
    bool _string(std::string *out)
    {
        ++_at; // '"'
        // `run` is the start of the plain bytes not yet copied; they are appended in one piece at
        // an escape or at the closing quote. For ab\ncd that means "ab", then the line feed from
        // _escape, then "cd".
        const char *run = _at;
        const auto flush = [&] {
            if (out && _at > run) {
                out->append(run, size_t(_at - run));
            }
        };
        for (;;) {
            if (_at == _end) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*_at);
            if (c == '"') {
                flush();
                ++_at;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                flush();
                ++_at;
                if (!_escape(out)) {
                    return false;
                }
                // Restarting behind the escape keeps its raw characters out of the next piece.
                run = _at;
            } else if (c < 0x80) {
                ++_at;
            } else if (!_utf8()) {
                return false;
            }
        }
    }

    // One escape after its backslash.
    bool _escape(std::string *out)
    {
        if (_at == _end) {
            return false;
        }
        char plain = 0;
        switch (*_at) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            break;
        default:
            return false;
        }
        ++_at;
        if (plain != 0) {
            if (out) {
                out->push_back(plain);
            }
            return true;
        }
        char32_t code = 0;
        if (!_hex(code)) {
            return false;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false; // a low surrogate without its high one
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low = 0;
            if (!_eat('\\') || !_eat('u') || !_hex(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) {
            _encode(*out, code);
        }
        return true;
    }

    bool _hex(char32_t &code)
    {
        // One check covers all four digits, so the loop reads without testing for the end.
        if (_end - _at < 4) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *_at++;
            // Each digit pushes the earlier ones up four bits: 00e9 becomes 0xE9.
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= char32_t(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= char32_t(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= char32_t(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    static void _encode(std::string &out, char32_t code)
    {
        // _escape has already ruled out lone surrogates, and a pair gives at most 0x10FFFF, so
        // four bytes suffice. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }

    // One well-formed multi-byte UTF-8 sequence (no overlong form, no surrogate, nothing past
    // U+10FFFF), which the full reader also requires.
    bool _utf8()
    {
        // Callers come here with a byte of 0x80 or more under the cursor, so byte(0) exists; the
        // others may be read only once `left` has been checked.
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(_at[i]); };
        const auto left = _end - _at;
        const unsigned char lead = byte(0);
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        qsizetype length = 0;
        // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so
        // neither range starts a sequence.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Only the second byte has special bounds: after E0 it starts at A0, which excludes
            // codes below U+0800, and after ED it ends at 9F, just before the surrogates at
            // U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 starts at U+10000, and F4 8F ends at U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The order matters: a sequence cut off by the end of the payload is declined before
        // byte(1) is read.
        if (left < length || byte(1) < low || byte(1) > high) {
            return false;
        }
        for (qsizetype i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) {
                return false;
            }
        }
        _at += length;
        return true;
    }

    const char *_at;
    const char *const _end;
    // The flags start false, so a missing key has the same effect as a value of the wrong kind.
    bool _rootObject = false;
    bool _choicesArray = false;
    bool _firstIsObject = false;
    Part _delta;
    Part _message;
    std::optional<std::string> _text;
    bool _error = false;
};

bool _isAsciiSpace(char c)
{
    // The range runs from tab to carriage return and so takes in vertical tab and form feed, which
    // _space does not accept between JSON tokens.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

// The returned event owns its text, so the payload need not outlive the call.
std::optional<ChatSse::Event> ChatSse::scanEvent(QByteArrayView payload)
{
    return EventScan(payload).read();
}

std::optional<QByteArrayView> ChatSse::plainPayload(QByteArrayView line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && _isAsciiSpace(line[from])) {
        ++from;
    }
    // The prefix is case-sensitive and must be the first thing after ASCII white space.
    if (!line.sliced(from).startsWith("data:")) {
        return std::nullopt;
    }
    from += 5;
    while (from < to && _isAsciiSpace(line[from])) {
        ++from;
    }
    // The end is trimmed no further than `from`, so "data:   " gives an empty view rather than
    // nothing.
    while (to > from && _isAsciiSpace(line[to - 1])) {
        --to;
    }
    // A byte past ASCII at either end may belong to a white-space character that the decoded
    // form trims too.
    if (from < to
        && (static_cast<unsigned char>(line[from]) >= 0x80
            || static_cast<unsigned char>(line[to - 1]) >= 0x80)) {
        return std::nullopt;
    }
    // The result points into `line` and is valid only as long as its bytes are.
    return line.sliced(from, to - from);
}

bool ChatSse::isAsciiBlank(QByteArrayView line)
{
    // An empty line passes as blank too.
    for (const char c : line) {
        if (!_isAsciiSpace(c)) {
            return false;
        }
    }
    return true;
}

} // namespace hv
