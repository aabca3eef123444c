/*
 * Pins down the size limit for document pictures, 1 GiB of decoded pixels, and the pixel format a
 * picture has once it has been stored and read back. The limit is tried first on a bare size and
 * format, then on pictures in memory, where the format after storage decides and not the present
 * one. The tests are table-driven: a data slot fills named columns, and the slot of the same name
 * fetches them for one row at a time, so names and types have to agree between the two.
 */
#include "common/TestMain.h"
#include "common/UntouchedPicture.h"

#include "document/DocumentPicture.h"

// Lets QTest use the format as a column type: addColumn and QFETCH go through the meta-type
// system, which has to know the type.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Qt stores a palette as grey only when entry i is grey level i.
QImage withPalette(bool grey)
{
    QImage image(4, 4, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(grey ? qRgb(i, i, i) : qRgb(i, 255 - i, 40));
    // All 256 entries are set, so only their colours tell the two images apart. Filled with index
    // 3, the pixels are (3, 3, 3) with the grey table and (3, 252, 40) with the other.
    image.setColorTable(table);
    image.fill(3);
    return image;
}

} // namespace

class TestDocumentPicture : public QObject
{
    Q_OBJECT

private slots:
    void boundInDecodedBytes_data();
    void boundInDecodedBytes();
    void storedFormatIsWhatTheReaderGets_data();
    void storedFormatIsWhatTheReaderGets();
    void picturesInMemoryMeasuredAsStored_data();
    void picturesInMemoryMeasuredAsStored();
};

void TestDocumentPicture::boundInDecodedBytes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("fits");
    QTest::newRow("1-bit 24000 x 18000, a bed at 1000 DPI") << QSize(24000, 18000) << QImage::Format_Mono << true;
    QTest::newRow("grey 32768 x 32768, 1 GiB") << QSize(32768, 32768) << QImage::Format_Grayscale8 << true;
    // Each row of a picture in memory is padded to 32 bits.
    QTest::newRow("1-bit 32 x 268435456, four bytes a row") << QSize(32, 268435456) << QImage::Format_Mono << true;
    // A single pixel still costs a row of four bytes, so 268435457 rows come to 1 GiB plus 4
    // bytes. Counting bits without the padding would let this through.
    QTest::newRow("1-bit 1 x 268435457, four bytes a row") << QSize(1, 268435457) << QImage::Format_Mono << false;
    QTest::newRow("grey 32768 x 32769") << QSize(32768, 32769) << QImage::Format_Grayscale8 << false;
    QTest::newRow("colour 16384 x 16384, 1 GiB") << QSize(16384, 16384) << QImage::Format_ARGB32 << true;
    QTest::newRow("colour 16384 x 16385") << QSize(16384, 16385) << QImage::Format_RGB32 << false;
    QTest::newRow("colour 20000 x 20000") << QSize(20000, 20000) << QImage::Format_RGB32 << false;
    // Eight bytes a pixel give 1,152,000,000 bytes, over the limit of 1,073,741,824; at 32 bits a
    // pixel the same size would fit.
    QTest::newRow("16-bit colour 12000 x 12000") << QSize(12000, 12000) << QImage::Format_RGBA64 << false;
    // A decoder that tells no format decodes colour at 32 bits.
    QTest::newRow("no format, 16384 x 16385") << QSize(16384, 16385) << QImage::Format_Invalid << false;
    QTest::newRow("no format, 16000 x 16000") << QSize(16000, 16000) << QImage::Format_Invalid << true;
    // Multiplied out this is close to 2^65 bytes, more than a 64-bit integer holds, so the answer
    // must not come from a product that has wrapped round.
    QTest::newRow("largest header, 64 bits") << QSize(0x7FFFFFFF, 0x7FFFFFFF) << QImage::Format_RGBA64 << false;
    QTest::newRow("largest header, 1 bit") << QSize(0x7FFFFFFF, 0x7FFFFFFF) << QImage::Format_Mono << false;
}

void TestDocumentPicture::boundInDecodedBytes()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QFETCH(bool, fits);
    QCOMPARE(DocumentPicture::fits(size, format), fits);
}

void TestDocumentPicture::storedFormatIsWhatTheReaderGets_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QImage::Format>("stored");
    QImage mono(4, 4, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    QTest::newRow("1-bit") << mono << QImage::Format_Mono;
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(Qt::gray);
    QTest::newRow("grey") << grey << QImage::Format_Grayscale8;
    QTest::newRow("grey palette") << withPalette(true) << QImage::Format_Grayscale8;
    QTest::newRow("colour palette") << withPalette(false) << QImage::Format_Indexed8;
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB16, QImage::Format_RGB32}) {
        QImage colour(4, 4, format);
        colour.fill(Qt::red);
        QTest::newRow(qPrintable(QStringLiteral("colour, format %1").arg(int(format)))) << colour << QImage::Format_RGB32;
    }
    QImage alpha(4, 4, QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    QTest::newRow("colour with alpha") << alpha << QImage::Format_ARGB32;
}

// Documents keep pictures as PNG: what counts is the depth the reader gets
// back, which for packed colour is more than the picture had.
void TestDocumentPicture::storedFormatIsWhatTheReaderGets()
{
    QFETCH(QImage, image);
    QFETCH(QImage::Format, stored);
    QCOMPARE(DocumentPicture::storedFormat(image), stored);
}

void TestDocumentPicture::picturesInMemoryMeasuredAsStored_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("fits");
    // 900 MB as it is, 1.2 GB once stored and read back at 32 bits.
    QTest::newRow("24-bit colour 20000 x 15000") << QSize(20000, 15000) << QImage::Format_RGB888 << false;
    QTest::newRow("grey 20000 x 15000") << QSize(20000, 15000) << QImage::Format_Grayscale8 << true;
    // 1,080,000,000 bytes, only about 6 MB over the limit. At one bit a pixel the same size takes
    // 135,000,000 bytes and fits.
    QTest::newRow("grey 36000 x 30000") << QSize(36000, 30000) << QImage::Format_Grayscale8 << false;
    QTest::newRow("1-bit 36000 x 30000") << QSize(36000, 30000) << QImage::Format_Mono << true;
}

void TestDocumentPicture::picturesInMemoryMeasuredAsStored()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QFETCH(bool, fits);
    const UntouchedPicture picture(size, format);
    // A null picture counts as fitting, as the last check shows, so without this line a failed
    // allocation would pass the rows that expect true.
    QVERIFY(!picture.image().isNull());
    QCOMPARE(DocumentPicture::fits(picture.image()), fits);
    QVERIFY(DocumentPicture::fits(QImage()));
}

INKVANE_TEST_MAIN(TestDocumentPicture)
#include "tst_documentpicture.moc"
