/*
 * Stores each project's assistant dialog as a JSON file and reads it back trimmed. Both load and
 * save go through one strict reader, which tells an unreadable file from an empty dialog: load
 * shows either as empty, while save first sets an unreadable file aside as a backup. Nothing is
 * cached between calls, so the file on disk is the state they share. Without a project root,
 * loading, saving and clearing do nothing.
 */
#include "base/dialog_archive.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Every message of the file, or nothing when the file cannot be read by the strict rule.
std::optional<QList<AssistantMessage>> _readFile(const QString &file)
{
    const Result<QByteArray> bytes = readFileBytes(file, DialogArchive::maxFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<Json> top = json::parse(*bytes);
    if (!top || !top->is_object()) {
        return std::nullopt;
    }
    QList<AssistantMessage> messages;
    const auto found = top->find("messages");
    // An object without messages is a readable, empty dialog, so save replaces it without a
    // backup.
    if (found == top->end() || found->is_null()) {
        return messages;
    }
    if (!found->is_array()) {
        return std::nullopt;
    }
    try {
        for (const Json &item : *found) {
            // Elements that are not objects are skipped, whereas an object that fromJson refuses
            // fails the whole file.
            if (item.is_object()) {
                messages.append(AssistantMessage::fromJson(item));
            }
        }
    } catch (const json::TypeError &) {
        return std::nullopt;
    }
    return messages;
}

bool _needsCut(const QString &text)
{
    // The length test comes first, so short messages are spared the search and the upper-cased
    // copy. The marker counts in either case.
    return text.size() > DialogArchive::maxFencedText && text.contains(u"```"_s)
           && !text.toUpper().contains(u"%%%HALVETOR"_s);
}

// Keeps a copy of the file under `backup` while the file itself stays where it is: a second name
// for it where the file system has them, else a copy. Either way it takes the backup's place in
// one step, so a kill at any moment leaves the file and at worst the older backup.
void _keepCopy(const QString &file, const QString &backup)
{
    const QString temporary = backup + u".new"_s;
    const QByteArray from = QFile::encodeName(file);
    // A leftover from an interrupted run has to go first, since both link and QFile::copy refuse a
    // name that exists. A linked backup shares its content with the file, so the file must later
    // be replaced, not rewritten in place.
    const QByteArray staged = QFile::encodeName(temporary);
    ::unlink(staged.constData());
    if (::link(from.constData(), staged.constData()) != 0 && !QFile::copy(file, temporary)) {
        throw FileSystemError(u"Cannot keep the unreadable dialog"_s,
                              file,
                              QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (std::rename(staged.constData(), QFile::encodeName(backup).constData()) != 0) {
        // Saved before the unlink below, which may overwrite errno.
        const int error = errno;
        ::unlink(staged.constData());
        throw FileSystemError(u"Cannot keep the unreadable dialog"_s,
                              file,
                              QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

QString DialogArchive::fileFor(const QString &projectRoot)
{
    // Cleaning makes "/a/b/" and "/a//b" share one file. Changing the cleaning, encoding or hash
    // would leave stored dialogs under names no longer looked up.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(projectRoot).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return AppPaths::chats() + u'/' + QString::fromLatin1(digest.toHex()) + u".json"_s;
}

QString DialogArchive::backupFor(const QString &projectRoot)
{
    return fileFor(projectRoot) + u".bak"_s;
}

QList<AssistantMessage> DialogArchive::load(const std::optional<QString> &projectRoot)
{
    if (!projectRoot) {
        return {};
    }
    std::optional<QList<AssistantMessage>> read = _readFile(fileFor(*projectRoot));
    if (!read) {
        return {};
    }
    QList<AssistantMessage> messages = std::move(*read);
    // The oldest messages stand first: of 40, the first 8 are dropped before the texts are cut.
    if (messages.size() > maxLoadedMessages) {
        messages.remove(0, messages.size() - maxLoadedMessages);
    }
    for (AssistantMessage &message : messages) {
        if (_needsCut(message.text)) {
            message.text = cutUtf16(message.text, maxFencedText) + u"\n…"_s;
        }
    }
    return messages;
}

void DialogArchive::save(const QList<AssistantMessage> &messages,
                         const std::optional<QString> &projectRoot)
{
    if (!projectRoot) {
        return;
    }
    makeFolders(AppPaths::chats());
    // Existence is tested separately because the reader also returns nothing for a missing file,
    // which has nothing to back up.
    const QString file = fileFor(*projectRoot);
    // The unreadable file stays under its name until the new one replaces it.
    if (QFileInfo::exists(file) && !_readFile(file)) {
        _keepCopy(file, backupFor(*projectRoot));
    }
    Json list = Json::array();
    for (const AssistantMessage &message : messages) {
        list.push_back(message.toJson());
    }
    Json object = Json::object();
    object["projectPath"] = json::from(*projectRoot);
    object["messages"] = std::move(list);
    if (const Result<void> written = writeFileAtomic(file, json::dump(object)); !written) {
        throw FileSystemError(u"Cannot write the dialog"_s, file, written.error());
    }
}

void DialogArchive::clear(const std::optional<QString> &projectRoot)
{
    if (!projectRoot) {
        return;
    }
    // The backup is left alone, and a missing file is not an error.
    QFile file(fileFor(*projectRoot));
    if (file.exists() && !file.remove()) {
        throw FileSystemError(u"Cannot delete the dialog"_s, file.fileName(), file.errorString());
    }
}

} // namespace hv
