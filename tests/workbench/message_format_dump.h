#pragma once

#include "workbench/message_format.h"

#include <QList>
#include <QString>

#include <ostream>

namespace hv {

// The format's private steps, for its tests.
struct MessageFormatTest
{
    static std::pair<QString, QString> fenceMeta(QStringView header)
    {
        const MessageFormat::FenceMeta meta = MessageFormat::_fenceMeta(header);
        return {meta.lang, meta.path};
    }
    static QString flatten(QStringView text) { return MessageFormat::_flatten(text); }
    // The line pass over the normalised text, as two separate steps.
    static QList<ChatBlock> inTwoSteps(const QString &text)
    {
        return MessageFormat::_blocks(MessageFormat::normalize(text), false);
    }
};

// Blocks as a readable text, one header line per block and its content indented under it; tabs
// and trailing spaces of a line are shown as visible marks.
[[nodiscard]] QString dumpBlocks(const QList<ChatBlock> &blocks);

void PrintTo(const ChatBlock &block, std::ostream *out);
void PrintTo(const InlineRun &run, std::ostream *out);

} // namespace hv
