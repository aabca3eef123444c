/*
 * Holds storedPngIsSound to the verdict of Qt's own PNG reader. The data slot makes PNG bytes in
 * two ways, by saving a QImage or by putting chunks together by hand, and spoils some of them; the
 * test slot then wants the same answer from the check and from QImage::fromData. Chunks changed
 * through the rewriting helper get a new checksum, so the damage has to be found in their content.
 */
#include "common/PictureContainers.h"
#include "common/TestMain.h"

#include "io/StoredPngCheck.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <zlib.h>

using PictureContainers::bigEndian;
using PictureContainers::chunk;

namespace {

QByteArray deflated(const QByteArray &raw)
{
    // compressBound gives the worst case, and compress then puts the length it really wrote into
    // size; the resize below keeps the unused tail out of the IDAT chunk. A failed compress gives
    // an empty array.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray packed(int(size), '\0');
    if (compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
                 uLong(raw.size()))
        != Z_OK)
        return QByteArray();
    packed.resize(int(size));
    return packed;
}

QByteArray pngOf(quint32 width, quint32 height, char depth, char colourType, char interlace, const QByteArray &raw,
                 const QByteArray &palette = QByteArray())
{
    // Thirteen bytes: 4 + 4 for the size, one each for depth and colour type, two zeros for the
    // compression and filter methods, and one for interlacing.
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray(1, depth)
        + QByteArray(1, colourType) + QByteArray(2, '\0') + QByteArray(1, interlace);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + (palette.isEmpty() ? QByteArray() : chunk("PLTE", palette)) + chunk("IDAT", deflated(raw))
        + chunk("IEND", QByteArray());
}

// Rows of grey bytes, each behind filter 0, pass by pass as Adam7 lays
// out a 9 x 9 picture: 2x2, 1x2, 3x1, 2x3, 5x2, 4x5 and 9x4 pixels.
QByteArray interlacedRows()
{
    // Width, then height. A row costs its width plus a filter byte, so the passes take 6, 4, 4, 9,
    // 12, 25 and 40 bytes, 100 in all.
    const int passes[7][2] = {{2, 2}, {1, 2}, {3, 1}, {2, 3}, {5, 2}, {4, 5}, {9, 4}};
    QByteArray raw;
    for (const auto &pass : passes) {
        for (int row = 0; row < pass[1]; ++row)
            raw += QByteArray(1, '\0') + QByteArray(pass[0], char(0x80));
    }
    return raw;
}

QByteArray savedByQt(QImage::Format format)
{
    QImage image(37, 23, format);
    image.fill(Qt::transparent);
    if (format == QImage::Format_Indexed8) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(250, 250, 250)});
        image.fill(1);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The PNG with the data of its first chunk of `type` passed through `change`,
// its checksum made again: bytes no longer the image's, yet not mangled in
// passing.
template <typename Change>
QByteArray rewritten(const QByteArray &png, const char *type, Change change)
{
    // A chunk is length, type, data and checksum, 4 bytes each but for the data. So the length
    // starts 4 before the type, the data at + 8 and the next chunk at + 12 + length. The type has
    // to occur in the PNG.
    const int at = png.indexOf(type) - 4;
    const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(png.constData() + at));
    QByteArray data = png.mid(at + 8, int(length));
    change(data);
    return png.left(at) + chunk(type, data) + png.mid(at + 12 + int(length));
}

} // namespace

class TestStoredPngCheck : public QObject
{
    Q_OBJECT

private slots:
    void soundAsTheReaderReadsIt_data();
    void soundAsTheReaderReadsIt();
};

void TestStoredPngCheck::soundAsTheReaderReadsIt_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<bool>("sound");
    const QByteArray rgba = savedByQt(QImage::Format_ARGB32);
    const QByteArray grey = pngOf(5, 3, 8, 0, 0, QByteArray(3 * 6, '\0'));
    QTest::newRow("with alpha, saved by Qt") << rgba << true;
    QTest::newRow("palette, saved by Qt") << savedByQt(QImage::Format_Indexed8) << true;
    QTest::newRow("1-bit, saved by Qt") << savedByQt(QImage::Format_Mono) << true;
    QTest::newRow("grey rows") << grey << true;
    QTest::newRow("interlaced") << pngOf(9, 9, 8, 0, 1, interlacedRows()) << true;

    QByteArray flipped = rgba;
    // Offset 6 from the chunk's name is the third byte of its data, just past the two-byte zlib
    // header. The checksum stays as it was.
    flipped[flipped.indexOf("IDAT") + 6] = char(flipped.at(flipped.indexOf("IDAT") + 6) ^ 0x10);
    QTest::newRow("a byte of pixel data changed") << flipped << false;
    QTest::newRow("pixel data cut short") << rewritten(rgba, "IDAT", [](QByteArray &d) { d.chop(d.size() / 2); })
                                          << false;
    QTest::newRow("a row too few") << pngOf(5, 3, 8, 0, 0, QByteArray(2 * 6, '\0')) << false;
    // 60 bytes are exactly the first six passes, so the whole 9 x 4 pass is missing.
    QTest::newRow("interlaced, a pass short") << pngOf(9, 9, 8, 0, 1, interlacedRows().left(60)) << false;
    QByteArray badFilter(3 * 6, '\0');
    // Byte 6 is the filter byte of the second row; PNG defines filters 0 to 4.
    badFilter[6] = 7;
    QTest::newRow("a row's filter unknown") << pngOf(5, 3, 8, 0, 0, badFilter) << false;
    QTest::newRow("palette picture without a palette") << pngOf(5, 3, 8, 3, 0, QByteArray(3 * 6, '\0')) << false;
    QTest::newRow("header of another length")
        << rewritten(grey, "IHDR", [](QByteArray &d) { d.append('\0'); }) << false;
    QTest::newRow("not a PNG") << QByteArray("GIF89a") << false;
}

// What the check calls sound the PNG reader decodes; what it calls damaged
// the reader refuses.
void TestStoredPngCheck::soundAsTheReaderReadsIt()
{
    QFETCH(QByteArray, png);
    QFETCH(bool, sound);
    QBuffer device(&png);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(storedPngIsSound(&device), sound);
    QCOMPARE(!QImage::fromData(png, "PNG").isNull(), sound);
}

INKVANE_TEST_MAIN(TestStoredPngCheck)
#include "tst_storedpngcheck.moc"
