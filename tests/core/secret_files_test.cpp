/*
 * Runs isSecretFile over tables of path strings and expects a plain yes or no for each. The paths
 * are literals, so no file has to exist. One test covers names and folders that are secret in
 * themselves, the other covers copies, where the answer depends on what the name was before a copy
 * mark was added. Both pair a list of secrets with a list of near misses, so a rule made wider or
 * narrower tends to fail in one of the two loops. The path is streamed into each failure, since
 * the loop alone would not show which entry broke.
 */
#include "core/secret_files.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(SecretFiles, knowsKeyAndCredentialFilesByNameAndFolder)
{
    for (const QString &secret : {
             u"config.php"_s,
             u"Config.Local.PHP"_s,
             u"config.production.php"_s,
             u"app/.env"_s,
             u"keys/server.PEM"_s,
             u"my-secret.txt"_s,
             u"id_rsa"_s,
             u"home/id_ed25519"_s,
             u".ssh/config"_s,
             u".ssh/anything.txt"_s,
             u".npmrc"_s,
             u".netrc"_s,
             u"site/.htpasswd"_s,
             u".pgpass"_s,
             u".git-credentials"_s,
             u".aws/credentials"_s,
             u".aws/config"_s,
             u"credentials.json"_s,
             u"wp-config.php"_s,
             u"prod.env"_s,
             u".env.local"_s,
             u"tls/server.key"_s,
             u"secrets/db.yml"_s,
             u"app/Secrets/x"_s,
             u"cert.p12"_s,
             u"release.jks"_s,
         }) {
        EXPECT_TRUE(isSecretFile(secret)) << secret.toStdString();
    }
    // Each entry sits close to a secret one above. .env.example stays plain though .env.local is
    // secret, env lacks the dot, and secretary/ must not match as secrets/ does. The empty path
    // must answer false.
    for (const QString &plain : {
             u"config.json"_s,
             u".env.example"_s,
             u"pem/readme.md"_s,
             u"keyboard.js"_s,
             u"src/environment.ts"_s,
             u"privacy.html"_s,
             u"credentials_form.html"_s,
             u"secretary/readme.md"_s,
             u"env"_s,
             u"config/app.php"_s,
             // A site's own section of that name is ordinary code.
             u"private/index.php"_s,
             u"site/private/notes.md"_s,
             u""_s,
         }) {
        EXPECT_FALSE(isSecretFile(plain)) << plain.toStdString();
    }
}

TEST(SecretFiles, aCopyOfASecretFileIsSecretToo)
{
    for (const QString &copy : {
             u"config.php.bak"_s,
             u"config.php~"_s,
             u"site/config.php.orig"_s,
             u".env.orig"_s,
             u".env~"_s,
             u"config.local.php.old"_s,
             u"config.php.save"_s,
             u"config.php.sav"_s,
             u"config.php.backup"_s,
             u"config.php.tmp"_s,
             u"config.php.copy"_s,
             u"config.php.bak.old"_s,
             u"config.php.~2~"_s,
             u"config.php.bak1"_s,
             u"Config.PHP.BAK"_s,
             u".config.php.swp"_s,
             u".env.swp"_s,
             u".config.php.swo"_s,
             u"#config.php#"_s,
             u"id_rsa.bak"_s,
             u"server.pem.orig"_s,
             u".npmrc~"_s,
             // Numbered and dated copies, and copy marks before the extension.
             u"config.php.1"_s,
             u"config.php.20240101"_s,
             u"config.php.2024-01-01"_s,
             u"config.bak.php"_s,
             u"config.old.php"_s,
             u"config_backup.php"_s,
             u"config-copy.php"_s,
             u"config.local.bak2.php"_s,
             u"config (copy).php"_s,
             u"config (1).php"_s,
             u"config(2).php"_s,
             u"config copy.php"_s,
             u"config copy 2.php"_s,
             u"Config - Copy.php"_s,
             u"config - Copy (2).php"_s,
             u"config - копия.php"_s,
             u"config (Копия).php"_s,
             u".env (copy)"_s,
             u".env copy"_s,
             u"id_rsa.1"_s,
             u"id_rsa (1)"_s,
             u"config.bak.php.1"_s,
             u"site/config (copy).php.orig"_s,
         }) {
        EXPECT_TRUE(isSecretFile(copy)) << copy.toStdString();
    }
    // A copy mark alone makes nothing secret: index.php.bak goes back to index.php, and myconfig
    // (1).php to myconfig.php. configcopy.php has no separator before the word, so it is a
    // different name. With ~, .bak and .1, nothing is left once the mark is taken off.
    for (const QString &plain : {
             u"index.php.bak"_s,
             u"style.css~"_s,
             u".bashrc.swp"_s,
             u"config.json.orig"_s,
             u"notes.old"_s,
             u"~"_s,
             u".bak"_s,
             u"#readme.md#"_s,
             u"index.php.1"_s,
             u"index (copy).php"_s,
             u"config.bak.json"_s,
             u"myconfig (1).php"_s,
             u"config.phpx"_s,
             u"configcopy.php"_s,
             u"notes (copy).txt"_s,
             u"v1.2.3"_s,
             u".1"_s,
             u"(1).php"_s,
         }) {
        EXPECT_FALSE(isSecretFile(plain)) << plain.toStdString();
    }
}

} // namespace
} // namespace hv
