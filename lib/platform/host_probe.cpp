/*
 * Measures memory, free disk space and the graphics vendor of a Linux machine, and turns the text
 * of system files and command output into byte counts. LinuxHostProbe reads small files below its
 * two roots and hands their text to the free parsers further down, which open no file themselves
 * and so can be fed plain strings. What is missing, malformed or too large for a qint64 becomes an
 * empty optional, or "none" for the vendor, so a caller has no separate error to handle.
 */
#include "platform/host_probe.h"

#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Files under /proc and /sys are small; anything larger is not what we expect to read.
constexpr qint64 _readCap = 64 * 1024;

// A whole decimal integer (optional sign), nothing else.
std::optional<qint64> _integer(QStringView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Tests by division before multiplying, because signed overflow is undefined. With a factor of
// 1024 the largest value accepted is 9007199254740991; one more would give 2^63. Negative values
// are refused too.
std::optional<qint64> _timesChecked(qint64 value, qint64 factor)
{
    if (value < 0 || (factor != 0 && value > std::numeric_limits<qint64>::max() / factor)) {
        return std::nullopt;
    }
    return value * factor;
}

// The read is bounded rather than sized from the file, since files under /proc report a size of 0.
// A longer file is cut at the cap without notice, and a read that fails after opening gives an
// empty text, not nullopt.
std::optional<QString> _readSmallText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.read(_readCap));
}

} // namespace

HostProbe::~HostProbe() = default;

bool HostProbe::runsMlx() const
{
#if defined(Q_OS_MACOS) && defined(Q_PROCESSOR_ARM)
    return true;
#else
    return false;
#endif
}

LinuxHostProbe::LinuxHostProbe(QString sysRoot, QString procRoot)
    : _sysRoot(std::move(sysRoot))
    , _procRoot(std::move(procRoot))
{}

QString LinuxHostProbe::os() const
{
    return u"linux"_s;
}

std::optional<qint64> LinuxHostProbe::ramBytes()
{
    // A file without a usable MemTotal line falls through to sysconf just like one that cannot be
    // opened.
    if (const auto meminfo = _readSmallText(_procRoot + u"/meminfo"_s)) {
        if (const auto total = parseMeminfoTotal(*meminfo)) {
            return total;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return std::nullopt;
    }
    return _timesChecked(pages, pageSize);
}

std::optional<qint64> LinuxHostProbe::freeDiskBytes(const QString &folder)
{
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    struct statvfs info
    {};
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0) {
        return std::nullopt;
    }
    // f_bavail counts in units of f_frsize, not f_bsize. Both are widened first so that the check
    // and the product below use the same 64-bit unsigned arithmetic.
    const auto blocks = static_cast<unsigned long long>(info.f_bavail);
    const auto blockSize = static_cast<unsigned long long>(info.f_frsize);
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (blockSize != 0 && blocks > max / blockSize) {
        return std::nullopt;
    }
    return static_cast<qint64>(blocks * blockSize);
}

QString LinuxHostProbe::gpuVendor()
{
    // A laptop often has an integrated and a discrete GPU; the discrete one decides.
    static const QRegularExpression cardName(u"^card[0-9]+$"_s);
    const QDir drm(_sysRoot + u"/class/drm"_s);
    bool intel = false;
    QString discrete;
    const QStringList cards = drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                            QDir::Name);
    for (const QString &card : cards) {
        // The folder also lists connectors: "card0" matches, "card0-HDMI-A-1" does not.
        if (!cardName.match(card).hasMatch()) {
            continue;
        }
        const auto id = _readSmallText(drm.filePath(card + u"/device/vendor"_s));
        if (!id) {
            continue;
        }
        const QString vendor = gpuVendorName(*id);
        if (vendor == u"intel"_s) {
            intel = true;
        } else if (vendor != u"none"_s && discrete.isEmpty()) {
            // The first such card in name order wins. Any known vendor but Intel counts as
            // discrete here: card0 with 0x8086 and card1 with 0x10de give "nvidia".
            discrete = vendor;
        }
    }
    if (!discrete.isEmpty()) {
        return discrete;
    }
    return intel ? u"intel"_s : u"none"_s;
}

QString gpuVendorName(QStringView pciVendorId)
{
    const QString id = trimmedView(pciVendorId).toString().toLower();
    if (id == u"0x10de"_s) {
        return u"nvidia"_s;
    }
    if (id == u"0x1002"_s) {
        return u"amd"_s;
    }
    if (id == u"0x8086"_s) {
        return u"intel"_s;
    }
    return u"none"_s;
}

std::optional<qint64> parseMeminfoTotal(QStringView meminfo)
{
    // Scanned by hand: the probe runs before the first frame, and the first regular expression a
    // process compiles costs it the pattern library's start.
    const auto skipBlank = [](QStringView line, qsizetype at) {
        while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) {
            ++at;
        }
        return at;
    };
    const QStringView label = u"MemTotal:";
    for (const QStringView line : meminfo.tokenize(u'\n')) {
        if (!line.startsWith(label)) {
            continue;
        }
        // For "MemTotal:  2048 kB" the digits start at the 2, the number is "2048" and the result
        // is 2048 * 1024 = 2097152.
        qsizetype at = skipBlank(line, label.size());
        const qsizetype digits = at;
        while (at < line.size() && line[at] >= u'0' && line[at] <= u'9') {
            ++at;
        }
        const QStringView number = line.sliced(digits, at - digits);
        at = skipBlank(line, at);
        // Only blanks may follow the unit. A line that fails this is skipped and the search goes
        // on, whereas a number too large to hold ends it with nullopt.
        if (number.isEmpty() || !line.sliced(at).startsWith(u"kB")
            || skipBlank(line, at + 2) != line.size()) {
            continue;
        }
        const auto kib = _integer(number);
        return kib ? _timesChecked(*kib, 1024) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<qint64> parseSysctlMemsize(QStringView output)
{
    return _integer(trimmedView(output));
}

std::optional<qint64> parseDfAvailable(QStringView output)
{
    QList<QStringView> lines;
    // Blank lines are dropped so that the newline ending the output does not pass for the last
    // row.
    for (const QStringView line : output.split(u'\n')) {
        const QStringView kept = trimmedView(line);
        if (!kept.isEmpty()) {
            lines.append(kept);
        }
    }
    if (lines.size() < 2) {
        return std::nullopt;
    }
    QList<QStringView> fields;
    const QStringView last = lines.last();
    qsizetype start = -1;
    // Runs one step past the end, where the missing character counts as a blank and closes the
    // last field. From "/dev/sda1 1000 400 600 40% /" the fourth field is "600", giving 614400
    // bytes.
    for (qsizetype i = 0; i <= last.size(); ++i) {
        const bool blank = i == last.size() || isTrimSpace(last[i]);
        if (!blank && start < 0) {
            start = i;
        } else if (blank && start >= 0) {
            fields.append(last.sliced(start, i - start));
            start = -1;
        }
    }
    if (fields.size() < 4) {
        return std::nullopt;
    }
    const auto kib = _integer(fields[3]);
    if (!kib) {
        return std::nullopt;
    }
    // Negative figures cannot be a free space; treat them as unparsable.
    return _timesChecked(*kib, 1024);
}

} // namespace hv
