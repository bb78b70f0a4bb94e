/*
 * Runs scaleImageInPlace() on real image files in a temporary folder and judges it by what the
 * file holds afterwards. One test gives it images over the limit and reads format and size back
 * from disk. The other gives it an image that already fits and a file that is no image, and
 * compares the bytes with those from before.
 */
#include "platform/image_scale.h"

#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ImageScale, longerSideComesDownToTheLimitInTheSameFormat)
{
    test::TempProject folder;
    struct Case
    {
        QString name;
        QSize size;
        const char *format;
        QSize expected;
    };
    // The longer side becomes 1600 and the other follows by the same factor: 3200x1000 is halved
    // to 1600x500, and 900x2400 times 2/3 gives 600x1600.
    const QList<Case> cases{
        {u"wide.png"_s, {3200, 1000}, "png", {1600, 500}},
        {u"tall.jpg"_s, {900, 2400}, "jpeg", {600, 1600}},
    };
    for (const Case &c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = folder.path(c.name);
        ASSERT_TRUE(image.save(path, c.format));

        ASSERT_TRUE(scaleImageInPlace(path, 1600).ok()) << c.name.toStdString();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        EXPECT_EQ(reader.size(), c.expected) << c.name.toStdString();
    }
}

TEST(ImageScale, fittingImagesAndUnreadableFilesStayAsTheyAre)
{
    test::TempProject folder{{u"notes.png"_s, "not an image"}};
    // The width equals the limit exactly, so this pins the boundary: 1600 counts as fitting.
    QImage image(1600, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString small = folder.path(u"small.png"_s);
    ASSERT_TRUE(image.save(small, "png"));
    const QByteArray before = bytesOf(small);

    EXPECT_TRUE(scaleImageInPlace(small, 1600).ok());
    EXPECT_EQ(bytesOf(small), before);

    const QString broken = folder.path(u"notes.png"_s);
    EXPECT_FALSE(scaleImageInPlace(broken, 1600).ok());
    EXPECT_EQ(bytesOf(broken), QByteArray("not an image"));
}

} // namespace
} // namespace hv
