/*
 * Prints Qt strings and byte arrays in quotes and lists in brackets: a list of a and b reads
 * `["a", "b"]`, an empty one `[]`.
 */
#include "support/print_to.h"

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) {
            *out << ", ";
        }
        PrintTo(list[i], out);
    }
    *out << ']';
}
