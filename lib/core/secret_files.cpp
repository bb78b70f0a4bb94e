#include "core/secret_files.h"

#include "core/ecma_regex.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Whole file names.
const QStringList &_secretNames()
{
    static const QStringList names{
        u"config.php"_s,
        u"config.local.php"_s,
        u"config.production.php"_s,
        u"wp-config.php"_s,
        u".env"_s,
        u".npmrc"_s,
        u".netrc"_s,
        u"_netrc"_s,
        u".htpasswd"_s,
        u".pgpass"_s,
        u".git-credentials"_s,
        u".pypirc"_s,
        u"credentials"_s,
        u"credentials.json"_s,
        u"id_rsa"_s,
        u"id_dsa"_s,
        u"id_ecdsa"_s,
        u"id_ed25519"_s,
        u"id_ecdsa_sk"_s,
        u"id_ed25519_sk"_s,
        u".dockercfg"_s,
        u"authorized_keys"_s,
        u"known_hosts"_s,
    };
    return names;
}

// Endings of key stores and environment files.
const QStringList &_secretEndings()
{
    static const QStringList endings{
        u".pem"_s,
        u".key"_s,
        u".p12"_s,
        u".pfx"_s,
        u".jks"_s,
        u".keystore"_s,
        u".env"_s,
    };
    return endings;
}

// Folders whose whole content is secret.
const QStringList &_secretFolders()
{
    static const QStringList folders{
        u".ssh"_s,
        u".gnupg"_s,
        u".aws"_s,
        u".docker"_s,
        u".kube"_s,
        u"secrets"_s,
    };
    return folders;
}

const QStringList &_envTemplates()
{
    static const QStringList names{
        u".env.example"_s,
        u".env.sample"_s,
        u".env.template"_s,
        u".env.dist"_s,
    };
    return names;
}

// Endings that editors, merge tools and people add to a copy of a file: the copy holds what the
// file held.
const QStringList &_copyEndings()
{
    static const QStringList endings{
        u".bak"_s,
        u".backup"_s,
        u".orig"_s,
        u".old"_s,
        u".save"_s,
        u".sav"_s,
        u".tmp"_s,
        u".copy"_s,
        u".swp"_s,
        u".swo"_s,
        u".swn"_s,
        u"~"_s,
    };
    return endings;
}

bool _isSecretName(const QString &name)
{
    if (name.isEmpty()) {
        return false;
    }
    if (name.contains(u"secret") || _secretNames().contains(name)) {
        return true;
    }
    // .env.local, .env.production …; the committed templates hold no values.
    if (name.startsWith(u".env.") && !_envTemplates().contains(name)) {
        return true;
    }
    const auto endsWith = [&name](const QString &ending) { return name.endsWith(ending); };
    return std::any_of(_secretEndings().begin(), _secretEndings().end(), endsWith);
}

// The name with one copy ending taken off ("config.php.bak", "config.php~", "config.php.~2~",
// "config.php.bak1"), or nothing when it has none.
std::optional<QString> _withoutCopyEnding(const QString &name)
{
    // Numbered backups: "name.~2~" (GNU) and "name.bak2".
    // Also a number or a date put after the name: "name.1", "name.20240101", "name.2024-01-01".
    static const QRegularExpression numbered = ecmaRegex(
        u"(?:\\.~\\d+~|\\.(?:bak|old|orig)\\d+|\\.\\d[\\d_-]*)$"_s);
    // A match holds no dot after its first character: it starts at the last dot, before one of
    // these characters. Most names have none of them there, and need no search.
    const qsizetype dot = name.lastIndexOf(u'.');
    const char16_t next = dot >= 0 && dot + 1 < name.size() ? name[dot + 1].unicode() : 0;
    if (next == u'~' || next == u'b' || next == u'o' || (next >= u'0' && next <= u'9')) {
        if (const QRegularExpressionMatch m = numbered.match(name); m.hasMatch()) {
            return name.first(m.capturedStart());
        }
    }
    for (const QString &ending : _copyEndings()) {
        if (name.size() > ending.size() && name.endsWith(ending)) {
            return name.first(name.size() - ending.size());
        }
    }
    return std::nullopt;
}

// The name with a copy mark taken off that sits before its extension, or nothing: the marks of
// people and file managers ("config.bak.php", "config_old.php", "config (copy).php",
// "config (1).php", "config copy 2.php", "config - Copy (2).php", "config - копия.php").
std::optional<QString> _withoutInnerCopyMark(const QString &name)
{
    static const QRegularExpression mark = ecmaRegex(
        u"(?:[._-](?:bak|backup|orig|old|save|sav|tmp|copy)\\d*"
        u"|\\s*\\((?:(?:copy|копия)(?:\\s+\\d+)?|\\d+)\\)"
        u"|\\s+(?:[-\u2013\u2014]\\s+)?(?:copy|копия)(?:\\s+\\d+|\\s*\\(\\d+\\))?)"
        u"(?=\\.[^.]*$|$)"_s);
    // Each mark holds a parenthesis, "copy" or "копия", or one of the words after a separator:
    // a name with none of them needs no search.
    const auto wordAfterSeparator = [&name] {
        for (qsizetype i = 0; i + 1 < name.size(); ++i) {
            const QChar c = name[i];
            const QChar n = name[i + 1];
            if ((c == u'.' || c == u'_' || c == u'-')
                && (n == u'b' || n == u'o' || n == u's' || n == u't' || n == u'c')) {
                return true;
            }
        }
        return false;
    };
    if (!name.contains(u'(') && !name.contains(u"copy") && !name.contains(u"копия")
        && !wordAfterSeparator()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch m = mark.match(name);
    if (!m.hasMatch() || m.capturedStart() == 0) {
        return std::nullopt;
    }
    return name.first(m.capturedStart()) + name.sliced(m.capturedEnd());
}

// The name and the names it is a copy of: "config.php.bak.old" is also "config.php.bak" and
// "config.php"; a swap file ".config.php.swp" and an auto-save "#config.php#" are "config.php".
QStringList _originalNames(const QString &name)
{
    QStringList names{name};
    for (qsizetype i = 0; i < names.size() && names.size() < 16; ++i) {
        const QString current = names[i];
        QStringList found;
        if (std::optional<QString> bare = _withoutCopyEnding(current)) {
            found.append(*bare);
        }
        if (std::optional<QString> bare = _withoutInnerCopyMark(current)) {
            found.append(*bare);
        }
        if (current.size() > 2 && current.startsWith(u'#') && current.endsWith(u'#')) {
            found.append(current.sliced(1, current.size() - 2));
        }
        // Vim names the swap file of "name" ".name.swp"; of ".env", ".env.swp".
        if (current.size() > 1 && current.startsWith(u'.') && current != names.first()) {
            found.append(current.sliced(1));
        }
        for (const QString &next : std::as_const(found)) {
            if (!next.isEmpty() && !names.contains(next)) {
                names.append(next);
            }
        }
    }
    return names;
}

} // namespace

bool isSecretFile(const QString &path)
{
    const QStringList segments = path.toLower().split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        return false;
    }
    const QStringList names = _originalNames(segments.last());
    if (std::any_of(names.begin(), names.end(), _isSecretName)) {
        return true;
    }
    return std::any_of(segments.begin(), segments.end() - 1, [](const QString &folder) {
        return _secretFolders().contains(folder);
    });
}

} // namespace hv
