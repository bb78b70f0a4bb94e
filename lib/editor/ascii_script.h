#pragma once

#include <QByteArray>

namespace hv {

// A script's UTF-8 text with every character beyond ASCII written as its \u escape (a leading
// byte order mark dropped), which reads the same wherever such a character may stand in a
// minified script: in a string, a template, a regular expression, a comment, or after a
// backslash. The web engine keeps a script of ASCII in one byte a character, and one with a
// single character beyond Latin-1 in two. Not for a script with such a character in its code's
// white space or in a tagged template's raw text.
[[nodiscard]] QByteArray asciiScript(const QByteArray &utf8);

} // namespace hv
