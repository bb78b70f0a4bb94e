#pragma once

#include "runtime/completion_slot.h"
#include "runtime/llm_errors.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace hv {

// Waits raced against the user's stop: `race` ends with LlmCancelled as soon as `fire` is called,
// even when the awaited work (a health probe, a model load, an install) is still under way; that
// work runs on to its own end, its outcome dropped.
class CancelRace final
{
public:
    CancelRace() = default;
    CancelRace(const CancelRace &) = delete;
    CancelRace &operator=(const CancelRace &) = delete;

    template<typename T>
    QCoro::Task<T> race(QCoro::Task<T> task)
    {
        auto shared = std::make_shared<Outcome<T>>();
        _drive(std::move(task), shared);
        const quint64 id = _add([shared] { shared->slot.fail(LlmCancelled()); });
        std::exception_ptr failure;
        try {
            co_await shared->slot.result();
        } catch (...) {
            failure = std::current_exception();
        }
        _remove(id);
        if (failure) {
            std::rethrow_exception(failure);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*shared->value);
        }
    }

    // Ends every wait that is raced now.
    void fire();

    // Runs `hook` on the next `fire` while the returned guard lives: for a wait on a slot that
    // the caller owns and can fail itself.
    class Watch final
    {
    public:
        Watch(CancelRace &race, quint64 id)
            : _race(&race)
            , _id(id)
        {}
        ~Watch() { _race->_remove(_id); }
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        CancelRace *_race;
        quint64 _id;
    };
    [[nodiscard]] std::unique_ptr<Watch> watch(std::function<void()> hook)
    {
        return std::make_unique<Watch>(*this, _add(std::move(hook)));
    }

private:
    template<typename T>
    struct Outcome
    {
        CompletionSlot slot;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };

    template<typename T>
    static QCoro::Task<void> _drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> shared)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                shared->value = true;
            } else {
                shared->value.emplace(co_await std::move(task));
            }
            shared->slot.complete();
        } catch (...) {
            shared->slot.fail(std::current_exception());
        }
    }

    quint64 _add(std::function<void()> hook);
    void _remove(quint64 id);

    QList<std::pair<quint64, std::function<void()>>> _hooks;
    quint64 _next = 1;
};

} // namespace hv
