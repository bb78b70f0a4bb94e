#include "core/secret_files.h"

#include <QStringList>

#include <algorithm>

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

} // namespace

bool isSecretFile(const QString &path)
{
    const QStringList segments = path.toLower().split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        return false;
    }
    const QString &name = segments.last();
    if (name.contains(u"secret") || _secretNames().contains(name)) {
        return true;
    }
    // .env.local, .env.production …; the committed templates hold no values.
    if (name.startsWith(u".env.") && !_envTemplates().contains(name)) {
        return true;
    }
    const auto endsWith = [&name](const QString &ending) { return name.endsWith(ending); };
    if (std::any_of(_secretEndings().begin(), _secretEndings().end(), endsWith)) {
        return true;
    }
    return std::any_of(segments.begin(), segments.end() - 1, [](const QString &folder) {
        return _secretFolders().contains(folder);
    });
}

} // namespace hv
