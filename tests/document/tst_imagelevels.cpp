#include "common/TestMain.h"

#include "document/ImageLevels.h"

#include <QSignalSpy>

namespace {

QImage gradient(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = (x * 255 / size.width() + (x ^ y) % 7) % 256;
            row[x] = qRgb(v, v, v);
        }
    }
    return image.convertToFormat(format);
}

} // namespace

class TestImageLevels : public QObject
{
    Q_OBJECT

private slots:
    void askedLevelLandsNearestMeanwhile();
    void keptLevelsAreBounded();
};

// A paint gets what there is at once and the asked reduction later; the
// newest of several asks while one runs is the one made next.
void TestImageLevels::askedLevelLandsNearestMeanwhile()
{
    int landed = 0;
    ImageLevels levels([&landed] { ++landed; });
    const QImage picture = gradient(QSize(3000, 2000), QImage::Format_RGB32);
    QVERIFY(levels.level(picture, 1024).isNull());
    QVERIFY(levels.pending());
    QTRY_VERIFY_WITH_TIMEOUT(!levels.pending(), 60000);
    QCOMPARE(levels.level(picture, 1024).size(), QSize(1024, 683));

    // The 1024 drawn while 256 and then 512 are asked: 256, already
    // running, lands first, then 512 is made.
    QCOMPARE(levels.level(picture, 256).width(), 1024);
    QCOMPARE(levels.level(picture, 512).width(), 1024);
    QTRY_VERIFY_WITH_TIMEOUT(levels.level(picture, 512).width() == 512 && !levels.pending(), 60000);
    QCOMPARE(levels.level(picture, 256).width(), 256);
    QCOMPARE(levels.count(), 2);
    QVERIFY(landed >= 3);

    // A new picture: the old one's reduction is drawn until its own lands,
    // which takes the old one's place.
    const QImage next = gradient(QSize(3000, 2000), QImage::Format_ARGB32_Premultiplied);
    const QImage meanwhile = levels.level(next, 512);
    QCOMPARE(meanwhile.width(), 256);
    QTRY_VERIFY_WITH_TIMEOUT(!levels.pending(), 60000);
    QCOMPARE(levels.level(next, 512).size(), QSize(512, 341));
    QCOMPARE(levels.count(), 1);
}

void TestImageLevels::keptLevelsAreBounded()
{
    ImageLevels levels([] {});
    const QImage picture = gradient(QSize(4000, 2000), QImage::Format_RGB32);
    for (int width : {2048, 1024, 512, 256, 128}) {
        levels.level(picture, width);
        QTRY_VERIFY_WITH_TIMEOUT(!levels.pending(), 60000);
        QCOMPARE(levels.level(picture, width).width(), width);
        QVERIFY(levels.count() <= ImageLevels::kept);
    }
    // The two last asked: 256 x 128 and 128 x 64 pixels at 4 bytes.
    QCOMPARE(levels.bytes(), qint64(256 * 128 + 128 * 64) * 4);
    QVERIFY(levels.levelNow(picture, 2048).width() == 2048);
    QCOMPARE(levels.count(), ImageLevels::kept);
}

INKVANE_TEST_MAIN(TestImageLevels)
#include "tst_imagelevels.moc"
