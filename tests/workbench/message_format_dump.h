#pragma once

#include "workbench/message_format.h"

#include <QList>
#include <QString>

#include <ostream>

namespace hv {

// Blocks as a readable text, one header line per block and its content indented under it; tabs
// and trailing spaces of a line are shown as visible marks.
[[nodiscard]] QString dumpBlocks(const QList<ChatBlock> &blocks);

void PrintTo(const ChatBlock &block, std::ostream *out);
void PrintTo(const InlineRun &run, std::ostream *out);

} // namespace hv
