#include "common/ChildPeak.h"
#include "common/DamagedPictures.h"
#include "common/PictureBlowUps.h"
#include "common/PictureContainers.h"
#include "common/ReaderProcesses.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"

#include "dialogs/InkvaneFileDialog.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "engrave/photo/PhotoEngine.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"

#include "io/PictureReader.h"
#include "platform/Bubblewrap.h"
#include "platform/DecoderConfinement.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainterPath>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace DocumentFormat;
using namespace PictureContainers;

namespace {

constexpr qint64 programPeakLimit = qint64(1300) << 20;

QByteArray pictureDocument(const QByteArray &png)
{
    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(0)}, 0);
    imageRecordWithPng(file, formatVersion, png);
    return file.bytes;
}

QByteArray photoJpeg(const QSize &size)
{
    QImage photo(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x % 256, y % 256, 128);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 85);
    return bytes;
}

QString firstError(const ImportResult &result)
{
    for (const ImportNote &note : result.notes) {
        if (note.severity == ImportNote::Error)
            return note.text;
    }
    return QString();
}

// Every page of the picture looked at, as drawing it would: mapped memory
// counts once it is touched.
void touch(const QImage &image)
{
    volatile uchar seen = 0;
    const uchar *bits = image.constBits();
    for (qint64 at = 0; at < image.sizeInBytes(); at += 4096)
        seen = seen + bits[at];
}

struct RoadOutcome
{
    bool read = false;  // the road took a picture
    QString text;       // what it said when it did not
    QStringList warnings;
    QSize size;         // of the picture it took
};

// The picture met the way the program meets it on one road.
RoadOutcome throughRoad(const QString &road, const QByteArray &picture, const QString &folder)
{
    RoadOutcome outcome;
    const QString photo = folder + QStringLiteral("/photo.jpg");
    const QString drawing = folder + QStringLiteral("/drawing.svg");
    if (road == QLatin1String("import") || road == QLatin1String("preview") || road == QLatin1String("photo studio"))
        TestSupport::writeFile(photo, picture);
    if (road == QLatin1String("import")) {
        const ImportResult result = importArtworkFile(photo, nullptr, ImportOptions());
        outcome.read = !result.hasErrors() && !result.images.isEmpty();
        outcome.text = firstError(result);
        if (!result.images.isEmpty()) {
            outcome.size = result.images.first().image.size();
            touch(result.images.first().image);
        }
    } else if (road == QLatin1String("preview")) {
        const InkvaneFileDialog::Preview preview =
            InkvaneFileDialog::buildPreview(photo, QSize(240, 240), 1, nullptr);
        outcome.read = !preview.image.isNull();
        outcome.text = preview.message;
        outcome.size = preview.image.size();
    } else if (road == QLatin1String("photo studio")) {
        QString error;
        const QImage image = PhotoEngine::loadImage(photo, error);
        outcome.read = !image.isNull();
        outcome.text = error;
        outcome.size = image.size();
    } else if (road == QLatin1String("svg data link") || road == QLatin1String("svg as picture")) {
        TestSupport::writeFile(drawing, svgPlacing(dataLink("image/jpeg", picture)));
        ImportOptions options;
        options.asPicture = road == QLatin1String("svg as picture");
        const ImportResult result = importArtworkFile(drawing, nullptr, options);
        outcome.read = !result.hasErrors() && result.hasContent();
        outcome.text = firstError(result);
        for (const ImportNote &note : result.notes) {
            if (note.severity == ImportNote::Warning)
                outcome.warnings << note.text;
        }
    } else if (road == QLatin1String("document")) {
        const QString path = folder + QStringLiteral("/plan.ivd");
        TestSupport::writeFile(path, pictureDocument(picture));
        HV_QGraphicsScene scene;
        QPainterPath square;
        square.addRect(0, 0, 10, 10);
        scene.addItem(new HV_PathItem(square));
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(&scene, QString());
        outcome.read = controller.readDocument(path, &outcome.text);
    }
    return outcome;
}

// A drawing that places an SVG page which places the picture, beside a
// shape: the page is itself a picture, drawn by Qt's renderer, which decodes
// what the page places by its own reading of the links. Inline, each is a
// data link inside the one before (a drawing of a megabyte or so), else
// each links the next file by its path.
void writePlacingPage(const QString &folder, const QString &picture, const QByteArray &bytes, bool inline_)
{
    const QString picturePath = folder + QLatin1Char('/') + picture;
    const QString pagePath = folder + QStringLiteral("/page.svg");
    QVERIFY(TestSupport::writeFile(picturePath, bytes));
    const QByteArray page = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                            "width='100' height='100'><image width='100' height='100' xlink:href='"
        + (inline_ ? "data:image/png;base64," + bytes.toBase64() : QFile::encodeName(picturePath)) + "'/></svg>";
    QVERIFY(TestSupport::writeFile(pagePath, page));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/drawing.svg"),
                                   "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                                   "width='200mm' height='200mm' viewBox='0 0 200 200'><rect width='20' height='20'/>"
                                   "<image width='100' height='100' xlink:href='"
                                       + (inline_ ? "data:image/svg+xml;base64," + page.toBase64()
                                                  : QFile::encodeName(pagePath))
                                       + "'/></svg>"));
}

// The files through File > Import, as the program imports them: the batch
// on the pool, then its items on the canvas. The pictures it placed, and
// how many files it took (-1: the batch never finished).
QList<QImage> importedPictures(const ImportRequest &request, int *imported)
{
    QList<QImage> pictures;
    *imported = -1;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<HV_QGraphicsView> view;
    std::unique_ptr<FileController> controller;
    if (!bindDocumentView(dir, scene, view, controller))
        return pictures;
    controller->setImportSummaryDialogsEnabled(false);
    QSignalSpy finished(controller.get(), &FileController::importBatchFinished);
    controller->importRequest(request);
    if (!finished.wait(240000))
        return pictures;
    *imported = finished.first().first().toInt();
    for (QGraphicsItem *item : scene->items()) {
        if (auto *image = dynamic_cast<HV_ImageItem *>(item))
            pictures << image->currentImage();
    }
    return pictures;
}

ImportRequest importOf(const QString &path, bool asPicture)
{
    ImportRequest request;
    request.files = QStringList{path};
    if (asPicture) {
        ImportFileOptions options;
        options.asPicture = true;
        request.fileOptions.insert(path, options);
    }
    return request;
}

RoadOutcome throughFileImport(const QString &path, bool asPicture)
{
    RoadOutcome outcome;
    int imported = 0;
    const QList<QImage> pictures = importedPictures(importOf(path, asPicture), &imported);
    outcome.read = imported == 1;
    if (!pictures.isEmpty())
        outcome.size = pictures.last().size();
    return outcome;
}

QByteArray filledPng(QRgb colour)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A drawing of pictures side by side, each linked as written.
QByteArray drawingLinking(const QStringList &links)
{
    QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='"
        + QByteArray::number(20 * links.size()) + "mm' height='20mm' viewBox='0 0 " + QByteArray::number(20 * links.size())
        + " 20'>";
    for (int i = 0; i < links.size(); ++i)
        drawing += "<image x='" + QByteArray::number(20 * i) + "' width='20' height='20' xlink:href='"
            + links.at(i).toUtf8() + "'/>";
    return drawing + "</svg>";
}

// How many pixels of the pictures are near each colour.
int pixelsNear(const QList<QImage> &pictures, QRgb colour)
{
    int near = 0;
    for (const QImage &picture : pictures) {
        const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                if (std::abs(qRed(row[x]) - qRed(colour)) < 40 && std::abs(qGreen(row[x]) - qGreen(colour)) < 40
                    && std::abs(qBlue(row[x]) - qBlue(colour)) < 40)
                    ++near;
            }
        }
    }
    return near;
}

// The pictures the drawing gives on a road: the imported pictures, or the
// preview the file window draws.
QList<QImage> picturesThrough(const QString &road, const QString &drawing)
{
    QList<QImage> pictures;
    if (road == QLatin1String("file window preview")) {
        const InkvaneFileDialog::Preview preview = InkvaneFileDialog::buildPreview(drawing, QSize(270, 330), 1, nullptr);
        if (!preview.image.isNull())
            pictures << preview.image;
        return pictures;
    }
    int imported = 0;
    return importedPictures(importOf(drawing, road.endsWith(QLatin1String("as a picture"))), &imported);
}

// Whether the reader may open by name no file it was not handed.
bool readerHasItsPathRule()
{
    return Platform::DecoderConfinement::filterInThisBuild() && Platform::DecoderConfinement::pathRuleAvailable();
}

// The recording plugin loaded here and in every reader started from now
// on, and `written`, where it writes, emptied: it keeps the file open, in
// this process and in each reader, from the moment it loads.
void startRecording(QFile &written)
{
    // A folder of its own, which a reader's sandbox lets the plugin write.
    const QString notes = QDir::homePath() + QStringLiteral("/reader-notes");
    QVERIFY(QDir().mkpath(notes));
    qputenv(Platform::DecoderConfinement::readerNotesVariable, QFile::encodeName(notes));
    written.setFileName(notes + QStringLiteral("/decoded-in.txt"));
    QVERIFY(written.open(QIODevice::ReadWrite));
    QVERIFY(written.resize(0));
    written.close();
    qputenv("QT_PLUGIN_PATH", INKVANE_TEST_PLUGIN_DIR);
    QCoreApplication::addLibraryPath(QStringLiteral(INKVANE_TEST_PLUGIN_DIR));
    QVERIFY(QImageReader::supportedImageFormats().contains("ivrec"));
    // Readers started before the plugin's folder was named know nothing of
    // it, nor does their server: it is started again, knowing it.
    const QList<pid_t> old = ReaderProcesses::servers() + ReaderProcesses::running();
    for (const pid_t pid : old)
        ::kill(pid, SIGKILL);
    const auto gone = [&old] {
        const QList<pid_t> now = ReaderProcesses::children();
        return std::none_of(old.begin(), old.end(), [&now](pid_t pid) { return now.contains(pid); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 60000);
}

// A row for each road that draws a drawing's pictures.
void addPictureRoads()
{
    QTest::addColumn<QString>("road");
    for (const char *road : {"file window preview", "File > Import", "File > Import as a picture"})
        QTest::newRow(road) << QString::fromLatin1(road);
}
} // namespace

// Pictures from outside on every road that takes them: a damaged one is
// refused and the program goes on; one that makes its decoder blow up costs
// the picture reader, not the program.
class TestPictureRoads : public QObject
{
    Q_OBJECT

private slots:
    void damagedJpegIsRefused_data();
    void damagedJpegIsRefused();
    void blowUpsStayOutOfTheProgram_data();
    void blowUpsStayOutOfTheProgram();
    void honestPicturesAreRead_data();
    void honestPicturesAreRead();
    void roadsWithoutReader_data();
    void roadsWithoutReader();
    void placedPagesCostTheProgramNothing_data();
    void placedPagesCostTheProgramNothing();
    void outsidePicturesDecodeInTheReaderAlone_data();
    void outsidePicturesDecodeInTheReaderAlone();
    void onlyPicturesReachTheReader_data();
    void onlyPicturesReachTheReader();
    void picturesWithoutASignatureAreDrawn_data();
    void picturesWithoutASignatureAreDrawn();
    void inlinePagesLinkBesideTheirDrawing_data();
    void inlinePagesLinkBesideTheirDrawing();
    void aPictureLinkedOftenIsReadOnce();
    void filesOfABatchNeverShareAReader();
};

void TestPictureRoads::damagedJpegIsRefused_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("said"); // empty: any refusal
    const QList<QPair<const char *, QByteArray>> pictures{{"4 bytes", DamagedPictures::fourByteJpeg()},
                                                          {"cut in its header", DamagedPictures::headerCutJpeg()}};
    for (const auto &picture : pictures) {
        const QByteArray name = picture.first;
        QTest::newRow(("import, " + name).constData()) << "import" << picture.second << "";
        QTest::newRow(("file window preview, " + name).constData())
            << "preview" << picture.second << "This picture could not be read.";
        QTest::newRow(("SVG data link, " + name).constData())
            << "svg data link" << picture.second << "An embedded image could not be decoded.";
        QTest::newRow(("SVG drawn as a picture, " + name).constData()) << "svg as picture" << picture.second << "";
        QTest::newRow(("Photo Studio file, " + name).constData()) << "photo studio" << picture.second << "";
        QTest::newRow(("document picture, " + name).constData())
            << "document" << picture.second << "plan.ivd is damaged and could not be read.";
    }
}

void TestPictureRoads::damagedJpegIsRefused()
{
    QFETCH(QString, road);
    QFETCH(QByteArray, picture);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const RoadOutcome outcome = throughRoad(road, picture, folder.path());
    if (road.startsWith(QLatin1String("svg"))) {
        // The page comes in; the picture placed on it does not.
        QVERIFY2(outcome.read, qPrintable(outcome.text));
        if (!said.isEmpty())
            QVERIFY2(outcome.warnings.contains(said), qPrintable(outcome.warnings.join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY(!outcome.read);
    QVERIFY(!outcome.text.isEmpty());
    if (!said.isEmpty())
        QCOMPARE(outcome.text, said);
}

void TestPictureRoads::blowUpsStayOutOfTheProgram_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // empty: read, or refused in any words
    const QString jpegTooLarge = QStringLiteral("%1 holds a picture too large to open (32768 \u00d7 32768 pixels).");
    QTest::newRow("import, progressive grey JPEG told 32768 x 32768")
        << "import" << "jpeg" << jpegTooLarge.arg(QStringLiteral("photo.jpg"));
    QTest::newRow("SVG data link, progressive grey JPEG told 32768 x 32768")
        << "svg data link" << "jpeg" << jpegTooLarge.arg(QStringLiteral("drawing.svg"));
    QTest::newRow("Photo Studio file, progressive grey JPEG told 32768 x 32768")
        << "photo studio" << "jpeg" << jpegTooLarge.arg(QStringLiteral("photo.jpg"));
    QTest::newRow("import, one-strip RGB TIFF of 16000 x 16000") << "import" << "rgb tiff" << "";
    QTest::newRow("import, one-strip CMYK TIFF of 16000 x 16000") << "import" << "cmyk tiff" << "";
    QTest::newRow("import, ICO around a PNG with 1 GB of text") << "import" << "ico" << "";
    QTest::newRow("import, ICNS around a PNG with 1 GB of text") << "import" << "icns" << "";
    QTest::newRow("file window preview, ICO around a PNG with 1 GB of text") << "preview" << "ico" << "";
    QTest::newRow("file window preview, ICNS around a PNG with 1 GB of text") << "preview" << "icns" << "";
}

void TestPictureRoads::blowUpsStayOutOfTheProgram()
{
    QFETCH(QString, road);
    QFETCH(QString, kind);
    QFETCH(QString, said);
    INKVANE_MEASURE_PEAK_IN_CHILD(programPeakLimit);
    const QByteArray picture = kind == "jpeg" ? PictureBlowUps::progressiveGreyJpeg(32768)
        : kind == "rgb tiff"                  ? PictureBlowUps::oneStripTiff(16000, false)
        : kind == "cmyk tiff"                 ? PictureBlowUps::oneStripTiff(16000, true)
        : kind == "ico"                       ? icoOf(PictureBlowUps::pngWithGigabyteOfText())
                                              : icnsOf(PictureBlowUps::pngWithGigabyteOfText());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const RoadOutcome outcome = throughRoad(road, picture, folder.path());
    if (!said.isEmpty()) {
        QVERIFY(!outcome.read);
        QCOMPARE(outcome.text, said);
    }
    if (kind.endsWith(QLatin1String("tiff"))) {
        QVERIFY2(outcome.read, qPrintable(outcome.text));
        QCOMPARE(outcome.size, QSize(16000, 16000));
    }
    // The program goes on: the next picture on the same road is read.
    const RoadOutcome next = throughRoad(road, photoJpeg(QSize(64, 48)), folder.path());
    QVERIFY2(next.read, qPrintable(next.text));
}

void TestPictureRoads::honestPicturesAreRead_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::newRow("import, 8000 x 6000 photo") << "import" << "photo" << QSize(8000, 6000);
    QTest::newRow("Photo Studio file, 8000 x 6000 photo") << "photo studio" << "photo" << QSize(8000, 6000);
    QTest::newRow("import, 1-bit 24000 x 18000 bed picture") << "import" << "bed" << QSize(24000, 18000);
    QTest::newRow("file window preview, 4608 x 2592 photo") << "preview" << "photo" << QSize(4608, 2592);
}

void TestPictureRoads::honestPicturesAreRead()
{
    QFETCH(QString, road);
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    const QByteArray picture = kind == "photo" ? photoJpeg(size) : uniformPng(quint32(size.width()), quint32(size.height()), 0, 1);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const RoadOutcome outcome = throughRoad(road, picture, folder.path());
    QVERIFY2(outcome.read, qPrintable(outcome.text));
    if (road == QLatin1String("preview"))
        QCOMPARE(outcome.size, size.scaled(QSize(240, 240), Qt::KeepAspectRatio));
    else
        QCOMPARE(outcome.size, size);
}

void TestPictureRoads::roadsWithoutReader_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("standIn"); // a reader beside the program that ends at once
    for (const bool standIn : {false, true}) {
        const QByteArray reader = standIn ? ", a reader that ends at once" : ", no reader";
        QTest::newRow(("import" + reader).constData()) << "import" << standIn;
        QTest::newRow(("file window preview" + reader).constData()) << "preview" << standIn;
        QTest::newRow(("Photo Studio file" + reader).constData()) << "photo studio" << standIn;
        QTest::newRow(("SVG drawn as a picture" + reader).constData()) << "svg as picture" << standIn;
        QTest::newRow(("document picture" + reader).constData()) << "document" << standIn;
    }
}

// A program whose reader cannot be started says so on every road, and goes
// on; a document is not opened, and is never called damaged for it. A
// reader that ends before it is ready (its libraries cannot be loaded) was
// never started: its exit status is told, never a verdict on the picture.
void TestPictureRoads::roadsWithoutReader()
{
    QFETCH(QString, road);
    QFETCH(bool, standIn);
    const bool besideTheReaderBuilt = QFileInfo(PictureReader::programPath()).size() > 4096;
    if (besideTheReaderBuilt) {
        // This very test, run from a folder with no reader beside it, or
        // with a stand-in that ends at once.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString copy = folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        if (standIn) {
            const QString reader = folder.filePath(QStringLiteral("InkvanePictureReader"));
            QVERIFY(TestSupport::writeFile(reader, "#!/bin/sh\nexit 3\n"));
            QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QProcess alone;
        alone.setProcessChannelMode(QProcess::MergedChannels);
        alone.start(copy, {QStringLiteral("roadsWithoutReader:") + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(alone.waitForFinished(120000));
        const QByteArray said = alone.readAll();
        QVERIFY2(alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("PASS   : TestPictureRoads::roadsWithoutReader("), said.constData());
        return;
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray picture = road == QLatin1String("document") ? uniformPng(64, 48, 0, 8) : photoJpeg(QSize(64, 48));
    const RoadOutcome outcome = throughRoad(road, picture, folder.path());
    QVERIFY(!outcome.read);
    if (standIn) {
        QCOMPARE(outcome.text, QStringLiteral("Inkvane's picture reader could not be started (exit status 3)."));
        return;
    }
    QVERIFY2(outcome.text.startsWith(QStringLiteral("Inkvane's picture reader could not be started (")),
             qPrintable(outcome.text));
    QVERIFY2(outcome.text.endsWith(QStringLiteral(").")), qPrintable(outcome.text));
}

void TestPictureRoads::placedPagesCostTheProgramNothing_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("placed");
    QTest::addColumn<bool>("inline_");
    for (const char *road : {"File > Import", "File > Import as a picture", "file window preview"}) {
        for (const bool inline_ : {true, false}) {
            const QByteArray links = inline_ ? ", in data links" : ", linked by path";
            QTest::newRow((QByteArray(road) + ", a page placing a PNG of 12000 x 12000" + links).constData())
                << road << "png" << inline_;
            QTest::newRow((QByteArray(road) + ", a page placing an ICO around a PNG with 1 GB of text" + links).constData())
                << road << "ico" << inline_;
        }
    }
}

// A drawing that places an SVG page, which places a picture that costs its
// decoder a gigabyte: the page is drawn, or refused, by the reader, and the
// program's memory, counting what it maps from the reader, barely moves.
void TestPictureRoads::placedPagesCostTheProgramNothing()
{
    QFETCH(QString, road);
    QFETCH(QString, placed);
    QFETCH(bool, inline_);
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(300) << 20);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (placed == "png")
        writePlacingPage(folder.path(), QStringLiteral("large.png"), uniformPng(12000, 12000, 2, 8), inline_);
    else
        writePlacingPage(folder.path(), QStringLiteral("icon.ico"), icoOf(PictureBlowUps::pngWithGigabyteOfText()),
                         inline_);
    const QString drawing = folder.filePath(QStringLiteral("drawing.svg"));
    if (road.startsWith(QLatin1String("File > Import"))) {
        const bool asPicture = road.endsWith(QLatin1String("as a picture"));
        const RoadOutcome outcome = throughFileImport(drawing, asPicture);
        // The 12000 x 12000 picture is drawn into the page; the other is
        // drawn or costs the reader its limit, as the reader's libpng
        // keeps or drops its text.
        QVERIFY(outcome.read || placed == "ico");
    } else {
        const InkvaneFileDialog::Preview preview = InkvaneFileDialog::buildPreview(drawing, QSize(270, 330), 1, nullptr);
        QVERIFY(!preview.detail.isEmpty());
    }
}

void TestPictureRoads::outsidePicturesDecodeInTheReaderAlone_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("asPicture");
    QTest::addColumn<bool>("inline_");
    for (const bool inline_ : {true, false}) {
        const QByteArray links = inline_ ? ", in data links" : ", linked by path";
        QTest::newRow(("File > Import" + links).constData()) << "import" << false << inline_;
        QTest::newRow(("File > Import, as a picture" + links).constData()) << "import" << true << inline_;
        QTest::newRow(("File > Import of a page alone" + links).constData()) << "page alone" << false << inline_;
        QTest::newRow(("file window preview" + links).constData()) << "preview" << false << inline_;
    }
}

// A picture of a made-up format whose plugin writes down the process it is
// asked about in: placed through an SVG page in a data link, it is decoded
// in the reader and never in the program, size questions included,
// although the program has the plugin too.
void TestPictureRoads::outsidePicturesDecodeInTheReaderAlone()
{
    QFETCH(QString, road);
    QFETCH(bool, asPicture);
    QFETCH(bool, inline_);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile written;
    startRecording(written);
    if (QTest::currentTestFailed())
        return;
    writePlacingPage(folder.path(), QStringLiteral("mark.ivrec"), QByteArray("IVREC\x28\x1e", 7), inline_);
    const QString drawing = folder.filePath(road == QLatin1String("page alone") ? QStringLiteral("page.svg")
                                                                             : QStringLiteral("drawing.svg"));
    if (road == QLatin1String("preview")) {
        const InkvaneFileDialog::Preview preview = InkvaneFileDialog::buildPreview(drawing, QSize(270, 330), 1, nullptr);
        QVERIFY2(!preview.image.isNull(), qPrintable(preview.message));
    } else {
        const RoadOutcome outcome = throughFileImport(drawing, asPicture);
        QVERIFY(outcome.read);
    }
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> processes = written.readAll().split('\n');
    QVERIFY2(!processes.contains(QByteArray::number(qint64(getpid()))), "decoded in the program");
    // Linked by path, a file of a format no drawing places is not handed
    // to the reader at all: drawn missing, asked of no one. (A reader
    // without its path rule and outside a sandbox, on a kernel without
    // either or in the sanitizer's build, opens it by name itself.)
    if (!inline_ && (readerHasItsPathRule() || Platform::Bubblewrap::isUsable())) {
        QCOMPARE(processes, QList<QByteArray>{QByteArray()});
        return;
    }
    QVERIFY2(processes.size() > 1, "the plugin was never asked");
}

void TestPictureRoads::onlyPicturesReachTheReader_data()
{
    addPictureRoads();
}

// A drawing in the user's downloads linking a key, the shell's history,
// the program's settings (by absolute path and by climbing out with ../),
// a text file, a link and a hard link named as XBM pictures to a text file
// of the user's documents, and a page the browser saved with an icon
// inline, beside a real picture: only the picture is drawn, the others are
// drawn missing. The key is itself a picture here, the text files ones
// that a decoder reads, and the saved page one an SVG renderer draws, so
// that only not being handed keeps them out of what is drawn.
void TestPictureRoads::onlyPicturesReachTheReader()
{
    QFETCH(QString, road);
    const QDir home = QDir::home();
    QVERIFY(home.mkpath(QStringLiteral(".ssh")) && home.mkpath(QStringLiteral("Downloads")));
    const QRgb red = qRgb(220, 20, 30);
    const QRgb green = qRgb(20, 200, 40);
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/beside.png")), filledPng(red)));
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral(".ssh/id_ed25519")), filledPng(green)));
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral(".bash_history")), "ls\ncd Downloads\n"));
    const QByteArray xbmDefines = "#define n_width 8\n#define n_height 8\nstatic unsigned char n_bits[] = {\n"
                                  "0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};\n";
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), xbmDefines));
    const QString secret = home.filePath(QStringLiteral("Documents/secret.txt"));
    QVERIFY(TestSupport::writeFile(secret, "password: hunter2\n" + xbmDefines));
    for (const QString &name : {QStringLiteral("tex.xbm"), QStringLiteral("hard.xbm"), QStringLiteral("page.html")})
        QFile::remove(home.filePath(QStringLiteral("Downloads/") + name));
    QVERIFY(QFile::link(secret, home.filePath(QStringLiteral("Downloads/tex.xbm"))));
    QCOMPARE(::link(QFile::encodeName(secret).constData(),
                    QFile::encodeName(home.filePath(QStringLiteral("Downloads/hard.xbm"))).constData()),
             0);
    const QRgb blue = qRgb(20, 40, 220);
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/page.html")),
                                   "<!-- saved from url=(0022)http://example.com/ -->\n<html><head><title>Shop"
                                   "</title></head><body><svg xmlns='http://www.w3.org/2000/svg' width='20' "
                                   "height='20'><rect width='20' height='20' fill='#1428dc'/></svg><p>Your order"
                                   "</p></body></html>"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("test/lastFolder"), home.filePath(QStringLiteral("Downloads")));
    }
    const QString settings = QSettings().fileName();
    QVERIFY(settings.startsWith(QDir::homePath() + QLatin1Char('/')));
    const QString drawing = home.filePath(QStringLiteral("Downloads/drawing.svg"));
    QVERIFY(TestSupport::writeFile(
        drawing, drawingLinking({QStringLiteral("beside.png"), home.filePath(QStringLiteral(".ssh/id_ed25519")),
                                 QStringLiteral("../.ssh/id_ed25519"), QStringLiteral("../.bash_history"),
                                 QStringLiteral("notes.txt"), settings,
                                 QStringLiteral("..") + settings.mid(QDir::homePath().size()),
                                 QStringLiteral("tex.xbm"), QStringLiteral("hard.xbm"), QStringLiteral("page.html")})));
    const QList<QImage> pictures = picturesThrough(road, drawing);
    // Drawn by the reader's renderer, which asks for every link by name: a
    // reader without its path rule opens by name what it was not handed,
    // and refuses the page for what it finds there.
    if (road.endsWith(QLatin1String("as a picture")) && !readerHasItsPathRule())
        return;
    QVERIFY(!pictures.isEmpty());
    QVERIFY(pixelsNear(pictures, red) > 0);
    QCOMPARE(pixelsNear(pictures, green), 0);
    QCOMPARE(pixelsNear(pictures, blue), 0);
    QCOMPARE(pixelsNear(pictures, qRgb(0, 0, 0)), 0);
    if (road == QLatin1String("File > Import"))
        QCOMPARE(pictures.size(), 1);
}

void TestPictureRoads::picturesWithoutASignatureAreDrawn_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QByteArray>("format");
    for (const char *road : {"file window preview", "File > Import", "File > Import as a picture"}) {
        for (const char *format : {"XBM", "WBMP"})
            QTest::newRow((QByteArray(road) + ", " + format).constData()) << QString::fromLatin1(road)
                                                                         << QByteArray(format);
    }
}

// XBM and WBMP pictures as their writers make them, linked by a drawing,
// are drawn on every road: told by what they hold, not refused for
// having no magic number.
void TestPictureRoads::picturesWithoutASignatureAreDrawn()
{
    QFETCH(QString, road);
    QFETCH(QByteArray, format);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage black(20, 20, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString name = QStringLiteral("mark.") + QString::fromLatin1(format.toLower());
    QVERIFY(TestSupport::writeFile(folder.filePath(name),
                                   TestSupport::encodeImage(black.convertToFormat(QImage::Format_Mono), format.constData())));
    const QString drawing = folder.filePath(QStringLiteral("drawing.svg"));
    QVERIFY(TestSupport::writeFile(drawing, drawingLinking({name})));
    const QList<QImage> pictures = picturesThrough(road, drawing);
    QVERIFY(!pictures.isEmpty());
    QVERIFY(pixelsNear(pictures, qRgb(0, 0, 0)) >= 100);
}

void TestPictureRoads::inlinePagesLinkBesideTheirDrawing_data()
{
    addPictureRoads();
}

// A page placed by a data link draws the picture beside the drawing that
// placed it, never a decoy of the same name in the working folder.
void TestPictureRoads::inlinePagesLinkBesideTheirDrawing()
{
    QFETCH(QString, road);
    QTemporaryDir folder;
    QTemporaryDir working;
    QVERIFY(folder.isValid() && working.isValid());
    const QRgb red = qRgb(220, 20, 30);
    const QRgb green = qRgb(20, 200, 40);
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("mark.png")), filledPng(red)));
    QVERIFY(TestSupport::writeFile(working.filePath(QStringLiteral("mark.png")), filledPng(green)));
    const QByteArray placed = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                              "width='20' height='20'><image width='20' height='20' xlink:href='mark.png'/></svg>";
    const QString drawing = folder.filePath(QStringLiteral("drawing.svg"));
    QVERIFY(TestSupport::writeFile(drawing, drawingLinking({QStringLiteral("data:image/svg+xml;base64,")
                                                            + QString::fromLatin1(placed.toBase64())})));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    const QList<QImage> pictures = picturesThrough(road, drawing);
    QDir::setCurrent(before);
    QVERIFY(!pictures.isEmpty());
    QVERIFY(pixelsNear(pictures, red) > 0);
    QCOMPARE(pixelsNear(pictures, green), 0);
}

// A drawing that places one picture five times has its file read and
// decoded once, as one that places it once: the reader (one that notes what
// it is asked) is asked once for it.
void TestPictureRoads::aPictureLinkedOftenIsReadOnce()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("photo.jpg")), photoJpeg(QSize(64, 48))));
    const QString program = folder.filePath(QStringLiteral("notes its requests"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    QFile requests(program + QStringLiteral(".requests"));
    for (const int placings : {1, 5}) {
        const QString drawing = folder.filePath(QStringLiteral("drawing%1.svg").arg(placings));
        QStringList links;
        for (int i = 0; i < placings; ++i)
            links << QStringLiteral("photo.jpg");
        QVERIFY(TestSupport::writeFile(drawing, drawingLinking(links)));
        requests.remove();
        PictureReader pictures(program);
        ImportOptions options;
        options.pictures = &pictures;
        const ImportResult result = importArtworkFile(drawing, nullptr, options);
        QCOMPARE(result.images.size(), placings);
        QVERIFY(requests.open(QIODevice::ReadOnly));
        QCOMPARE(requests.readAll(), QByteArray("open\nread\n"));
        requests.close();
    }
}

// One file of an import batch, one reader: the files of a batch never
// meet the reader of another, which a picture taken over in the first
// would hold, and a file's format question is asked of the reader that
// then reads it. The plugin writes down each process it is asked in: each
// reader's questions come together, and none comes back after another's.
void TestPictureRoads::filesOfABatchNeverShareAReader()
{
    QFile written;
    startRecording(written);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ImportRequest request;
    for (int i = 0; i < 3; ++i) {
        const QString path = folder.filePath(QStringLiteral("mark%1.ivrec").arg(i));
        QVERIFY(TestSupport::writeFile(path, QByteArray("IVREC\x28\x1e", 7)));
        request.files << path;
    }
    int imported = 0;
    importedPictures(request, &imported);
    QCOMPARE(imported, 3);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QList<QByteArray> asked = written.readAll().split('\n');
    asked.removeAll(QByteArray());
    QVERIFY(!asked.contains(QByteArray::number(qint64(getpid()))));
    QList<QByteArray> readers;
    for (const QByteArray &pid : qAsConst(asked)) {
        if (!readers.isEmpty() && readers.last() == pid)
            continue;
        QVERIFY2(!readers.contains(pid), qPrintable(QString::fromLatin1(asked.join(' '))));
        readers << pid;
    }
    QVERIFY2(readers.size() == 3, qPrintable(QString::fromLatin1(asked.join(' '))));
}

INKVANE_TEST_MAIN(TestPictureRoads)
#include "tst_pictureroads.moc"
