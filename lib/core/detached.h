#pragma once

// Header only: the ground floor itself runs no coroutine, the floors above start their roots here.

#include "core/errors.h"

#include <QDebug>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <utility>

namespace hv {

// Gets the text of a failure that ended a detached task.
using DetachedFailure = std::function<void(const QString &error)>;

namespace detached_detail {

template<typename T>
QCoro::Task<void> root(QCoro::Task<T> task, QString what, DetachedFailure onFailure)
{
    QString error;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception &failure) {
        error = errorText(failure);
    } catch (...) {
        error = QStringLiteral("unknown failure");
    }
    qWarning().noquote() << what << error;
    if (onFailure) {
        onFailure(error);
    }
}

} // namespace detached_detail

// Runs `task` to its end with nobody awaiting it; its result is dropped. An exception in a task
// nobody awaits would be lost unseen: here it is logged after `what` and handed to `onFailure`,
// which must not throw. The task has started already when this is called; its object must
// outlive it, or the task must check for itself that it is still there.
template<typename T>
void runDetached(QCoro::Task<T> task, QString what, DetachedFailure onFailure = {})
{
    // The root's own task object goes at once; its frame lives until the task has ended.
    detached_detail::root(std::move(task), std::move(what), std::move(onFailure));
}

} // namespace hv
