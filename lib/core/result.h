/*
 * Carries either a value or an error text back to the caller, who must check ok() before reading
 * the value, since dereferencing an empty optional is undefined.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace hv {

// The outcome of a recoverable operation: a value, or the error text to show.
template<typename T>
class Result
{
public:
    Result(T value)
        : _value(std::move(value))
    {}
    static Result failure(QString error) { return Result(std::move(error), 0); }

    [[nodiscard]] bool ok() const { return _value.has_value(); }
    // Tests for success, not for the value: a Result<bool> holding false still converts to true.
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const T &value() const { return *_value; }
    [[nodiscard]] T &value() { return *_value; }
    [[nodiscard]] const T &operator*() const { return *_value; }
    [[nodiscard]] const T *operator->() const { return &*_value; }
    [[nodiscard]] const QString &error() const { return _error; }

private:
    // The unused int keeps this constructor distinct from Result(T value) when T is QString.
    Result(QString error, int)
        : _error(std::move(error))
    {}
    std::optional<T> _value;
    QString _error;
};

template<>
class Result<void>
{
public:
    Result() = default;
    static Result failure(QString error)
    {
        Result r;
        r._failed = true;
        r._error = std::move(error);
        return r;
    }
    [[nodiscard]] bool ok() const { return !_failed; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const QString &error() const { return _error; }

private:
    // With no value to show success, a flag records the outcome, so a failure with an empty text
    // is still a failure.
    bool _failed = false;
    QString _error;
};

} // namespace hv
