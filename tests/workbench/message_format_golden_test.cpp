// Replies as models write them, under replies/: each NAME.txt parses to the blocks written in
// NAME.blocks. With HV_UPDATE_REPLIES=1 the test writes the .blocks files instead of comparing
// (read every change before committing it).

#include "message_format_dump.h"
#include "support/print_to.h"
#include "workbench/message_format.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

const QString &_repliesDir()
{
    static const QString dir = QStringLiteral(HV_SOURCE_DIR "/tests/workbench/replies");
    return dir;
}

// Loose replies (named "loose…") are rewritten as a whole once they hold a file, so their earlier
// blocks change while they stream; they are checked as finished replies only.
std::vector<std::string> _replyNames(bool streamedOnly)
{
    std::vector<std::string> names;
    for (const QString &file : QDir(_repliesDir()).entryList({u"*.txt"_s}, QDir::Files)) {
        if (!streamedOnly || !file.startsWith(u"loose")) {
            names.push_back(file.chopped(4).toStdString());
        }
    }
    return names;
}

QString _read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Where a stream can stop: between code points, never inside a surrogate pair.
std::vector<qsizetype> _cuts(const QString &text)
{
    std::vector<qsizetype> cuts;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at == 0 || at == text.size() || !text[at].isLowSurrogate()) {
            cuts.push_back(at);
        }
    }
    return cuts;
}

// Whether `head` starts `whole`, block for block.
bool _startsWith(const QList<ChatBlock> &whole, const QList<ChatBlock> &head)
{
    return head.size() <= whole.size() && std::equal(head.cbegin(), head.cend(), whole.cbegin());
}

QList<ChatBlock> _withoutLast(QList<ChatBlock> blocks, qsizetype count)
{
    blocks.resize(std::max<qsizetype>(0, blocks.size() - count));
    return blocks;
}

class MessageFormatReplies : public ::testing::TestWithParam<std::string>
{
protected:
    [[nodiscard]] QString name() const { return QString::fromStdString(GetParam()); }
    [[nodiscard]] QString reply() const { return _read(_repliesDir() + u'/' + name() + u".txt"_s); }
};

class MessageFormatStreams : public MessageFormatReplies
{};

TEST_P(MessageFormatReplies, parseToTheirGoldenBlocks)
{
    const QString text = reply();
    ASSERT_FALSE(text.isEmpty());
    const QString dump = dumpBlocks(MessageFormat::parse(text));
    const QString goldenPath = _repliesDir() + u'/' + name() + u".blocks"_s;
    if (qEnvironmentVariableIsSet("HV_UPDATE_REPLIES")) {
        QFile golden(goldenPath);
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(dump.toUtf8());
        return;
    }
    EXPECT_EQ(dump, _read(goldenPath));
}

// A block is closed once a complete line after it has begun the next one: from then on the
// streaming reply must show it as the finished reply will.
TEST_P(MessageFormatStreams, closedBlocksOfEveryLinePrefixStay)
{
    const QString text = reply();
    const QList<ChatBlock> final = MessageFormat::parse(text);
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        const QString prefix = text.first(at + 1);
        if (MessageFormat::normalize(prefix).count(u'\n') < 2) {
            continue; // a text of one or two lines may still be flattened as a whole
        }
        const QList<ChatBlock> closed = _withoutLast(MessageFormat::parse(prefix), 1);
        ASSERT_TRUE(_startsWith(final, closed))
            << "after " << prefix.toStdString() << "\n--- closed:\n"
            << dumpBlocks(closed).toStdString() << "--- final:\n"
            << dumpBlocks(final).toStdString();
    }
}

// Cut anywhere, even inside a line: only the last two blocks may still change (the unfinished
// line can end the run before it), and a file card never moves or changes once its block is
// followed by another.
TEST_P(MessageFormatStreams, everyCharacterPrefixKeepsItsEarlierBlocks)
{
    const QString text = reply();
    const QList<ChatBlock> final = MessageFormat::parse(text);
    for (const qsizetype cut : _cuts(text)) {
        const QString prefix = text.first(cut);
        const QList<ChatBlock> blocks = MessageFormat::parse(prefix);
        ASSERT_FALSE(blocks.isEmpty());
        if (MessageFormat::normalize(prefix).count(u'\n') < 2) {
            continue;
        }
        ASSERT_TRUE(_startsWith(final, _withoutLast(blocks, 2)))
            << "after " << prefix.toStdString() << "\n--- blocks:\n"
            << dumpBlocks(blocks).toStdString();
        for (qsizetype i = 0; i + 1 < blocks.size(); ++i) {
            if (std::holds_alternative<CodeBlock>(blocks[i])) {
                ASSERT_LT(i, final.size());
                ASSERT_EQ(blocks[i], final[i]) << "after " << prefix.toStdString();
            }
        }
    }
}

// A reply of three lines or more is cleaned while its lines are read; that must give what the
// clean-up of the whole text and then the line pass give.
TEST_P(MessageFormatStreams, oneCleaningPassEqualsTheTwoSteps)
{
    const QString text = reply();
    for (const qsizetype cut : _cuts(text)) {
        const QString prefix = text.first(cut);
        ASSERT_EQ(MessageFormat::parse(prefix), MessageFormatTest::inTwoSteps(prefix))
            << "after " << prefix.toStdString();
    }
}

std::string _paramName(const ::testing::TestParamInfo<std::string> &param)
{
    return param.param;
}

INSTANTIATE_TEST_SUITE_P(Golden,
                         MessageFormatReplies,
                         ::testing::ValuesIn(_replyNames(false)),
                         _paramName);
INSTANTIATE_TEST_SUITE_P(Golden,
                         MessageFormatStreams,
                         ::testing::ValuesIn(_replyNames(true)),
                         _paramName);

TEST(MessageFormat, aReplyCutInsideAFenceEndsInACardBeingWritten)
{
    const QString text = _read(_repliesDir() + u"/fenced_site.txt"_s);
    const qsizetype inside = text.indexOf(u"<main");
    ASSERT_GT(inside, 0);
    const QList<ChatBlock> blocks = MessageFormat::parse(text.first(inside + 3));
    const auto *last = std::get_if<CodeBlock>(&blocks.back());
    ASSERT_NE(last, nullptr) << dumpBlocks(blocks).toStdString();
    EXPECT_TRUE(last->writing);
    EXPECT_EQ(last->path, u"index.html"_s);
    EXPECT_TRUE(last->code.endsWith(u"<body>\n  <ma"_s)) << last->code.toStdString();

    // The same card, closed, once its fence has come.
    const QList<ChatBlock> full = MessageFormat::parse(text);
    const auto *closed = std::get_if<CodeBlock>(&full[blocks.size() - 1]);
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->writing);
    EXPECT_EQ(closed->path, last->path);
}

} // namespace
} // namespace hv
