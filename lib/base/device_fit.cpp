/*
 * Judges whether a model offer can run on this machine, and estimates the size and needs of hub
 * models from their names. probe() fills one process-wide record with GPU, memory, disk and system
 * readings, and fit() compares that record with needs parsed from the offer's labels, ruling out
 * unsuitable GPUs first and weighing shortages before tightness. The hub estimates use no such
 * record: billionParams and bytesPerParam feed sizeBytes, while ramLabel and diskLabel turn a byte
 * count into display text.
 */
#include "base/device_fit.h"

#include "base/model_offer.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "platform/host_probe.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

Q_LOGGING_CATEGORY(_fitLog, "hv.devicefit")

constexpr qint64 _tightHeadroom = 3221225472; // 3 GiB

// Holds the last measurement and the probe that takes the next one, so that resetForTests renews
// both in one assignment. The probe pointer is never null: setProbe swaps null for a
// LinuxHostProbe, and runsMlx and probe() dereference it unchecked.
struct HostState
{
    HostMachine current;
    std::shared_ptr<HostProbe> probe = std::make_shared<LinuxHostProbe>();
};

HostState &_hostState()
{
    static HostState state;
    return state;
}

constexpr qint64 _maxBytes = std::numeric_limits<qint64>::max();

// Nearest whole number, halves away from zero, held within 64 bits: an absurd label asks for
// more than any machine has instead of wrapping round to a small or negative need.
std::optional<qint64> _rounded(double value)
{
    if (std::isnan(value)) {
        return std::nullopt;
    }
    // 2^63 is the first double above the largest qint64.
    constexpr double limit = 9223372036854775808.0;
    // The test is `>=` because 2^63 itself already lies outside qint64, and casting such a double
    // would be undefined.
    if (value >= limit) {
        return _maxBytes;
    }
    if (value <= -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(std::round(value));
}

// a + b for non-negative byte counts, held at the largest qint64.
qint64 _plus(qint64 a, qint64 b)
{
    return a > _maxBytes - b ? _maxBytes : a + b;
}

} // namespace

QString deviceFitKindText(DeviceFitKind kind)
{
    switch (kind) {
    case DeviceFitKind::yes:
        return u"DeviceFitKind.yes"_s;
    case DeviceFitKind::tight:
        return u"DeviceFitKind.tight"_s;
    case DeviceFitKind::no:
        return u"DeviceFitKind.no"_s;
    case DeviceFitKind::unknown:
        break;
    }
    return u"DeviceFitKind.unknown"_s;
}

const DeviceFit DeviceFit::yes{DeviceFitKind::yes, {}};
const DeviceFit DeviceFit::tight{DeviceFitKind::tight, {}};
const DeviceFit DeviceFit::noRam{DeviceFitKind::no, u"RAM"_s};
const DeviceFit DeviceFit::noSsd{DeviceFitKind::no, u"SSD"_s};
const DeviceFit DeviceFit::noRamSsd{DeviceFitKind::no, u"RAM и SSD"_s};
const DeviceFit DeviceFit::noGpu{DeviceFitKind::no, u"GPU"_s};
const DeviceFit DeviceFit::unknown{DeviceFitKind::unknown, {}};

HostMachine HostMachine::current()
{
    return _hostState().current;
}

void HostMachine::setCurrent(HostMachine machine)
{
    _hostState().current = std::move(machine);
}

void HostMachine::setProbe(std::shared_ptr<HostProbe> probe)
{
    _hostState().probe = probe ? std::move(probe) : std::make_shared<LinuxHostProbe>();
}

QCoro::Task<void> HostMachine::probe(QString modelsFolder)
{
    // Held for the whole probe so that a probe replaced meanwhile stays alive.
    const std::shared_ptr<HostProbe> probe = _hostState().probe;
    // Filled aside and stored whole at the end, so current() does not mix old and new readings.
    // The readings share one try: a throw skips those after it and keeps those before it, and the
    // partial result still replaces the old one.
    HostMachine measured;
    try {
        measured.gpuVendor = probe->gpuVendor();
        measured.ramBytes = probe->ramBytes();
        measured.freeDiskBytes = probe->freeDiskBytes(modelsFolder);
        measured.os = probe->os();
    } catch (const std::exception &error) {
        qCWarning(_fitLog) << "host probe failed:" << error.what();
    }
    _hostState().current = std::move(measured);
    co_return;
}

std::optional<qint64> HostMachine::_parse(const QString &label, bool base1024)
{
    const QString text = trimmed(label).toLower().replace(u',', u'.');
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Finds the first number followed by a unit, spaces aside, so "16-32 гб" yields 32. Case and
    // decimal commas were levelled above, so lower-case units and a point are enough here.
    static const QRegularExpression sized = ecmaRegex(
        u"(\\d+(?:\\.\\d+)?)\\s*(тб|гб|мб|tb|gb|mb)"_s);
    const QRegularExpressionMatch match = sized.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    double number = match.captured(1).toDouble(&ok);
    if (!ok) {
        // The pattern admits only digits and one point, so a failed reading is an overflow.
        number = std::numeric_limits<double>::infinity();
    }
    const double base = base1024 ? 1024.0 : 1000.0;
    const QString unit = match.captured(2);
    int power = 2;
    if (unit == u"тб"_s || unit == u"tb"_s) {
        power = 4;
    } else if (unit == u"гб"_s || unit == u"gb"_s) {
        power = 3;
    }
    // "16 ГБ" as memory gives 16 * 1024^3 = 17179869184; "4,7 ГБ" as disk gives 4.7 * 1000^3 =
    // 4700000000. An infinite number ends as the largest qint64.
    return _rounded(number * std::pow(base, power));
}

std::optional<qint64> HostMachine::parseRam(const QString &label)
{
    return _parse(label, true);
}

std::optional<qint64> HostMachine::parseDisk(const QString &label)
{
    return _parse(label, false);
}

// An empty or unlisted vendor gives no verdict here, so an unmeasured machine is not refused and
// fit goes on to memory and disk.
std::optional<DeviceFit> HostMachine::_kovrinGpuFit()
{
    const HostMachine &machine = _hostState().current;
    if (machine.os == u"macos"_s || machine.os == u"ios"_s) {
        return DeviceFit::noGpu;
    }
    if (machine.gpuVendor == u"none"_s || machine.gpuVendor == u"apple"_s) {
        return DeviceFit::noGpu;
    }
    return std::nullopt;
}

bool HostMachine::runsMlx()
{
    return _hostState().probe->runsMlx();
}

DeviceFit HostMachine::fit(const ModelOffer &offer)
{
    const EngineKind engine = offer.engine();
    if (engine == EngineKind::mlx && !runsMlx()) {
        return DeviceFit::noGpu;
    }
    if (engine == EngineKind::kovrin) {
        if (const auto gpu = _kovrinGpuFit()) {
            return *gpu;
        }
    }
    std::optional<qint64> ramNeed = parseRam(offer.ram);
    // A third is added on top of the label: "16 ГБ" becomes 17179869184 + 5726623061 = 22906492245
    // bytes, about 21.3 GiB. A label without a figure leaves the need absent, and memory then has
    // no say.
    if (ramNeed) {
        *ramNeed = _plus(*ramNeed, *ramNeed / 3);
    }
    // For these two engines the need comes from display text, with ssdLabel falling back to the
    // size; for the others it is the byte count itself.
    const std::optional<qint64> diskNeed = (engine == EngineKind::vedorud
                                            || engine == EngineKind::kovrin)
                                               ? parseDisk(offer.ssdLabel())
                                               : std::optional<qint64>(offer.sizeBytes);
    const bool diskNeeded = diskNeed && *diskNeed >= 1;
    if (!ramNeed && !diskNeeded) {
        return DeviceFit::unknown;
    }
    const HostMachine &machine = _hostState().current;
    const std::optional<qint64> &ram = machine.ramBytes;
    const std::optional<qint64> &disk = machine.freeDiskBytes;

    const bool ramShort = ram && ramNeed && *ram < *ramNeed;
    const bool diskShort = disk && diskNeeded && *disk < *diskNeed;
    if (ramShort && diskShort) {
        return DeviceFit::noRamSsd;
    }
    if (ramShort) {
        return DeviceFit::noRam;
    }
    if (diskShort) {
        return DeviceFit::noSsd;
    }
    // Shortages have returned by now, so the difference is not negative. The "16 ГБ" offer is
    // tight below about 24.3 GiB of memory, and a disk need of 4700000000 bytes is tight below
    // 5640000000.
    const bool ramTight = ram && ramNeed && *ram - *ramNeed < _tightHeadroom;
    const bool diskTight = disk && diskNeeded && *disk < _plus(*diskNeed, *diskNeed / 5);
    if (ramTight || diskTight) {
        return DeviceFit::tight;
    }
    return (ram || disk) ? DeviceFit::yes : DeviceFit::unknown;
}

void HostMachine::resetForTests()
{
    _hostState() = HostState{};
}

qint64 HubEstimate::sizeBytes(const QString &filename,
                              const QString &repoId,
                              std::optional<qint64> knownSize,
                              const QString &quant,
                              const QStringList &tags)
{
    const qint64 known = knownSize.value_or(0);
    // A known size of a million bytes or less gives way to an estimate; without a parameter count
    // it is returned after all, negatives raised to 0.
    if (known > 1000000) {
        return known;
    }
    const std::optional<double> params = billionParams(repoId, tags);
    if (!params) {
        return std::max<qint64>(known, 0);
    }
    // "7B" with "q4_" gives 7 * 1e9 * 0.58 = 4060000000 bytes.
    const double bytes = *params * 1e9 * bytesPerParam(filename, repoId, quant, tags);
    return _rounded(bytes).value_or(0);
}

std::optional<double> HubEstimate::billionParams(const QString &repoId, const QStringList &tags)
{
    // The closing word boundary keeps "8bit" from reading as 8 billion.
    static const QRegularExpression figure = ecmaRegex(
        u"(\\d+(?:\\.\\d+)?)\\s*[Bb](?:illion)?\\b"_s);
    const QString text = repoId + u' ' + tags.join(u' ');
    std::optional<double> largest;
    auto matches = figure.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bool ok = false;
        const double value = match.captured(1).toDouble(&ok);
        // An implausible figure is passed over without ending the search, so a smaller one within
        // range can still be the result.
        if (!ok || value <= 0 || value > 4000) {
            continue;
        }
        if (!largest || value > *largest) {
            largest = value;
        }
    }
    return largest;
}

double HubEstimate::bytesPerParam(const QString &filename,
                                  const QString &repoId,
                                  const QString &quant,
                                  const QStringList &tags)
{
    struct Rule
    {
        QRegularExpression pattern;
        double bytes;
    };
    // The 8-bit test comes before fp8, so a name with both counts as 8-bit.
    static const Rule rules[] = {
        {ecmaRegex(u"(fp32|float32|\\bf32\\b)"_s), 4.1},
        {ecmaRegex(u"(bf16|fp16|float16|\\bf16\\b)"_s), 2.05},
        {ecmaRegex(u"(q8_|q8-|8bit|int8)"_s), 1.05},
        {ecmaRegex(u"(fp8|e4m3)"_s), 1.1},
        {ecmaRegex(u"(q6_|q6-|6bit)"_s), 0.82},
        {ecmaRegex(u"(q5_|q5-|5bit)"_s), 0.7},
        {ecmaRegex(u"(mxfp4|q4_|q4-|iq4|4bit)"_s), 0.58},
        {ecmaRegex(u"(q3_|q3-|iq3|3bit)"_s), 0.45},
        {ecmaRegex(u"(q2_|q2-|iq2|2bit|iq1)"_s), 0.32},
    };
    const QString text
        = (repoId + u' ' + tags.join(u' ') + u' ' + quant + u' ' + filename).toLower();
    // Table order decides, not position in the text: a text with both "bf16" and "q4_" counts as
    // bf16, 2.05. Moving a rule changes the result for such names.
    for (const Rule &rule : rules) {
        if (rule.pattern.match(text).hasMatch()) {
            return rule.bytes;
        }
    }
    return text.contains(u"gguf"_s) ? 0.58 : 2.05;
}

QString HubEstimate::ramLabel(qint64 bytes)
{
    if (bytes < 1) {
        return u"зависит от кванта"_s;
    }
    // 4060000000 bytes are 3.78 GiB; times 1.2 plus 2.4 makes 6.94, which rounds up to "от 7 ГБ".
    const double gib = std::ceil(static_cast<double>(bytes) / 1073741824.0 * 1.2 + 2.4);
    const auto n = static_cast<qint64>(std::clamp(gib, 2.0, 4000.0));
    return u"от "_s + QString::number(n) + u" ГБ"_s;
}

QString HubEstimate::diskLabel(qint64 bytes)
{
    if (bytes < 1) {
        return u"зависит от кванта"_s;
    }
    const double gb = static_cast<double>(bytes) / 1e9;
    if (gb >= 1000.0) {
        return u"от "_s + QString::number(gb / 1000.0, 'f', 1) + u" ТБ"_s;
    }
    if (gb < 1.0) {
        const auto mb = static_cast<qint64>(std::ceil(static_cast<double>(bytes) / 1e6));
        return u"от "_s + QString::number(mb) + u" МБ"_s;
    }
    // Whole numbers from 10 up, one decimal below: 12600000000 bytes give "от 13 ГБ", 4060000000
    // give "от 4.1 ГБ".
    if (gb >= 10.0) {
        return u"от "_s + QString::number(static_cast<qint64>(std::round(gb))) + u" ГБ"_s;
    }
    return u"от "_s + QString::number(gb, 'f', 1) + u" ГБ"_s;
}

} // namespace hv
