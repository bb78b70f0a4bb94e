#pragma once

#include <QString>

#include <optional>

namespace hv {

// The catalogue's verdict on a repository's licence: whether the model may be used freely, the
// text on its card and the page its licence link opens. Computed from the licence text alone.
struct HubLicense
{
    bool free = false;
    QString label;
    std::optional<QString> url;

    // The verdict of every licence in the free set: "бесплатно", no page.
    [[nodiscard]] static HubLicense freeVerdict();
    // `license` as the hub reports it; `repoId` may be empty; `gated` when the repository asks
    // its users to accept terms first.
    [[nodiscard]] static HubLicense of(const QString &license,
                                       const QString &repoId,
                                       bool gated = false);
    // Trimmed, lower-cased, without "license:", "_" and " " made "-", without ".md" or ".txt".
    [[nodiscard]] static QString normalize(const QString &license);
    // The licensor's page of a normalised id, else the model page, else the hub's home page.
    [[nodiscard]] static QString payUrlFor(const QString &id, const QString &repoId);
    // The repository's page on the hub, every segment of the id percent-encoded; the hub's home
    // page for an empty id.
    [[nodiscard]] static QString modelPage(const QString &repoId);

    // Opens a licence page in the desktop's browser and returns once the opener has started; an
    // address that is not http or https, or has no host, is ignored. Failures are only logged.
    static void open(const QString &url);
    // The program given the address as its only argument ("xdg-open" unless a test set another).
    static void setOpener(const QString &program);
    static void resetForTests();

    friend bool operator==(const HubLicense &, const HubLicense &) = default;
};

} // namespace hv
