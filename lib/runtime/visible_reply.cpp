#include "runtime/visible_reply.h"

#include "core/ecma_regex.h"
#include "core/text.h"

#include <array>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The same patterns as ChatSse::visible, so that both read a tag alike. The opening tag is told
// by a plain comparison with letter case ignored, which reads it as its pattern did (KELVIN SIGN
// for k included), without a match object per '<' of the reply.
const QRegularExpression &_closing()
{
    static const QRegularExpression re = ecmaRegex(u"</think>\\s*"_s, EcmaFlag::ignoreCase);
    return re;
}

const QRegularExpression &_blanks()
{
    static const QRegularExpression re = ecmaRegex(u"\\s+"_s);
    return re;
}

const QString &_thinkTag()
{
    static const QString tag = u"<think>"_s;
    return tag;
}

const std::array<QString, 3> &_endOfTurnMarks()
{
    static const std::array<QString, 3> tokens{u"<|im_end|>"_s, u"<|eot_id|>"_s, u"<eos>"_s};
    return tokens;
}

// Whether more text could still turn `tail` (which starts with '<') into a tag.
bool _mayBecomeTag(QStringView tail)
{
    if (tail.size() < _thinkTag().size()
        && QStringView(_thinkTag()).startsWith(tail, Qt::CaseInsensitive)) {
        return true;
    }
    for (const QString &token : _endOfTurnMarks()) {
        if (tail.size() < token.size() && QStringView(token).startsWith(tail)) {
            return true;
        }
    }
    return false;
}

// The first '<' from `from` on that starts, or may still start, a thinking tag or an end-of-turn
// mark; -1 when there is none. Any other '<' (the markup of an HTML reply) is plain text, and the
// text up to the next '<' that matters is shown in one piece. Only 't' and 'T' read as the 't' of
// the tag with letter case ignored; the marks go on with '|' or 'e'.
qsizetype _nextMarkStart(const QString &text, qsizetype from)
{
    const qsizetype size = text.size();
    for (qsizetype open = text.indexOf(u'<', from); open >= 0; open = text.indexOf(u'<', open + 1)) {
        if (open + 1 == size) {
            return open;
        }
        const char16_t next = text[open + 1].unicode();
        if (next == u't' || next == u'T' || next == u'|' || next == u'e') {
            return open;
        }
    }
    return -1;
}

} // namespace

VisibleReply::Change VisibleReply::append(QStringView delta)
{
    _raw.append(delta);
    _scan();
    const QStringView tail = _tail();
    if (_shownBlank && isBlank(tail)) {
        return Change::blank;
    }
    bool same = false;
    if (_reportedFront >= 0) {
        const QStringView fresh = QStringView(_shown).sliced(_reportedFront);
        const QStringView before(_reportedTail);
        // Compared with ==, which holds for empty views whether null or not.
        same = fresh.size() + tail.size() == before.size() && before.first(fresh.size()) == fresh
               && before.sliced(fresh.size()) == tail;
    }
    _reportedFront = _shown.size();
    _reportedTail = tail.toString();
    _seen = true;
    return same ? Change::none : Change::grew;
}

QString VisibleReply::visible() const
{
    const QStringView tail = _tail();
    return tail.isEmpty() ? _shown : _shown + tail;
}

QStringView VisibleReply::_tail() const
{
    return _mode == Mode::text ? QStringView(_raw).sliced(_at) : QStringView();
}

void VisibleReply::_scan()
{
    const qsizetype size = _raw.size();
    const auto show = [this](QStringView text) {
        if (_shownBlank && !isBlank(text)) {
            _shownBlank = false;
        }
        _shown.append(text);
    };
    while (_at < size) {
        switch (_mode) {
        case Mode::blanks: {
            const QRegularExpressionMatch match
                = _blanks().match(_raw,
                                  _at,
                                  QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch()) {
                _at = match.capturedEnd();
            }
            if (_at < size) {
                _mode = Mode::text;
            }
            break;
        }
        case Mode::thinking: {
            const QRegularExpressionMatch match = _closing().match(_raw, _from);
            if (!match.hasMatch()) {
                // The end tag may begin in the last few characters.
                _from = std::max(_from, size - qsizetype(_thinkTag().size()));
                return;
            }
            _at = match.capturedEnd();
            _mode = Mode::blanks;
            break;
        }
        case Mode::text: {
            const qsizetype open = _nextMarkStart(_raw, _at);
            if (open < 0) {
                show(QStringView(_raw).sliced(_at));
                _at = size;
                return;
            }
            show(QStringView(_raw).sliced(_at, open - _at));
            _at = open;
            const QStringView rest = QStringView(_raw).sliced(open);
            if (rest.startsWith(_thinkTag(), Qt::CaseInsensitive)) {
                _mode = Mode::thinking;
                _from = open + _thinkTag().size();
                break;
            }
            bool token = false;
            for (const QString &end : _endOfTurnMarks()) {
                if (rest.startsWith(end)) {
                    _at += end.size();
                    token = true;
                    break;
                }
            }
            if (token) {
                break;
            }
            if (_mayBecomeTag(rest)) {
                return;
            }
            show(rest.first(1));
            ++_at;
            break;
        }
        }
    }
}

} // namespace hv
