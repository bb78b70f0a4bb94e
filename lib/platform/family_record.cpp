/*
 * Writes down the running process group in a small file, so that a later run can end what an
 * earlier one left behind. remember stores the group with its start value, mark and boot id,
 * forget removes the file, and endLeftovers reads it back, checks it against the current boot and
 * kills the members that ProcessFamily finds.
 */
#include "platform/family_record.h"

#include "core/atomic_file.h"
#include "core/json.h"
#include "platform/process_family.h"

#include <QFile>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr qint64 _maxRecordBytes = 64 * 1024;

} // namespace

FamilyRecord::FamilyRecord(QString file, ProcessTable &table)
    : _file(std::move(file))
    , _table(table)
{}

bool FamilyRecord::remember(qint64 leader, quint64 started, const QByteArray &mark)
{
    const Json record{
        {"group", leader},
        {"started", started},
        {"mark", mark.toStdString()},
        {"boot", _table.bootId().toStdString()},
    };
    const Result<void> written = writeFileAtomic(_file, json::dump(record));
    if (!written) {
        qWarning().noquote() << u"The running project is not written down:"_s << written.error();
    }
    return written.ok();
}

void FamilyRecord::forget()
{
    // A missing file is no error, so forgetting twice stays quiet.
    if (QFile::exists(_file) && !QFile::remove(_file)) {
        qWarning().noquote() << u"Cannot remove"_s << _file;
    }
}

int FamilyRecord::endLeftovers()
{
    const Result<QByteArray> bytes = readFileBytes(_file, _maxRecordBytes);
    if (!bytes) {
        return 0;
    }
    const std::optional<Json> record = json::parse(*bytes);
    // The record is dropped before it is judged, so a damaged one is discarded too instead of
    // being met again at the next start.
    forget();
    if (!record || !record->is_object()) {
        return 0;
    }
    // A missing number becomes 0, which the test below refuses. Group 1 is refused as well, since
    // process 1 is the system's init.
    const qint64 group = json::intOr(*record, "group", 0);
    const qint64 started = json::intOr(*record, "started", 0);
    const QByteArray mark = json::textOr(*record, "mark").toUtf8();
    const QString boot = json::textOr(*record, "boot");
    // After a reboot the numbers name other processes: nothing of the old run is left anyway.
    if (group <= 1 || started <= 0 || boot.isEmpty() || boot != _table.bootId()) {
        return 0;
    }
    int signalled = 0;
    const ProcessFamily family(_table, group, quint64(started), mark);
    for (const ProcessInfo &process : family.members()) {
        // Only processes that the table reports as signalled are counted, so the result can be
        // smaller than the family.
        if (_table.signal(process.pid, StopSignal::kill)) {
            ++signalled;
        }
    }
    return signalled;
}

} // namespace hv
