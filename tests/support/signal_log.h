#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>

namespace hv::test {

// Counts the emissions of one signal while it lives.
class SignalLog final
{
public:
    template<typename Sender, typename Signal>
    SignalLog(Sender *sender, Signal signal)
        : _context(std::make_unique<QObject>())
    {
        QObject::connect(sender, signal, _context.get(), [this] { ++_count; });
    }

    [[nodiscard]] int count() const { return _count; }
    void clear() { _count = 0; }

private:
    std::unique_ptr<QObject> _context;
    int _count = 0;
};

} // namespace hv::test
