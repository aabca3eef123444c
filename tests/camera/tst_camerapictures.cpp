// The camera controller's pictures from a camera server on 127.0.0.1: the
// stream and snapshot addresses, one request at a time, the stream chip
// through good and failed pictures, Stop during a request, pictures too
// large to take, credentials kept out of sight, and the orientation and
// brightness of what is shown.

#include "common/CameraTestServer.h"
#include "common/DamagedPictures.h"
#include "common/PictureBlowUps.h"
#include "common/ChildPeak.h"
#include "common/PictureContainers.h"
#include "common/PhotoLikePicture.h"
#include "common/ReaderProcesses.h"
#include "common/TestMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"
#include "machine/NetworkController.h"

#include <QBuffer>
#include <QDynamicPropertyChangeEvent>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>

#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

QStringList &cameraLog()
{
    static QStringList lines;
    return lines;
}

// When each line of the camera's log came, on the clock of StreamStates.
QList<qint64> &cameraLogTimes()
{
    static QList<qint64> times;
    return times;
}

QElapsedTimer &testClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

QtMessageHandler previousHandler = nullptr;

void keepCameraLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("[Camera]"))) {
        cameraLog().append(message);
        cameraLogTimes().append(testClock().elapsed());
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// The page's stream states as they are set, each with the moment it was
// set: on a busy machine a check that samples the state later may come
// long after the change it looks for.
class StreamStates : public QObject
{
public:
    struct Change
    {
        CameraPage::StreamState state;
        qint64 atMs;
    };

    explicit StreamStates(CameraPage *page) : m_page(page) { page->streamLabel()->installEventFilter(this); }

    // When the state was first set to `state`; -1 while it never was.
    qint64 firstAt(CameraPage::StreamState state) const
    {
        for (const Change &change : m_changes) {
            if (change.state == state)
                return change.atMs;
        }
        return -1;
    }
    const QList<Change> &changes() const { return m_changes; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The label is restyled for every new state, as it is set.
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "state")
            m_changes.append({m_page->streamState(), testClock().elapsed()});
        return QObject::eventFilter(watched, event);
    }

private:
    CameraPage *m_page;
    QList<Change> m_changes;
};

// Left half red, right half blue: easy to tell apart after any brightening.
QImage twoColourPicture(const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(200, 40, 40));
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), QColor(40, 40, 200));
    return picture;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    const quint32 length = quint32(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((length >> shift) & 0xff));
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((crc >> shift) & 0xff));
    return chunk;
}

// A small PNG file whose header announces 8000 x 8000 pixels.
QByteArray hugePngHeader()
{
    QByteArray header;
    for (quint32 side : {8000u, 8000u}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((side >> shift) & 0xff));
    }
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray row(1 + 3 * 8000, '\0');
    uLongf size = compressBound(uLong(row.size()));
    QByteArray packed(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(row.constData()),
             uLong(row.size()));
    packed.resize(int(size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
           + pngChunk("IEND", QByteArray());
}

QByteArray bigEndianWord(quint32 value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
    return bytes;
}

// A PNG of side x side grey pixels: about 160 KB for 144 megapixels.
QByteArray greyPng(quint32 side)
{
    QByteArray header = bigEndianWord(side) + bigEndianWord(side);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);
    QByteArray row(int(side) + 1, '\x80');
    row[0] = '\0';
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray packed;
    QByteArray out(1 << 16, '\0');
    for (quint32 y = 0; y <= side; ++y) {
        const bool last = y == side;
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
           + pngChunk("IEND", QByteArray());
}

// A 54-byte BMP file, headers only, that announces a 24-bit picture of
// width x height pixels.
QByteArray bmpHeaderOnly(quint32 width, quint32 height)
{
    QByteArray file;
    const auto put = [&file](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.append(char((value >> (8 * i)) & 0xff));
    };
    file += "BM";
    put(54 + width * height * 3, 4); // file size as announced
    put(0, 4);
    put(54, 4); // pixels start after the headers
    put(40, 4);
    put(width, 4);
    put(height, 4);
    put(1, 2);  // planes
    put(24, 2); // bits a pixel
    put(0, 4);  // no compression
    put(0, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    return file;
}

} // namespace

class TestCameraPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void streamAddress_data();
    void streamAddress();
    void snapshotAddress_data();
    void snapshotAddress();
    void invalidAddressIsRefused();
    void pictureReachesBothPreviews_data();
    void pictureReachesBothPreviews();
    void requestsNeverOverlap();
    void aSessionHasAReaderOfItsOwn();
    void nextPictureIsAskedOnceTheLastIsShown();
    void closingDuringADecodeTouchesNothingGone();
    void firstFailureShowsNoPictureAtOnce_data();
    void firstFailureShowsNoPictureAtOnce();
    void failuresAfterAGoodPictureWaitFiveSeconds();
    void stopDuringARequestShowsNothingOfIt();
    void silentCameraEndsAtTheTransferTimeOut();
    void picturesTooLargeAreRefused_data();
    void picturesTooLargeAreRefused();
    void largeHonestFrameIsShown();
    void closingPastAStoppedReaderReturnsAtOnce_data();
    void closingPastAStoppedReaderReturnsAtOnce();
    void wideCameraPictureIsShown_data();
    void wideCameraPictureIsShown();
    void damagedFrameCostsThatFrame_data();
    void damagedFrameCostsThatFrame();
    void pictureOfUnknownSizeIsNotDecoded_data();
    void pictureOfUnknownSizeIsNotDecoded();
    void svgSnapshotIsNotDecoded();
    void compressedSnapshotIsRefused();
    void credentialsStayOutOfSight();
    void orientationTransposesThenMirrors_data();
    void orientationTransposesThenMirrors();
    void brightnessNormalisesTheMean_data();
    void brightnessNormalisesTheMean();

private:
    void startCamera();
    // The first picture is logged as failed for `failure`, and nothing is shown.
    void firstPictureFails(const QString &failure, int timeoutMs = 30000);

    std::unique_ptr<CameraTestServer> server;
    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;
};

void TestCameraPictures::initTestCase()
{
    previousHandler = qInstallMessageHandler(keepCameraLog);
}

void TestCameraPictures::init()
{
    cameraLog().clear();
    cameraLogTimes().clear();
    server = std::make_unique<CameraTestServer>();
    QVERIFY(server->start());
    page = std::make_unique<CameraPage>();
    page->resize(400, 600);
    controller = std::make_unique<CameraController>(page.get(), nullptr, nullptr, nullptr,
                                                    CameraController::PositionRequester());
}

void TestCameraPictures::cleanup()
{
    controller.reset();
    page.reset();
    server.reset();
}

void TestCameraPictures::startCamera()
{
    page->streamUrlEdit()->setText(server->url());
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
}

void TestCameraPictures::firstPictureFails(const QString &failure, int timeoutMs)
{
    QTRY_VERIFY_WITH_TIMEOUT(!cameraLog().isEmpty() || page->streamState() == CameraPage::Live, timeoutMs);
    QVERIFY2(!cameraLog().isEmpty(), "the picture was shown");
    QCOMPARE(cameraLog().first(),
             QStringLiteral("[Camera] picture 1 from 127.0.0.1:%1 failed: %2").arg(server->port()).arg(failure));
    QCOMPARE(page->streamState(), CameraPage::Unavailable);
    QVERIFY(page->pagePreview()->pixmap(Qt::ReturnByValue).isNull());
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
}

void TestCameraPictures::streamAddress_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("machine address") << "192.168.4.7" << "" << "http://10.1.1.1/cam"
                                     << "http://192.168.4.7:8080/?action=stream" << true;
    QTest::newRow("host name falls back to the link") << "laser.local" << "10.0.0.9" << ""
                                                      << "http://10.0.0.9:8080/?action=stream" << true;
    QTest::newRow("nothing") << "" << "" << "" << "http://127.0.0.1:8080/?action=stream" << false;
    QTest::newRow("typed without a machine") << "laser.local" << "" << " http://10.1.1.1/cam?x=1 "
                                             << "http://10.1.1.1/cam?x=1" << false;
}

void TestCameraPictures::streamAddress()
{
    QFETCH(QString, machine);
    QFETCH(QString, link);
    QFETCH(QString, typed);
    QFETCH(QString, stream);
    QFETCH(bool, rewritten);
    controller.reset();
    NetworkController network;
    network.setAddress(link, 5000);
    CameraController withLink(page.get(), nullptr, nullptr, &network, CameraController::PositionRequester());
    withLink.setMachineAddressProvider([machine] { return machine; });
    page->streamUrlEdit()->setText(typed);
    QCOMPARE(withLink.streamUrl(), stream);
    QCOMPARE(page->streamUrlEdit()->text(), rewritten ? stream : typed);
    // The chip names the address while the camera is off.
    withLink.refreshStreamAddress();
    QCOMPARE(page->streamState(), CameraPage::Off);
}

void TestCameraPictures::snapshotAddress_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("snapshot");
    QTest::newRow("query") << "http://10.1.1.1/cam?x=1" << "http://10.1.1.1/cam?x=1&action=snapshot";
    QTest::newRow("no query") << " http://10.1.1.1/cam " << "http://10.1.1.1/cam?action=snapshot";
    QTest::newRow("stream twice") << "http://h/?action=stream&b=action=stream"
                                  << "http://h/?action=snapshot&b=action=snapshot";
    QTest::newRow("case counts") << "http://h/?action=Stream" << "http://h/?action=Stream&action=snapshot";
}

void TestCameraPictures::snapshotAddress()
{
    QFETCH(QString, stream);
    QFETCH(QString, snapshot);
    QCOMPARE(CameraController::snapshotUrl(stream), snapshot);
}

void TestCameraPictures::invalidAddressIsRefused()
{
    page->streamUrlEdit()->setText(QStringLiteral("http://[::1"));
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Invalid camera URL"));
    QCOMPARE(page->streamState(), CameraPage::Off);
    QTest::qWait(300);
    QCOMPARE(server->requestCount(), 0);
}

// The camera's frames from one start to its stop are one source, decoded
// by one reader; the next start has a reader of its own, never the last
// session's, which ends with its session.
void TestCameraPictures::aSessionHasAReaderOfItsOwn()
{
    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(64, 48)), "PNG"));
    QList<pid_t> sessions;
    for (int session = 0; session < 2; ++session) {
        startCamera();
        QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ReaderProcesses::running().size(), 1, 30000);
        const pid_t reader = ReaderProcesses::running().first();
        const int asked = server->requestCount();
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount() >= asked + 3, 30000);
        QCOMPARE(ReaderProcesses::running(), QList<pid_t>{reader});
        QVERIFY(!sessions.contains(reader));
        sessions << reader;
        QTest::mouseClick(page->stopButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(reader), 30000);
    }
}

void TestCameraPictures::pictureReachesBothPreviews_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("PNG") << QByteArray("PNG");
    QTest::newRow("JPEG") << QByteArray("JPEG");
}

void TestCameraPictures::pictureReachesBothPreviews()
{
    QFETCH(QByteArray, format);
    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(320, 240)), format.constData()));
    startCamera();
    QCOMPARE(page->streamState(), CameraPage::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    QCOMPARE(server->targets().first(), QByteArray("/?action=snapshot"));
    QCOMPARE(page->streamLabel()->text(), QStringLiteral("●  Live from 127.0.0.1:%1").arg(server->port()));

    const auto checkShown = [](const CameraPreview *preview) {
        const QPixmap shown = preview->pixmap(Qt::ReturnByValue);
        QVERIFY(!shown.isNull());
        QVERIFY(shown.width() <= preview->width() && shown.height() <= preview->height());
        // The 4:3 picture keeps its shape.
        QVERIFY(qAbs(shown.width() * 3 - shown.height() * 4) <= 4);
        const QImage image = shown.toImage();
        const QColor left = image.pixelColor(image.width() / 4, image.height() / 2);
        const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
        QVERIFY(left.red() > left.blue() + 60);
        QVERIFY(right.blue() > right.red() + 60);
    };
    checkShown(page->pagePreview());
    QVERIFY(page->windowPreview()->pixmap(Qt::ReturnByValue).isNull());

    page->openPositioningView();
    QTRY_VERIFY_WITH_TIMEOUT(!page->windowPreview()->pixmap(Qt::ReturnByValue).isNull(), 60000);
    checkShown(page->windowPreview());
    page->closePositioningView();
}

void TestCameraPictures::requestsNeverOverlap()
{
    CameraTestServer::Answer slow = CameraTestServer::picture(twoColourPicture(QSize(64, 48)));
    slow.spreadMs = 1000;
    server->setAnswer(slow);
    QElapsedTimer clock;
    clock.start();
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 1, 60000);
    // Five ticks pass while the first body comes in: none asks again.
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    QVERIFY(clock.elapsed() >= 900);
    QTRY_VERIFY_WITH_TIMEOUT(server->requestCount() >= 3, 60000);
    QCOMPARE(server->maxOpenRequests(), 1);
    QVERIFY(server->requestCount() <= int(clock.elapsed() / 900) + 1);
}

// A picture that takes a while to decode and prepare, within the cap.
CameraTestServer::Answer slowPicture()
{
    // Noise at the cap, progressive: a decode and steps of a good part of a
    // second, longer than the time between polls.
    QImage noise(4096, 4096, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = 0xff000000u | (state >> 8);
        }
    }
    CameraTestServer::Answer slow;
    slow.contentType = "image/jpeg";
    QBuffer buffer(&slow.body);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    writer.write(noise);
    return slow;
}

void TestCameraPictures::nextPictureIsAskedOnceTheLastIsShown()
{
    server->setAnswer(slowPicture());
    // What the page showed when each request came: a new picture every time.
    QList<qint64> shownAtRequest;
    connect(server.get(), &CameraTestServer::requestReceived, this, [this, &shownAtRequest] {
        shownAtRequest << page->pagePreview()->pixmap(Qt::ReturnByValue).cacheKey();
    });
    startCamera();
    QTRY_VERIFY_WITH_TIMEOUT(shownAtRequest.size() >= 4, 120000);
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
    server->disconnect(this);
    for (int i = 1; i < shownAtRequest.size(); ++i)
        QVERIFY2(shownAtRequest.at(i) != shownAtRequest.at(i - 1), qPrintable(QString::number(i)));
    QVERIFY(cameraLog().isEmpty());
}

void TestCameraPictures::closingDuringADecodeTouchesNothingGone()
{
    server->setAnswer(slowPicture());
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 120000);
    // The second picture is sent whole, and is in work when everything closes.
    QTRY_VERIFY_WITH_TIMEOUT(server->requestCount() >= 2 && server->openRequests() == 0, 60000);
    controller.reset();
    page.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(cameraLog().isEmpty());
}

void TestCameraPictures::firstFailureShowsNoPictureAtOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("failure");
    QTest::newRow("404") << 0 << "server replied: Not Found";
    QTest::newRow("garbage") << 1 << "not a picture";
}

void TestCameraPictures::firstFailureShowsNoPictureAtOnce()
{
    QFETCH(int, kind);
    QFETCH(QString, failure);
    server->setAnswer(kind == 0 ? CameraTestServer::notFound() : CameraTestServer::garbage());
    const StreamStates states(page.get());
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Unavailable, 60000);
    QVERIFY(page->pagePreview()->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!cameraLog().isEmpty());
    const QString first = cameraLog().first();
    QVERIFY2(first.startsWith(QStringLiteral("[Camera] picture 1 from 127.0.0.1:%1 failed: ").arg(server->port())),
             qPrintable(first));
    QVERIFY2(first.contains(failure), qPrintable(first));
    // Polling goes on, and a good picture brings the chip back to live.
    QTRY_VERIFY_WITH_TIMEOUT(cameraLog().size() >= 2, 60000);
    QVERIFY(cameraLog().at(1).startsWith(QStringLiteral("[Camera] picture 2 from")));
    // At the first failure, before the second: a busy machine may poll again
    // before this test looks.
    const qint64 unavailable = states.firstAt(CameraPage::Unavailable);
    QVERIFY2(unavailable >= cameraLogTimes().at(0) && unavailable <= cameraLogTimes().at(1),
             qPrintable(QStringLiteral("%1 %2 %3").arg(cameraLogTimes().at(0)).arg(unavailable).arg(cameraLogTimes().at(1))));
    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(64, 48))));
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
}

void TestCameraPictures::failuresAfterAGoodPictureWaitFiveSeconds()
{
    server->queueAnswer(CameraTestServer::picture(twoColourPicture(QSize(64, 48))));
    server->setAnswer(CameraTestServer::notFound());
    const StreamStates states(page.get());
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Unavailable, 60000);
    const qint64 live = states.firstAt(CameraPage::Live);
    const qint64 unavailable = states.firstAt(CameraPage::Unavailable);
    QVERIFY(live >= 0);
    // Not before five seconds after the good picture, whatever failed
    // meanwhile, and not at another moment than a failure's.
    QVERIFY2(unavailable - live >= 4800, qPrintable(QString::number(unavailable - live)));
    const int failedWhileLive =
        int(std::count_if(cameraLogTimes().cbegin(), cameraLogTimes().cend(),
                          [&](qint64 at) { return at > live && at < unavailable; }));
    QVERIFY2(failedWhileLive >= 2, qPrintable(QString::number(failedWhileLive)));
    QCOMPARE(states.changes().last().state, CameraPage::Unavailable);
    // The last good picture stays on the preview.
    QVERIFY(!page->pagePreview()->pixmap(Qt::ReturnByValue).isNull());
}

void TestCameraPictures::stopDuringARequestShowsNothingOfIt()
{
    CameraTestServer::Answer held = CameraTestServer::picture(twoColourPicture(QSize(64, 48)));
    held.hold = true;
    server->setAnswer(held);
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(server->openRequests(), 1, 60000);
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
    QCOMPARE(page->streamState(), CameraPage::Off);
    QTRY_COMPARE_WITH_TIMEOUT(server->openRequests(), 0, 60000);
    server->release();
    QTest::qWait(500);
    for (const CameraPreview *preview : {page->pagePreview(), page->windowPreview()}) {
        QVERIFY(preview->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(preview->text(), QStringLiteral("Camera preview"));
    }
    QCOMPARE(page->streamState(), CameraPage::Off);
    QCOMPARE(server->requestCount(), 1);
    QVERIFY(cameraLog().isEmpty());
}

// Without a limit set by a test, the camera's own one ends a request that
// transfers nothing; only its lower end is looked at, as a busy machine runs
// it late.
void TestCameraPictures::silentCameraEndsAtTheTransferTimeOut()
{
    CameraTestServer::Answer held = CameraTestServer::picture(twoColourPicture(QSize(64, 48)));
    held.hold = true;
    server->setAnswer(held);
    QElapsedTimer clock;
    clock.start();
    startCamera();
    QTRY_VERIFY_WITH_TIMEOUT(!cameraLog().isEmpty(), 60000);
    const qint64 failedAfter = clock.elapsed();
    QCOMPARE(cameraLog().first(),
             QStringLiteral("[Camera] picture 1 from 127.0.0.1:%1 failed: The connection stopped responding.").arg(server->port()));
    QVERIFY2(failedAfter >= 2800, qPrintable(QString::number(failedAfter)));
    QCOMPARE(page->streamState(), CameraPage::Unavailable);
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
}

void TestCameraPictures::picturesTooLargeAreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("33 MiB without a length") << 0;
    QTest::newRow("33 MiB announced") << 1;
    QTest::newRow("64 megapixels") << 2;
    // A 54-byte file would otherwise cost 150 MB, five times a second.
    QTest::newRow("tiny BMP of 7071 x 7071") << 3;
}

void TestCameraPictures::picturesTooLargeAreRefused()
{
    QFETCH(int, kind);
    CameraTestServer::Answer answer;
    answer.contentType = "image/png";
    if (kind == 2) {
        answer.body = hugePngHeader();
    } else if (kind == 3) {
        answer.contentType = "image/bmp";
        answer.body = bmpHeaderOnly(7071, 7071);
        QCOMPARE(answer.body.size(), 54);
    } else {
        answer.body = QByteArray(33 * 1024 * 1024, 'x');
        answer.sendLength = kind == 1;
    }
    server->setAnswer(answer);
    // A busy machine can leave the body's transfer silent for longer than
    // the camera's usual limit: the size cap, not that limit, must end it.
    controller->setSnapshotTransferTimeout(120000);
    startCamera();
    firstPictureFails(QStringLiteral("picture too large"), 120000);
}

// A frame past the most a message of the picture reader holds, within the
// camera's caps: a JPEG of 4096 x 4096 at full quality, with a noisy
// sensor's grain, is shown as any frame is.
void TestCameraPictures::largeHonestFrameIsShown()
{
    const QImage photo = PhotoLikePicture::picture(QSize(4096, 4096), 6);
    CameraTestServer::Answer answer;
    answer.contentType = "image/jpeg";
    answer.body = PhotoLikePicture::encoded(photo, "JPG", 100);
    QVERIFY2(answer.body.size() > 16 * 1024 * 1024 && answer.body.size() < CameraController::maxSnapshotBytes,
             qPrintable(QString::number(answer.body.size())));
    server->setAnswer(answer);
    controller->setSnapshotTransferTimeout(120000);
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 120000);
    const QImage shown = page->pagePreview()->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!shown.isNull());
    // The gradient runs from dark red at the left to bright red at the right.
    const QColor left = shown.pixelColor(shown.width() / 10, shown.height() / 2);
    const QColor right = shown.pixelColor(shown.width() * 9 / 10, shown.height() / 2);
    QVERIFY2(right.red() > left.red() + 80, qPrintable(QStringLiteral("%1 %2").arg(left.red()).arg(right.red())));
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
}

void TestCameraPictures::closingPastAStoppedReaderReturnsAtOnce_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("the camera closes") << false;
    QTest::newRow("the camera is stopped, then closes") << true;
}

// The frame in work waits on a reader stopped by SIGSTOP, which would hold
// it for the reader's minute: stopping or closing the camera ends it at
// once, the reader with it.
void TestCameraPictures::closingPastAStoppedReaderReturnsAtOnce()
{
    QFETCH(bool, stopFirst);
    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(64, 48))));
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    const QList<pid_t> readers = ReaderProcesses::running();
    QVERIFY(!readers.isEmpty());
    for (const pid_t pid : readers)
        ::kill(pid, SIGSTOP);
    // The next frame has come and waits on its stopped reader.
    const int asked = server->requestCount();
    QTRY_VERIFY_WITH_TIMEOUT(server->requestCount() > asked && server->openRequests() == 0, 60000);
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    if (stopFirst)
        QTest::mouseClick(page->stopButton(), Qt::LeftButton);
    controller.reset();
    const qint64 waited = clock.elapsed();
    // Far more than a loaded machine takes, far less than the reader's minute.
    QVERIFY2(waited < 30000, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    // Ended by the reader keeper's own thread: on a busy machine a moment later.
    for (const pid_t pid : readers)
        QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::running().contains(pid), 10000);
}

void TestCameraPictures::damagedFrameCostsThatFrame_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::newRow("JPEG of its start and end") << DamagedPictures::fourByteJpeg() << "not a picture";
    QTest::newRow("JPEG cut inside its EXIF block") << DamagedPictures::headerCutJpeg() << "not a picture";
    // Within the cap of pixels; its decoder keeps every coefficient too.
    QTest::newRow("progressive grey JPEG told 4096 x 4096") << PictureBlowUps::progressiveGreyJpeg(4096) << "";
}

// A frame the decoder cannot take costs that frame: the next one is shown.
void TestCameraPictures::damagedFrameCostsThatFrame()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    CameraTestServer::Answer damaged;
    damaged.contentType = "image/jpeg";
    damaged.body = body;
    server->queueAnswer(damaged);
    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(640, 480)), "JPG"));
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    if (!failure.isEmpty()) {
        QVERIFY(!cameraLog().isEmpty());
        QCOMPARE(cameraLog().first(),
                 QStringLiteral("[Camera] picture 1 from 127.0.0.1:%1 failed: %2").arg(server->port()).arg(failure));
    }
    QTRY_COMPARE_WITH_TIMEOUT(page->pagePreview()->pixmap(Qt::ReturnByValue).isNull(), false, 60000);
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
}

void TestCameraPictures::wideCameraPictureIsShown_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("PNG") << QByteArray("PNG");
    QTest::newRow("JPEG") << QByteArray("JPEG");
}

// The cap counts pixels, not sides: a wide 12-megapixel picture passes.
void TestCameraPictures::wideCameraPictureIsShown()
{
    QFETCH(QByteArray, format);
    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(4608, 2592)), format.constData()));
    startCamera();
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    const QImage shown = page->pagePreview()->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!shown.isNull());
    QVERIFY(shown.pixelColor(shown.width() / 4, shown.height() / 2).red() > 150);
    QVERIFY(shown.pixelColor(shown.width() * 3 / 4, shown.height() / 2).blue() > 150);
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
}

void TestCameraPictures::pictureOfUnknownSizeIsNotDecoded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("told"); // the size the reader tells before decoding
    const QByteArray png = greyPng(12000);
    QTest::newRow("ICNS") << PictureContainers::icnsOf(png) << QByteArray("icns") << QSize();
    QTest::newRow("ICO whose directory says 16 x 16") << PictureContainers::icoOf(png) << QByteArray("ico") << QSize(16, 16);
}

// Each holds 144 megapixels that its reader would decode whatever the cap
// says: the ICNS reader tells no size first, the ICO reader that of its
// directory entry, not of the PNG inside. Neither is decoded at all.
void TestCameraPictures::pictureOfUnknownSizeIsNotDecoded()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, format);
    QFETCH(QSize, told);
    CameraTestServer::Answer answer;
    answer.contentType = "image/" + format;
    answer.body = body;
    {
        QBuffer buffer(&answer.body);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), told);
    }
    server->setAnswer(answer);
    startCamera();
    firstPictureFails(QStringLiteral("unsupported picture"));
}

// The SVG reader decodes every picture a page places just to tell the
// page's size: an SVG is refused before it is asked.
void TestCameraPictures::svgSnapshotIsNotDecoded()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    CameraTestServer::Answer answer;
    answer.contentType = "image/svg+xml";
    answer.body = PictureContainers::svgPlacing(PictureContainers::dataLink("image/png", greyPng(12000)), false,
                                                "64px");
    server->setAnswer(answer);
    startCamera();
    firstPictureFails(QStringLiteral("unsupported picture"));
}

// 1 GiB of zeros in about 1 MB, "Content-Encoding: gzip" whatever was
// asked: the snapshot asked for the picture as it is, and the compressed
// body is refused before anything inflates it.
void TestCameraPictures::compressedSnapshotIsRefused()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    server->setAnswer(CameraTestServer::gzippedZeros(qint64(1) << 30));
    startCamera();
    firstPictureFails(
        QStringLiteral("The server sent the download in a compressed form, which Inkvane does not accept."));
    QVERIFY(server->heads().first().toLower().contains("\r\naccept-encoding: identity"));
}

void TestCameraPictures::credentialsStayOutOfSight()
{
    server->setAnswer(CameraTestServer::notFound());
    const QString url = server->url().replace(QLatin1String("http://"), QLatin1String("http://u:secret@"));
    page->streamUrlEdit()->setText(url);
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Unavailable, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(cameraLog().size() >= 2, 60000);
    const auto checkNoSecret = [this] {
        const QStringList shown{page->streamChip()->text(), page->streamChip()->toolTip(),
                                page->streamLabel()->text(), page->streamCardLabel()->text(),
                                page->statusLabel()->text(), cameraLog().join(QLatin1Char('\n'))};
        for (const QString &text : shown)
            QVERIFY2(!text.contains(QLatin1String("secret")), qPrintable(text));
    };
    checkNoSecret();
    QVERIFY(page->streamLabel()->text().contains(QStringLiteral("127.0.0.1:%1").arg(server->port())));

    server->setAnswer(CameraTestServer::picture(twoColourPicture(QSize(64, 48))));
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    checkNoSecret();
    QCOMPARE(page->streamLabel()->text(), QStringLiteral("●  Live from 127.0.0.1:%1").arg(server->port()));
}

void TestCameraPictures::orientationTransposesThenMirrors_data()
{
    QTest::addColumn<bool>("swap");
    QTest::addColumn<bool>("invertX");
    QTest::addColumn<bool>("invertY");
    for (int flags = 0; flags < 8; ++flags) {
        const bool swap = flags & 1;
        const bool invertX = flags & 2;
        const bool invertY = flags & 4;
        QTest::addRow("swap %d invertX %d invertY %d", int(swap), int(invertX), int(invertY))
            << swap << invertX << invertY;
    }
}

void TestCameraPictures::orientationTransposesThenMirrors()
{
    QFETCH(bool, swap);
    QFETCH(bool, invertX);
    QFETCH(bool, invertY);
    // Six pixels, each its own grey.
    QImage source(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const int grey = 20 + 40 * (y * 3 + x);
            source.setPixel(x, y, qRgb(grey, grey, grey));
        }
    }
    const QImage grey =
        CameraController::orientPicture(source, swap, invertX, invertY).convertToFormat(QImage::Format_Grayscale8);
    const QSize expected = swap ? QSize(2, 3) : QSize(3, 2);
    QCOMPARE(grey.size(), expected);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // Undo the mirror, then the transpose.
            const int mx = invertX ? expected.width() - 1 - x : x;
            const int my = invertY ? expected.height() - 1 - y : y;
            const QPoint from = swap ? QPoint(my, mx) : QPoint(mx, my);
            QCOMPARE(qGray(grey.pixel(x, y)), qGray(source.pixel(from)));
        }
    }
}

void TestCameraPictures::brightnessNormalisesTheMean_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("shown");
    QTest::newRow("64 doubles") << 64 << 0 << 128;
    QTest::newRow("mean 1 stays") << 1 << 0 << 1;
    QTest::newRow("gain at most 2") << 16 << 0 << 32;
    QTest::newRow("white comes down to 128") << 255 << 0 << 128;
    QTest::newRow("slider +50") << 128 << 50 << 192;
    QTest::newRow("slider -50") << 128 << -50 << 64;
}

void TestCameraPictures::brightnessNormalisesTheMean()
{
    QFETCH(int, grey);
    QFETCH(int, slider);
    QFETCH(int, shown);
    QImage picture(8, 6, QImage::Format_Grayscale8);
    picture.fill(QColor(grey, grey, grey));
    const QImage adjusted = CameraController::adjustBrightness(picture, slider);
    QCOMPARE(adjusted.format(), QImage::Format_RGB32);
    QCOMPARE(adjusted.pixel(3, 2), qRgb(shown, shown, shown));
    QCOMPARE(adjusted.pixel(7, 5), qRgb(shown, shown, shown));
    QVERIFY(CameraController::adjustBrightness(QImage(), 0).isNull());
}

INKVANE_TEST_MAIN(TestCameraPictures)
#include "tst_camerapictures.moc"
