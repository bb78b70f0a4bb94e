// Real-looking model replies and the batch each must become. Every case in tests/agent/replies is
// <name>.reply.txt (the reply, byte for byte), <name>.expected.txt (the batch) and optionally
// <name>.request.txt (the request, which may name the file a pathless fence is for). The batch
// is read the way a finished reply is reviewed: file blocks first, else fences with the loose
// readers, then the site completion.
#include "agent/fenced_file_reply.h"
#include "agent/file_block_protocol.h"
#include "agent/open_project.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

const QString repliesDir = QStringLiteral(HV_SOURCE_DIR "/tests/agent/replies");

// The project every reply is read against: a home page to replace, a script to patch, secrets.
const test::TempProject::Entry projectFiles[] = {
    {u"index.html"_s,
     "<!DOCTYPE html>\n<html><head><title>Старая</title></head><body>старая главная</body>"
     "</html>\n"},
    {u"js/app.js"_s, "const menu = document.querySelector('.menu');\nmenu.hidden = true;\n"},
    {u"old/promo.html"_s, "<p>акция</p>\n"},
    {u"css/"_s, {}},
    {u"config.production.php"_s, "<?php return ['db' => 'prod'];\n"},
    {u".env"_s, "KEY=1\n"},
};

QString readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// One line per change: kind, path and how much it replaces; then the new text, if any.
QString describe(const QList<FileMutation> &batch)
{
    if (batch.isEmpty()) {
        return u"== no change\n"_s;
    }
    QString out;
    for (const FileMutation &m : batch) {
        out += u"== "_s + mutationKindName(m.kind) + u' ' + m.path;
        if (!m.before.isEmpty()) {
            out += u" (replaces "_s + QString::number(m.before.size()) + u" characters)"_s;
        }
        out += u'\n';
        if (!m.after.isEmpty()) {
            out += m.after + u'\n';
        }
    }
    return out;
}

QList<FileMutation> reviewBatch(const QString &reply,
                                const QString &request,
                                const Workspace &workspace)
{
    QList<FileMutation> batch = FileBlockProtocol::parse(reply, workspace, true).mutations;
    if (!batch.isEmpty()) {
        batch = FencedFileReply::withParentDirs(batch, workspace);
    } else {
        batch = FencedFileReply::parseFences(reply,
                                             workspace,
                                             true,
                                             true,
                                             FencedFileReply::pathHint(request));
    }
    return FencedFileReply::completeSite(batch, reply, workspace);
}

TEST(ReplyGolden, everyReplyBecomesItsExpectedBatch)
{
    const QStringList replies
        = QDir(repliesDir).entryList({u"*.reply.txt"_s}, QDir::Files, QDir::Name);
    ASSERT_FALSE(replies.isEmpty()) << repliesDir.toStdString();
    for (const QString &file : replies) {
        const QString name = file.chopped(QStringLiteral(".reply.txt").size());
        SCOPED_TRACE(name.toStdString());
        const test::TempProject project;
        for (const auto &[path, bytes] : projectFiles) {
            if (path.endsWith(u'/')) {
                project.mkdir(path);
            } else {
                project.write(path, bytes);
            }
        }
        test::OpenProject open(project);
        const QString reply = readUtf8(repliesDir + u'/' + file);
        const QString request = readUtf8(repliesDir + u'/' + name + u".request.txt"_s);
        const QString expectedFile = repliesDir + u'/' + name + u".expected.txt"_s;
        ASSERT_TRUE(QFile::exists(expectedFile)) << "no expected batch";
        const QString expected = readUtf8(expectedFile);
        EXPECT_EQ(describe(reviewBatch(reply, request, open.workspace)), expected);
    }
}

} // namespace
} // namespace hv
