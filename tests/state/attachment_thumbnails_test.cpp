/*
 * Checks the size rule for thumbnails by itself, then the asynchronous reading built around it. A
 * first request returns no value and sets off a read; the changed signal tells when it is done,
 * and the same request then returns the answer. An empty optional means not read yet, while a null
 * image means read without a usable picture.
 */
#include "state/attachment_thumbnails.h"

#include "support/run_task.h"
#include "support/signal_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::SignalLog;
using test::spinUntil;

TEST(AttachmentThumbnails, fitsAnImageByItsRule)
{
    struct Case
    {
        QSize size;
        ThumbnailFit fit;
        QSize fitted;
    };
    // Height limits the height: 640 by 400 at 288 gives 460.8, expected as 461. Cover brings the
    // short side to 168 once a side is longer: 640 by 400 gives 268.8, expected as 268, so the two
    // do not round alike. Cover can also enlarge, as 300 by 100 becomes 504 by 168, while 120 by
    // 80 stays.
    const QList<Case> cases{
        {{640, 400}, ThumbnailFit::height, {461, 288}},
        {{400, 640}, ThumbnailFit::height, {180, 288}},
        {{3000, 288}, ThumbnailFit::height, {3000, 288}}, // not higher: kept
        {{200, 100}, ThumbnailFit::height, {200, 100}},
        {{640, 400}, ThumbnailFit::cover, {268, 168}},
        {{400, 640}, ThumbnailFit::cover, {168, 268}},
        {{300, 100}, ThumbnailFit::cover, {504, 168}}, // one side too long: the short one fits
        {{168, 168}, ThumbnailFit::cover, {168, 168}},
        {{120, 80}, ThumbnailFit::cover, {120, 80}},
        {{}, ThumbnailFit::cover, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AttachmentThumbnails::fittedSize(c.size,
                                                   c.fit,
                                                   c.fit == ThumbnailFit::height ? 288 : 168),
                  c.fitted)
            << c.size.width() << "x" << c.size.height() << " fit " << static_cast<int>(c.fit);
    }
}

TEST(AttachmentThumbnails, answersOnceAWorkerHasReadTheFile)
{
    QTemporaryDir folder;
    const QString picture = QDir(folder.path()).filePath(u"screen.png"_s);
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    const QString gone = QDir(folder.path()).filePath(u"gone.png"_s);
    const QString text = QDir(folder.path()).filePath(u"notes.png"_s);
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();

    AttachmentThumbnails thumbnails;
    // Connected before the first request, so no signal is missed.
    SignalLog changed(&thumbnails, &AttachmentThumbnails::changed);
    for (const QString &path : {picture, gone, text}) {
        EXPECT_FALSE(thumbnails.thumbnail(path, ThumbnailFit::height, 288).has_value())
            << "nothing is read on the asking thread";
    }
    EXPECT_FALSE(thumbnails.thumbnail(picture, ThumbnailFit::height, 288).has_value())
        << "asked again while it is read";
    ASSERT_TRUE(spinUntil([&changed] { return changed.count() >= 3; }));

    const std::optional<QImage> read = thumbnails.thumbnail(picture, ThumbnailFit::height, 288);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), QSize(461, 288));
    // The picture has one colour throughout, so scaling cannot change the pixel.
    EXPECT_EQ(read->pixelColor(200, 100), QColor(Qt::darkCyan));
    for (const QString &path : {gone, text}) {
        const std::optional<QImage> none = thumbnails.thumbnail(path, ThumbnailFit::height, 288);
        ASSERT_TRUE(none.has_value()) << path.toStdString();
        EXPECT_TRUE(none->isNull()) << "a gone file or no picture: left out for good";
    }

    // Another fit of the same file is another answer.
    EXPECT_FALSE(thumbnails.thumbnail(picture, ThumbnailFit::cover, 168).has_value());
    ASSERT_TRUE(spinUntil([&changed] { return changed.count() >= 4; }));
    EXPECT_EQ(thumbnails.thumbnail(picture, ThumbnailFit::cover, 168)->size(), QSize(268, 168));
    // Three paths and one second fit make four; the repeated request for the picture must not have
    // added a fifth.
    EXPECT_EQ(changed.count(), 4) << "each read is told once";
}

} // namespace
} // namespace hv
