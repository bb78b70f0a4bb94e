#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

namespace hv {

// A one-shot outcome that one coroutine waits for. The first complete or fail counts; later ones
// are ignored, which is what lets a watchdog, the user's stop and the reply's own end race for it.
class CompletionSlot final : public QObject
{
    Q_OBJECT
public:
    CompletionSlot() = default;

    [[nodiscard]] bool isComplete() const { return _done; }
    void complete(const QString &value = {});
    void fail(std::exception_ptr error);
    template<typename E>
    void fail(const E &error)
    {
        fail(std::make_exception_ptr(error));
    }

    // The value, or the failure rethrown. The slot must outlive the wait.
    QCoro::Task<QString> result();

Q_SIGNALS:
    void settled();

private:
    bool _done = false;
    QString _value;
    std::exception_ptr _error;
};

} // namespace hv
