#include "common/PictureContainers.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/PictureSize.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

using namespace PictureContainers;

namespace {

QByteArray encoded(const QSize &size, const QColor &colour, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An ICO whose directory lists a square PNG of each side, in order, as its
// own entry.
QByteArray icoOfEach(const QList<int> &sides)
{
    QByteArray directory = littleEndian(0, 2) + littleEndian(1, 2) + littleEndian(quint32(sides.size()), 2);
    QByteArray data;
    quint32 offset = quint32(6 + 16 * sides.size());
    for (const int side : sides) {
        const QByteArray png = encoded(QSize(side, side), Qt::red);
        directory += littleEndian(quint32(side), 1) + littleEndian(quint32(side), 1) + QByteArray(2, '\0');
        directory += littleEndian(1, 2) + littleEndian(32, 2);
        directory += littleEndian(quint32(png.size()), 4) + littleEndian(offset + quint32(data.size()), 4);
        data += png;
    }
    return directory + data;
}

// The picture, placed by SVG pages nested `levels` deep.
QByteArray nestedSvg(const QByteArray &png, int levels)
{
    QByteArray document = svgPlacing(dataLink("image/png", png), false, "100px");
    for (int level = 1; level < levels; ++level)
        document = svgPlacing(dataLink("image/svg+xml", document), false, "100px");
    return document;
}

} // namespace

class TestPictureSize : public QObject
{
    Q_OBJECT

private slots:
    void toldBeforeDecoding_data();
    void toldBeforeDecoding();
    void linksResolvedWhereTheRendererLooks_data();
    void linksResolvedWhereTheRendererLooks();
};

void TestPictureSize::toldBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("told"); // invalid: nothing known

    const QByteArray wide = encoded(QSize(300, 200), Qt::red);
    QTest::newRow("PNG") << wide << QSize(300, 200);
    QTest::newRow("ICO of 16 and 48 pixel entries")
        << icoOfEach({16, 48}) << QSize(48, 48);
    QTest::newRow("ICO whose directory says 16 x 16") << icoOf(wide) << QSize(300, 200);
    QTest::newRow("ICNS") << icnsOf(wide) << QSize(300, 200);
    QTest::newRow("MNG") << mngOf(wide) << QSize();
    QTest::newRow("SVG with no picture") << svgPlacing("", true, "100px") << QSize(100, 100);
    QTest::newRow("SVG placing a picture larger than its page")
        << svgPlacing(dataLink("image/png", wide), true, "100px") << QSize(300, 200);
    QTest::newRow("SVG placing an SVG placing a picture")
        << svgPlacing(dataLink("image/svg+xml", svgPlacing(dataLink("image/png", wide), false, "100px")), true,
                      "100px")
        << QSize(300, 200);
    QTest::newRow("SVG placing a picture of another kind, MNG")
        << svgPlacing(dataLink("video/x-mng", mngOf(wide)), true, "100px") << QSize();
    // Each document the reader opens while the page is read is one link on
    // the chain; past the chain's limit the search ends.
    QTest::newRow("pages nested 9 deep") << nestedSvg(wide, 9) << QSize(300, 200);
    QTest::newRow("pages nested 10 deep") << nestedSvg(wide, 10) << QSize();
}

void TestPictureSize::toldBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, told);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);
    QVERIFY(reader.canRead());
    const PictureSize::Told found = PictureSize::beforeDecoding(reader);
    QCOMPARE(found.size, told);
    // The search leaves the reader's device where the reader had it.
    if (told.isValid())
        QVERIFY(!reader.read().isNull());
}

void TestPictureSize::linksResolvedWhereTheRendererLooks_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("inDocumentFolder"); // else in the working folder
    QTest::newRow("SVG file") << "svg file" << true;
    QTest::newRow("SVGZ file") << "svgz file" << false;
    QTest::newRow("SVG bytes") << "bytes" << false;
}

// The same name in the document's folder and in the working folder: the
// one the renderer draws is the one the search measures.
void TestPictureSize::linksResolvedWhereTheRendererLooks()
{
    QFETCH(QString, road);
    QFETCH(bool, inDocumentFolder);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QDir top(folder.path());
    QVERIFY(top.mkpath(QStringLiteral("document")) && top.mkpath(QStringLiteral("working")));
    const QString documentFolder = top.filePath(QStringLiteral("document"));
    const QString workingFolder = top.filePath(QStringLiteral("working"));
    const QString red = inDocumentFolder ? documentFolder : workingFolder;
    const QString blue = inDocumentFolder ? workingFolder : documentFolder;
    // Both larger than the page, so that the size told is the picture's.
    QVERIFY(TestSupport::writeFile(red + QStringLiteral("/picture.png"), encoded(QSize(300, 200), Qt::red)));
    QVERIFY(TestSupport::writeFile(blue + QStringLiteral("/picture.png"), encoded(QSize(400, 100), Qt::blue)));
    const QString kept = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder));

    const QByteArray document = svgPlacing("picture.png", false, "100px");
    QImage drawn;
    PictureSize::Told told;
    if (road == QLatin1String("bytes")) {
        told = PictureSize::placedInSvg(document, QDir::currentPath());
        QSvgRenderer renderer(document);
        drawn = QImage(100, 100, QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        renderer.render(&painter);
    } else {
        const bool zipped = road == QLatin1String("svgz file");
        const QString path = documentFolder + (zipped ? QStringLiteral("/page.svgz") : QStringLiteral("/page.svg"));
        QVERIFY(TestSupport::writeFile(path, zipped ? TestSupport::gzipped(document) : document));
        QImageReader reader(path);
        told = PictureSize::beforeDecoding(reader);
        drawn = reader.read();
    }
    QDir::setCurrent(kept);
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn.pixelColor(25, 25), QColor(Qt::red));
    QCOMPARE(told.size, QSize(300, 200));
}

INKVANE_TEST_MAIN(TestPictureSize)
#include "tst_picturesize.moc"
