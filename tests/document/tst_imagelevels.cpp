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
    void askedLevelLandsKeptOneMeanwhile();
    void oneReductionIsKept();
};

// A paint gets what there is at once and the asked reduction later; the
// newest of several asks while one runs is the one made next.
void TestImageLevels::askedLevelLandsKeptOneMeanwhile()
{
    int landed = 0;
    ImageLevels levels([&landed] { ++landed; });
    const QImage picture = gradient(QSize(3000, 2000), QImage::Format_RGB32);
    QVERIFY(levels.level(picture, 1024).isNull());
    QVERIFY(levels.pending());
    QTRY_VERIFY_WITH_TIMEOUT(!levels.pending(), 60000);
    QCOMPARE(levels.level(picture, 1024).size(), QSize(1024, 683));
    QCOMPARE(landed, 1);

    // The 1024 drawn while 256 and then 512 are asked: 256, already
    // running, lands and is drawn until 512 does.
    QCOMPARE(levels.level(picture, 256).width(), 1024);
    QCOMPARE(levels.level(picture, 512).width(), 1024);
    QTRY_VERIFY_WITH_TIMEOUT(levels.level(picture, 512).width() == 512 && !levels.pending(), 60000);
    QCOMPARE(landed, 3);

    // A new picture: the old one's reduction is drawn until its own lands.
    const QImage next = gradient(QSize(3000, 2000), QImage::Format_ARGB32_Premultiplied);
    const QImage meanwhile = levels.level(next, 512);
    QCOMPARE(meanwhile.cacheKey(), levels.level(picture, 512).cacheKey());
    QTRY_VERIFY_WITH_TIMEOUT(!levels.pending(), 60000);
    QVERIFY(levels.level(next, 512).cacheKey() != meanwhile.cacheKey());
    QCOMPARE(levels.level(next, 512).format(), QImage::Format_ARGB32_Premultiplied);
}

// What a view keeps is its last reduction alone; what is drawn at once is
// made on the spot and not kept.
void TestImageLevels::oneReductionIsKept()
{
    ImageLevels levels([] {});
    const QImage picture = gradient(QSize(4000, 2000), QImage::Format_RGB32);
    for (int width : {2048, 1024, 256}) {
        levels.level(picture, width);
        QTRY_VERIFY_WITH_TIMEOUT(!levels.pending(), 60000);
        QCOMPARE(levels.level(picture, width).width(), width);
        QCOMPARE(levels.bytes(), qint64(width) * (width / 2) * 4);
    }
    const QImage now = levels.levelNow(picture, 2048);
    QCOMPARE(now.size(), QSize(2048, 1024));
    QVERIFY(!levels.pending());
    QCOMPARE(levels.bytes(), qint64(256 * 128 * 4));
    QCOMPARE(levels.levelNow(picture, 256).cacheKey(), levels.level(picture, 256).cacheKey());
    QVERIFY(ImageLevels::reduce(QImage(), 64).isNull());
}

INKVANE_TEST_MAIN(TestImageLevels)
#include "tst_imagelevels.moc"
