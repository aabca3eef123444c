#include "common/ChildPeak.h"
#include "common/ReaderProcesses.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"

#include "dialogs/InkvaneFileDialog.h"
#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PictureReader.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <csignal>
#include <unistd.h>

namespace {

PictureReader::Source bytesSource(const QByteArray &bytes)
{
    PictureReader::Source source;
    source.bytes = bytes;
    return source;
}

} // namespace

// A picture reader stops when it is asked to: the batch's cancel, the
// document's close and the program's quit each end its wait at once, the
// reader with it, however long the picture would have taken.
class TestPictureReaderStops : public QObject
{
    Q_OBJECT

private slots:
    void closingTheDocumentStopsItsImport();
    void cancelStopsAReaderThatNeverAnswers_data();
    void cancelStopsAReaderThatNeverAnswers();
    void quitStopsEveryWait();
    void previewsAreBuiltOneAtATime();
    void countedMemorySeesThePictures();
};

// Closed 0.3 s into the import of a 1 MB PNG of 16000 x 16000 RGBA, which its
// reader takes seconds to decode, the reader then held back (SIGSTOP) so that
// a wait for it would last the reader's minute: the import ends at once.
void TestPictureReaderStops::closingTheDocumentStopsItsImport()
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<HV_QGraphicsView> view;
    std::unique_ptr<FileController> controller;
    QVERIFY(bindDocumentView(dir, scene, view, controller));
    controller->setImportSummaryDialogsEnabled(false);
    const QString path = dir->filePath(QStringLiteral("large.png"));
    QVERIFY(TestSupport::writeFile(path, uniformPng(16000, 16000, 6, 8, QByteArray("\x10\x20\x30\xff", 4))));
    QSignalSpy finished(controller.get(), &FileController::importBatchFinished);
    controller->importFilePaths({path}, BedTopLeft, QPointF());
    // Until its reader works on the picture, then 0.3 s more.
    pid_t busy = 0;
    QTRY_VERIFY_WITH_TIMEOUT(busy != 0 || (busy = ReaderProcesses::busy(ReaderProcesses::running())) != 0, 60000);
    QTest::qWait(300);
    QVERIFY2(finished.isEmpty(), "the picture was decoded too soon to show a cancel");
    ::kill(busy, SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    view.reset();
    scene.reset();
    QVERIFY(finished.wait(60000));
    const qint64 waited = clock.elapsed();
    // Far less than the reader's minute, far more than a loaded machine takes.
    QVERIFY2(waited < 30000, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    QCOMPARE(finished.first(), (QVariantList{0, 1}));
    // Ended by the reader keeper's own thread as the import gave up: on a
    // busy machine a moment later.
    QTRY_VERIFY2_WITH_TIMEOUT(!ReaderProcesses::running().contains(busy), "the reader of the closed document runs on",
                              10000);
}

void TestPictureReaderStops::cancelStopsAReaderThatNeverAnswers_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a reader that never answers") << false;
    QTest::newRow("a reader stopped by SIGSTOP") << true;
}

// The cancel is raised from another thread while the reader's answer is
// awaited (the reader's own time is a minute): the wait ends at once,
// Cancelled, and the reader is gone.
void TestPictureReaderStops::cancelStopsAReaderThatNeverAnswers()
{
    QFETCH(bool, stopped);
    // The hostile reader lies as its name says.
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("never answers"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    std::atomic<bool> cancel{false};
    PictureReader reader(program);
    reader.setCancel(&cancel);
    QCOMPARE(int(reader.open(bytesSource("any")).status), int(PictureReader::Status::Done));
    const QList<pid_t> readers = ReaderProcesses::running();
    QVERIFY(!readers.isEmpty());
    if (stopped) {
        for (const pid_t pid : readers)
            ::kill(pid, SIGSTOP);
    }
    QElapsedTimer clock;
    QFuture<PictureReader::Picture> reading = QtConcurrent::run([&reader] { return reader.read(); });
    QTest::qWait(300);
    QVERIFY(!reading.isFinished());
    clock.start();
    cancel.store(true);
    reading.waitForFinished();
    const qint64 waited = clock.elapsed();
    QCOMPARE(int(reading.result().status), int(PictureReader::Status::Cancelled));
    // Far less than the reader's minute, far more than a loaded machine takes.
    QVERIFY2(waited < 30000, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    // Ended by the reader keeper's own thread as the wait gave up: on a
    // busy machine a moment later.
    const auto gone = [&readers] {
        const QList<pid_t> running = ReaderProcesses::running();
        return std::none_of(readers.begin(), readers.end(), [&running](pid_t pid) { return running.contains(pid); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 10000);
    // Raised, the cancel answers every call at once.
    QCOMPARE(int(reader.open(bytesSource("any")).status), int(PictureReader::Status::Cancelled));
}

// The program's quit ends every reader's wait, on whatever thread, and every
// reader with it: the spare one too. Run in a process of its own, which the
// quit leaves without readers for good.
void TestPictureReaderStops::quitStopsEveryWait()
{
    if (!ChildPeak::inChild()) {
        const ChildPeak::Run run = ChildPeak::runCurrentTest();
        QVERIFY2(run.passed, qPrintable(run.failure));
        return;
    }
    // The hostile reader lies as its name says.
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("never answers"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader::prepare();
    QList<QFuture<PictureReader::Picture>> readings;
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    for (int i = 0; i < 3; ++i) {
        readings << QtConcurrent::run(&pool, [program] {
            PictureReader reader(program);
            reader.open(bytesSource("any"));
            return reader.read();
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(ReaderProcesses::running().size() >= 3, 60000);
    for (const pid_t pid : ReaderProcesses::running())
        ::kill(pid, SIGSTOP);
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    PictureReader::quit();
    for (QFuture<PictureReader::Picture> &reading : readings)
        QCOMPARE(int(reading.result().status), int(PictureReader::Status::Cancelled));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited < 30000, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    QTRY_VERIFY_WITH_TIMEOUT(ReaderProcesses::running().isEmpty(), 30000);
}

// Twenty selections in the file window, 150 ms apart, each of a file whose
// picture takes its reader a while: a new selection stops the reader of the
// last, one preview is built at a time, and the program and its readers
// stay small.
void TestPictureReaderStops::previewsAreBuiltOneAtATime()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Pictures that take their reader seconds: a PNG of 5900 x 5900 RGBA,
    // the largest the window previews, and a drawing that places one of
    // 16000 x 16000 (a gigabyte decoded) beside a shape.
    const QString large = folder.filePath(QStringLiteral("large.png"));
    QVERIFY(TestSupport::writeFile(large, uniformPng(16000, 16000, 6, 8, QByteArray("\x10\x20\x30\xff", 4))));
    const QByteArray picture = uniformPng(5900, 5900, 6, 8, QByteArray("\x30\x20\x10\xff", 4));
    const QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='200mm' height='150mm'><rect "
                               "width='20' height='20'/><image width='200' height='150' href='large.png'/></svg>";
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        const bool isDrawing = i % 2 == 0;
        files << folder.filePath(isDrawing ? QStringLiteral("drawing%1.svg").arg(i) : QStringLiteral("picture%1.png").arg(i));
        QVERIFY(TestSupport::writeFile(files.last(), isDrawing ? drawing : picture));
    }
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Import, QStringLiteral("Import"), true);
    auto *image = dialog.findChild<QLabel *>(QStringLiteral("inkvanePreviewImage"));
    QVERIFY(image);
    int mostReaders = 0;
    qint64 mostMemory = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&mostReaders, &mostMemory] {
        const QList<pid_t> readers = ReaderProcesses::running();
        mostReaders = std::max(mostReaders, int(readers.size()));
        qint64 memory = ChildPeak::countedBytes();
        for (const pid_t pid : readers)
            memory += ReaderProcesses::statusBytes(pid, {"VmRSS"});
        mostMemory = std::max(mostMemory, memory);
    });
    watch.start(10);
    for (const QString &file : qAsConst(files)) {
        dialog.onCurrentChanged(file);
        QTest::qWait(150);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!image->pixmap(Qt::ReturnByValue).isNull(), 120000);
    watch.stop();
    qInfo("at most %d readers, %lld MiB", mostReaders, static_cast<long long>(mostMemory >> 20));
    QVERIFY2(mostReaders <= 2, qPrintable(QString::number(mostReaders)));
    QVERIFY2(mostMemory < (qint64(3) << 30), qPrintable(QString::number(mostMemory)));
}

// The suite's peak measure counts the pictures the program maps from the
// reader whether their pages were touched or not: three photos imported
// and held raise it by at least their decoded size.
void TestPictureReaderStops::countedMemorySeesThePictures()
{
    constexpr qint64 decoded = qint64(3) * 4000 * 3000 * 4;
    if (!ChildPeak::inChild()) {
        const ChildPeak::Run run = ChildPeak::runCurrentTest();
        QVERIFY2(run.passed, qPrintable(run.failure));
        QVERIFY2(run.growthBytes >= decoded, qPrintable(QStringLiteral("%1 of %2").arg(run.growthBytes).arg(decoded)));
        return;
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << folder.filePath(QStringLiteral("photo%1.png").arg(i));
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(qRgb(40 * i, 80, 120));
        QVERIFY(photo.save(files.last(), "PNG"));
    }
    const ChildPeak measured;
    QList<ImportResult> held;
    for (const QString &file : qAsConst(files))
        held << importArtworkFile(file, nullptr, ImportOptions());
    for (const ImportResult &result : qAsConst(held))
        QCOMPARE(result.images.size(), 1);
}

INKVANE_TEST_MAIN(TestPictureReaderStops)
#include "tst_picturereaderstops.moc"
