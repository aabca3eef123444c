#include "common/TestMain.h"

#include "platform/LargeImage.h"

#include <QImage>

#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <vector>

class LargeImageTest : public QObject
{
    Q_OBJECT

private slots:
    // First, while the C library's heap holds only what it dirties itself.
    void heapPixelsGetClearRowEnds();
    void laidOutLikeQImage_data();
    void laidOutLikeQImage();
    void copiesOutliveTheOriginal();
    void freedPixelsServeTheNextPicture();
    void manyFreedPicturesKeepWhatIsWritten();
    void emptySizes();
};

void LargeImageTest::laidOutLikeQImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::newRow("small") << QSize(30, 20) << int(QImage::Format_RGB32);
    QTest::newRow("large colour") << QSize(3001, 2000) << int(QImage::Format_RGB32);
    QTest::newRow("large grey, odd width") << QSize(4001, 3001) << int(QImage::Format_Grayscale8);
    QTest::newRow("large 1-bit") << QSize(40001, 1000) << int(QImage::Format_Mono);
}

void LargeImageTest::laidOutLikeQImage()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QImage image = Platform::allocateImage(size, QImage::Format(format));
    const QImage reference(size, QImage::Format(format));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format(format));
    QCOMPARE(image.bytesPerLine(), reference.bytesPerLine());
    QCOMPARE(image.dotsPerMeterX(), reference.dotsPerMeterX());
    // Every byte can be written, and writing does not move the pixels.
    const uchar *bits = image.constBits();
    image.fill(0);
    image.scanLine(size.height() - 1)[image.bytesPerLine() - 1] = 0x5a;
    QCOMPARE(image.constBits(), bits);
    QCOMPARE(image.constScanLine(size.height() - 1)[image.bytesPerLine() - 1], uchar(0x5a));
}

void LargeImageTest::copiesOutliveTheOriginal()
{
    QImage copy;
    {
        QImage image = Platform::allocateImage(QSize(3000, 2000), QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        copy = image;
    }
    QCOMPARE(copy.pixel(2999, 1999), qRgb(1, 2, 3));
    QImage changed = copy;
    changed.setPixel(0, 0, qRgb(9, 9, 9)); // detaches
    QCOMPARE(copy.pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(changed.pixel(0, 0), qRgb(9, 9, 9));
}

void LargeImageTest::freedPixelsServeTheNextPicture()
{
    const QSize size(4001, 3001); // three bytes past every row's pixels
    const uchar *first = nullptr;
    {
        QImage image = Platform::allocateImage(size, QImage::Format_Grayscale8);
        first = image.constBits();
        std::memset(image.bits(), 0xff, size_t(image.sizeInBytes()));
    }
    QImage other = Platform::allocateImage(QSize(3000, 2000), QImage::Format_RGB32);
    QImage again = Platform::allocateImage(size, QImage::Format_Grayscale8);
    QCOMPARE(again.constBits(), first);
    QVERIFY(other.constBits() != first);
    // The old pixels may stay, the row ends are cleared as in new pages.
    for (int y = 0; y < size.height(); ++y) {
        const uchar *end = again.constScanLine(y) + size.width();
        QVERIFY2(end[0] == 0 && end[1] == 0 && end[2] == 0, qPrintable(QString::number(y)));
    }
}

// More pictures freed at once than stay resident: the older ones' pages are
// lent back to the system, and pictures given those pages again must keep
// every pixel written to them.
void LargeImageTest::manyFreedPicturesKeepWhatIsWritten()
{
    const QSize size(4000, 3000);
    const int count = 10; // 120 MB
    for (int round = 0; round < 2; ++round) {
        std::vector<QImage> images;
        for (int i = 0; i < count; ++i) {
            images.push_back(Platform::allocateImage(size, QImage::Format_Grayscale8));
            QVERIFY(!images.back().isNull());
            images.back().fill(uint(round * count + i + 1));
        }
        for (int i = 0; i < count; ++i) {
            const uchar expected = uchar(round * count + i + 1);
            for (int y = 0; y < size.height(); y += 97) {
                const uchar *row = images[size_t(i)].constScanLine(y);
                for (int x = 0; x < size.width(); x += 61)
                    QVERIFY2(row[x] == expected, qPrintable(QStringLiteral("%1 %2 %3").arg(i).arg(x).arg(y)));
            }
        }
    }
}

// Large blocks need not come straight from the system: once the C library
// serves them from its heap, they hold whatever was freed there before.
void LargeImageTest::heapPixelsGetClearRowEnds()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("The address sanitizer replaces the C library's allocator, so its heap cannot be "
          "made to hand back a dirty block here; the ordinary build tests this case.");
#elif defined(__GLIBC__)
    // The largest threshold the library takes, and no trimming of its heap;
    // then a block like the picture's own, dirtied and freed.
    QVERIFY(mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1);
    QVERIFY(mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1);
    const size_t dirtyBytes = size_t(22) << 20;
    void *dirty = nullptr;
    QCOMPARE(posix_memalign(&dirty, size_t(2) << 20, dirtyBytes), 0);
    std::memset(dirty, 0xa5, dirtyBytes);
    // Read back, so that the filling is not dropped as dead before the free.
    QCOMPARE(static_cast<volatile uchar *>(dirty)[dirtyBytes - 1], uchar(0xa5));
    std::free(dirty);
#endif
    const QSize size(4005, 4999); // 22 MB, a length of its own: nothing kept serves it
    const QImage image = Platform::allocateImage(size, QImage::Format_Grayscale8);
    QVERIFY(!image.isNull());
    for (int y = 0; y < size.height(); ++y) {
        const uchar *end = image.constScanLine(y) + size.width();
        QVERIFY2(end[0] == 0 && end[1] == 0 && end[2] == 0, qPrintable(QString::number(y)));
    }
}

void LargeImageTest::emptySizes()
{
    QVERIFY(Platform::allocateImage(QSize(0, 10), QImage::Format_RGB32).isNull());
    QVERIFY(Platform::allocateImage(QSize(-1, -1), QImage::Format_Grayscale8).isNull());
}

INKVANE_TEST_MAIN(LargeImageTest)
#include "tst_largeimage.moc"
