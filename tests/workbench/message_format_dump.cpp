/*
 * Writes parsed blocks as text that can be compared line by line, and prints blocks and inline
 * runs for failed expectations. dumpBlocks visits the blocks in order with a Dumper, whose
 * overloads append a header line to one shared string and pass the content on to be indented and
 * marked. The golden files hold this exact layout, so changing it means writing them anew.
 */
#include "message_format_dump.h"

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Trailing spaces are counted off first, so spaces inside the line stay as they are: "a\tb" with
// two spaces after it becomes "a␉b␠␠".
QString _visible(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1] == u' ') {
        --end;
    }
    QString out = line.first(end).toString();
    out.replace(u'\t', u'␉');
    out += QString(line.size() - end, u'␠');
    return out;
}

// Empty text still gives one line holding just the lead. An empty line gets no space after its
// lead, so the dump itself adds no trailing white space.
void _lines(QString &out, QStringView text, QStringView lead)
{
    for (const QStringView line : text.tokenize(u'\n')) {
        out += u"  "_s + lead;
        if (!line.isEmpty()) {
            out += u' ' + _visible(line);
        }
        out += u'\n';
    }
}

struct Dumper
{
    QString &out;

    void operator()(const ParagraphBlock &b) const
    {
        out += u"paragraph\n"_s;
        _lines(out, b.text, u"|");
    }
    void operator()(const HeadingBlock &b) const
    {
        out += u"heading "_s + QString::number(b.level) + u'\n';
        _lines(out, b.text, u"|");
    }
    void operator()(const QuoteBlock &b) const
    {
        out += u"quote\n"_s;
        _lines(out, b.text, u"|");
    }
    void operator()(const BulletsBlock &b) const
    {
        out += u"bullets\n"_s;
        for (const QString &item : b.items) {
            _lines(out, item, u"-");
        }
    }
    void operator()(const NumberedBlock &b) const
    {
        out += u"numbered\n"_s;
        // Numbers come from the position in the list, not from the reply: a list written from 7 is
        // dumped from 1.
        for (qsizetype i = 0; i < b.items.size(); ++i) {
            _lines(out, b.items[i], QString(QString::number(i + 1) + u'.'));
        }
    }
    void operator()(const CodeBlock &b) const
    {
        out += u"code lang="_s + b.lang + u" path="_s + b.path
               + (b.writing ? u" writing\n"_s : u"\n"_s);
        _lines(out, b.code, u"|");
    }
    void operator()(const DividerBlock &) const { out += u"divider\n"_s; }
};

} // namespace

QString dumpBlocks(const QList<ChatBlock> &blocks)
{
    QString out;
    for (const ChatBlock &block : blocks) {
        std::visit(Dumper{out}, block);
    }
    return out;
}

void PrintTo(const ChatBlock &block, std::ostream *out)
{
    *out << '\n' << dumpBlocks({block}).toStdString();
}

void PrintTo(const InlineRun &run, std::ostream *out)
{
    // Indexed by the value of the kind, so the order must follow InlineRun::Kind.
    static const char *const kinds[] = {"plain", "code", "bold", "italic"};
    *out << kinds[static_cast<int>(run.kind)] << " \"" << run.text.toStdString() << "\" "
         << run.color.name(QColor::HexArgb).toStdString() << " bg="
         << (run.background.isValid() ? run.background.name(QColor::HexArgb).toStdString()
                                      : std::string("none"))
         << " size=" << run.size
         << " weight=" << (run.weight ? std::to_string(*run.weight) : std::string("none"))
         << (run.italic ? " italic" : "");
}

} // namespace hv
