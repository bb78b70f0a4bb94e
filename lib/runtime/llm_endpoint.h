#pragma once

#include <QString>

#include <optional>

namespace hv {

// Address rules for a remote OpenAI-style server.
class LlmEndpoint final
{
public:
    LlmEndpoint() = delete;

    // The base address from what the user typed ("http://" added when no scheme is given, one
    // final "/" dropped), or nothing when it is no http(s) address with a host.
    [[nodiscard]] static std::optional<QString> normalize(const QString &text);
    [[nodiscard]] static QString chatCompletions(const QString &base);
    [[nodiscard]] static QString models(const QString &base);
    // The health check at the root of the base's host.
    [[nodiscard]] static QString health(const QString &base);
};

} // namespace hv
