#pragma once

// What the models screens' tests share: a store over a fresh data folder whose hub is a scripted
// loopback server (listing pages, file trees, model files), and clicks at widgets.

#include "library/hub_request.h"
#include "library/library_peers.h"
#include "state/store_fixture.h"
#include "workbench/animation_clock.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace hv::test {

// A model file's bytes: "GGUF" and then filler.
inline QByteArray ggufBytes(qsizetype size)
{
    return "GGUF" + QByteArray(size - 4, 'x');
}

// One repository of the listing, with its licence.
struct ListedRepo
{
    QString id;
    QString license;
};

class ModelsFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        AnimationClock::setManual(true);
        HubRequest::connection().inactivity = std::chrono::seconds(3);
        hub.server.setHandler([this](const HttpRequest &request) { return _answer(request); });
    }
    void TearDown() override
    {
        window.reset();
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    // A listing page of these repositories; `next` gives the link to one more page.
    void list(const QList<ListedRepo> &repos, const QByteArray &cursor = {}, bool next = false)
    {
        Json records = Json::array();
        for (const ListedRepo &repo : repos) {
            records.push_back({{"id", repo.id.toStdString()},
                               {"downloads", 1},
                               {"license", repo.license.toStdString()}});
        }
        HttpReply reply = HttpReply::json(json::dump(records));
        if (next) {
            const QByteArray more
                = hub.server.url(QStringLiteral("/api/models?cursor=next")).toUtf8();
            reply.headers.append({"Link", "<" + more + ">; rel=\"next\""});
        }
        pages[cursor] = reply;
    }

    // A repository's file tree and its files; each file comes in `pieces` pieces `delayMs`
    // apart, so that a download takes its time.
    void serveRepo(const QString &repo,
                   const QList<std::pair<QString, QByteArray>> &files,
                   int pieces = 1,
                   int delayMs = 0)
    {
        Json entries = Json::array();
        for (const auto &[path, body] : files) {
            entries.push_back({{"type", "file"},
                               {"path", path.toStdString()},
                               {"lfs", Json{{"size", body.size()}}}});
            HttpReply reply;
            reply.headers = {{"Content-Length", QByteArray::number(body.size())}};
            const qsizetype piece = std::max<qsizetype>(1, body.size() / pieces);
            for (qsizetype at = 0; at < body.size(); at += piece) {
                reply.chunks.append({body.mid(at, piece), delayMs});
            }
            routes["/" + repo.toUtf8() + "/resolve/main/" + path.toUtf8()] = reply;
        }
        routes["/api/models/" + repo.toUtf8() + "/tree/main"] = HttpReply::json(json::dump(entries));
    }

    // The shell-less window the screens under test lie in.
    QWidget &makeWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(1280, 820);
        window->show();
        return *window;
    }

    // Lays out what is pending first: a widget placed by a layout has its size only then.
    static void click(QWidget &widget, QPoint at = {})
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QPoint point = at.isNull() ? widget.rect().center() : at;
        QTest::mouseMove(&widget, point);
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, point);
    }

    // Whether a widget that closed itself is gone; its deletion waits for a loop that never
    // runs in a test, so it is delivered here.
    template<typename T>
    static bool gone(const QPointer<T> &widget)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !widget;
    }

    // The pointer comes over the widget.
    static void enter(QWidget &widget)
    {
        const QPointF at = QRectF(widget.rect()).center();
        QEnterEvent event(at, at, widget.mapToGlobal(at));
        QApplication::sendEvent(&widget, &event);
    }

    [[nodiscard]] int requestsFor(const QByteArray &prefix) const
    {
        int count = 0;
        for (const HttpRequest &request : hub.server.requests()) {
            count += request.target.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }

    std::map<QByteArray, HttpReply> pages;  // by cursor ("" for the first page)
    std::map<QByteArray, HttpReply> routes; // by path
    std::unique_ptr<QWidget> window;

private:
    HttpReply _answer(const HttpRequest &request)
    {
        const QByteArray path = request.target.left(
            request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        if (path == "/api/models") {
            const bool newest = request.target.contains("limit=24");
            if (newest) {
                return HttpReply::json("[]");
            }
            const QByteArray cursor = request.target.contains("cursor=next") ? "next" : "";
            const auto found = pages.find(cursor);
            return found == pages.end() ? HttpReply::json("[]") : found->second;
        }
        const auto found = routes.find(path);
        return found == routes.end() ? HttpReply::text(404, "missing") : found->second;
    }
};

} // namespace hv::test
