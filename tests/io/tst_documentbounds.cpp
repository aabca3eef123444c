#include "common/ChildPeak.h"
#include "common/PictureContainers.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "platform/Bubblewrap.h"
#include "platform/DecoderConfinement.h"

#include <QDir>
#include <QPainterPath>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>

#include <sys/stat.h>

using namespace DocumentFormat;
using namespace PictureContainers;

namespace {

// The most the reading of a refused file may add to the process's peak.
constexpr qint64 boundedGrowth = qint64(64) << 20;

// The time the process has computed, in ms: unlike the wall clock, other
// programs on a busy machine do not stretch it.
qint64 processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QByteArray polygonDocument(qint32 sides)
{
    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(0)}, 0);
    file.out << qint32(drawingType) << qint32(3) << QPointF(50, 50);
    file.itemHeader(formatVersion);
    file.out << QPointF(60, 50) << sides;
    return file.bytes;
}

QByteArray pictureDocument(const QByteArray &png)
{
    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(0)}, 0);
    imageRecordWithPng(file, formatVersion, png);
    return file.bytes;
}

} // namespace

// Hostile documents and pictures met the way the program meets them, each
// in a process of its own: refused at once, with memory that stays where
// it was, and the document already open kept.
class TestDocumentBounds : public QObject
{
    Q_OBJECT

private slots:
    void refusedQuicklyInBoundedMemory_data();
    void refusedQuicklyInBoundedMemory();
};

void TestDocumentBounds::refusedQuicklyInBoundedMemory_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString damaged = QStringLiteral("plan.ivd is damaged and could not be read.");
    QByteArray claim = pictureDocument(pngDeclaring(32768, 32767));
    QVERIFY(claim.size() < 1000);
    QTest::newRow("picture claiming 32768 x 32767 in under 1 KB") << "open" << "plan.ivd" << claim << damaged;
    const QByteArray colour = uniformPng(20000, 20000, 2, 8);
    QTest::newRow("real 20000 x 20000 colour picture")
        << "open" << "plan.ivd" << pictureDocument(colour)
        << QStringLiteral("plan.ivd holds a picture too large to open (20000 \u00d7 20000 pixels).");
    QTest::newRow("polygon of 2,147,483,647 sides") << "open" << "plan.ivd" << polygonDocument(0x7FFFFFFF) << damaged;
    QTest::newRow("polygon of 100,000,000 sides") << "open" << "plan.ivd" << polygonDocument(100000000) << damaged;
    QTest::newRow("import of a 20000 x 20000 colour PNG")
        << "import" << "photo.png" << colour
        << QStringLiteral("photo.png holds a picture too large to open (20000 \u00d7 20000 pixels).");

    // Readers that tell a size other than the one they decode, or none.
    const auto tooLarge = [](const char *name) {
        return QStringLiteral("%1 holds a picture too large to open (20000 \u00d7 20000 pixels).").arg(name);
    };
    QTest::newRow("import of an ICO whose directory says 16 x 16") << "import" << "icon.ico" << icoOf(colour)
                                                                   << tooLarge("icon.ico");
    QTest::newRow("import of a CUR whose directory says 16 x 16") << "import" << "pointer.cur" << icoOf(colour, 2)
                                                                  << tooLarge("pointer.cur");
    QTest::newRow("import of an ICO whose PNG spans the first MiB")
        << "import" << "icon.ico" << icoOf(colour, 1, (1 << 20) - 30) << tooLarge("icon.ico");
    QTest::newRow("import of an ICNS") << "import" << "icon.icns" << icnsOf(colour) << tooLarge("icon.icns");
    QTest::newRow("import of an MNG, which tells no size")
        << "import" << "movie.mng" << mngOf(colour)
        << QStringLiteral("movie.mng holds a picture whose size cannot be told before it is read, so it was not "
                          "opened. Save the picture as PNG or JPEG first.");

    // Pictures an SVG places: read by the import, and by Qt's renderer,
    // which reads their links its own way.
    const QByteArray png = dataLink("image/png", colour);
    QTest::newRow("import of an SVG embedding the PNG")
        << "import" << "drawing.svg" << svgPlacing(png) << tooLarge("drawing.svg");
    QTest::newRow("import of an SVG embedding an SVG that embeds the PNG")
        << "import" << "drawing.svg" << svgPlacing(dataLink("image/svg+xml", svgPlacing(png, false)))
        << tooLarge("drawing.svg");
    // The import decodes from the first comma, the renderer from the last
    // "base64,": only the renderer finds a picture, and only it draws the
    // page of an SVG with nothing else in it, or one imported as a picture.
    const QByteArray twoParts = "data:image/png;base64,!!!!base64," + colour.toBase64();
    QTest::newRow("import of an SVG whose one link has two base64 parts")
        << "import" << "drawing.svg" << svgPlacing(twoParts, false) << tooLarge("drawing.svg");
    QTest::newRow("picture import of an SVG whose link has two base64 parts")
        << "import as picture" << "drawing.svg" << svgPlacing(twoParts) << tooLarge("drawing.svg");
    // The renderer takes a relative name against the SVG's folder, as the
    // import does: a huge picture of that name in the working folder is
    // never reached, and the picture is left out as one not found.
    QTest::newRow("import of an SVG linking a name the working folder holds")
        << "import from the working folder" << "drawing.svg" << svgPlacing("huge.png", false) << QString();
    // Qt's renderer holds all the pictures of a page at once.
    const QByteArray hidden = "data:image/png;base64,!!!!base64," + uniformPng(12000, 12000, 2, 8).toBase64();
    QTest::newRow("picture import of an SVG whose two links each hide a 12000 x 12000 PNG")
        << "import as picture" << "drawing.svg"
        << svgPlacing(hidden).replace("</svg>", "<image xlink:href=\"" + hidden + "\"/></svg>")
        << QStringLiteral("drawing.svg holds a picture too large to open (12000 \u00d7 12000 pixels).");
    // Opening a pipe would wait for ever. A relative link is taken against
    // the SVG's folder, so a pipe in the working folder is never reached.
    QTest::newRow("import of an SVG linking a pipe the working folder holds")
        << "import from the working folder, a pipe" << "drawing.svg" << svgPlacing("pipe.png", false) << QString();
    // One beside the SVG: the program hands the reader no such file, and
    // under its path rule, or in its sandbox, the reader may open none by
    // name: the picture is left out (no error: the drawing imports without
    // it). Without either (a kernel without them, the sanitizer build
    // outside a sandbox) the reader waits on the pipe until it is stopped,
    // and the file is refused.
    const bool pathRule = (Platform::DecoderConfinement::filterInThisBuild()
                           && Platform::DecoderConfinement::pathRuleAvailable())
        || Platform::Bubblewrap::isUsable();
    QTest::newRow("import of an SVG linking a pipe beside it")
        << "import with a pipe beside it" << "drawing.svg" << svgPlacing("pipe.png", false)
        << (pathRule ? QString()
                     : QStringLiteral("drawing.svg holds a picture whose size cannot be told before it is read, so it "
                                      "was not opened. Save the picture as PNG or JPEG first."));
    // The PNG reader keeps every text a PNG carries once it reads the header.
    const QByteArray talkative = pngWithText(uniformPng(4, 4, 2, 8), 4, 8000000);
    QTest::newRow("picture carrying 4 texts of 8 MB") << "open" << "plan.ivd" << pictureDocument(talkative)
                                                       << damaged;
    QTest::newRow("import of a PNG carrying 4 texts of 8 MB")
        << "import" << "photo.png" << talkative
        << QStringLiteral("photo.png holds a picture too large to open (4 \u00d7 4 pixels).");
    QTest::newRow("import of an SVG page of 30000 x 30000 px with no picture that decodes")
        << "import" << "drawing.svg" << svgPlacing("data:image/png;base64,AAAA", false, "30000px")
        << QStringLiteral("drawing.svg holds a picture too large to open (30000 \u00d7 30000 pixels).");
}

void TestDocumentBounds::refusedQuicklyInBoundedMemory()
{
    QFETCH(QString, mode);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    INKVANE_MEASURE_PEAK_IN_CHILD(boundedGrowth);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("drawing/work")));
    const QString path = folder.filePath(QStringLiteral("drawing/") + fileName);
    QVERIFY(TestSupport::writeFile(path, bytes));
    const QString kept = QDir::currentPath();
    if (mode == QLatin1String("import from the working folder")) {
        QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("drawing/work/huge.png")),
                                       uniformPng(20000, 20000, 2, 8)));
        QVERIFY(QDir::setCurrent(folder.filePath(QStringLiteral("drawing/work"))));
    } else if (mode == QLatin1String("import from the working folder, a pipe")) {
        QCOMPARE(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("drawing/work/pipe.png"))).constData(), 0600),
                 0);
        QVERIFY(QDir::setCurrent(folder.filePath(QStringLiteral("drawing/work"))));
    } else if (mode == QLatin1String("import with a pipe beside it")) {
        QCOMPARE(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("drawing/pipe.png"))).constData(), 0600), 0);
    }

    // The document open beside it, whose work a refused file must leave be.
    HV_QGraphicsScene scene;
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    scene.addItem(new HV_PathItem(square));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());

    const qint64 started = processCpuMs();
    bool read = false;
    QString text;
    QString warnings;
    if (mode == QLatin1String("open")) {
        read = controller.readDocument(path, &text);
    } else {
        ImportOptions options;
        options.asPicture = mode == QLatin1String("import as picture");
        const ImportResult result = importArtworkFile(path, nullptr, options);
        read = !result.hasErrors();
        for (const ImportNote &note : result.notes) {
            if (note.severity == ImportNote::Error)
                text = note.text;
            else
                warnings += note.text + QLatin1Char('\n');
        }
    }
    const qint64 elapsed = processCpuMs() - started;
    QDir::setCurrent(kept);
    if (error.isEmpty()) {
        QVERIFY2(read, qPrintable(text));
        const QLatin1String linked(mode == QLatin1String("import from the working folder") ? "huge.png" : "pipe.png");
        QVERIFY2(warnings.contains(linked), qPrintable(warnings));
    } else {
        QVERIFY(!read);
        QCOMPARE(text, error);
    }
    const QList<QGraphicsItem *> all = scene.plotObjects(Qt::AscendingOrder);
    QCOMPARE(int(std::count_if(all.cbegin(), all.cend(), isDocumentItem)), 1); // the document open before
    // The work itself takes milliseconds of computing; a second leaves room.
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

INKVANE_TEST_MAIN(TestDocumentBounds)
#include "tst_documentbounds.moc"
