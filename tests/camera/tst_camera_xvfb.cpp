// The camera of the real program on a real X display: with a stored
// networked Tarn and no machine address, the camera server's address typed
// into the camera window, Start and Open Camera Window pressed by real
// clicks, the served picture shows in the card and the window, kept as
// artefacts/camera_live.png.

#include "common/AccessibleProgram.h"
#include "common/CameraTestServer.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace {

const QColor cameraWarm(230, 100, 60);
const QColor cameraCool(60, 150, 230);

// Two halves whose mean grey is near 128, so that the shown picture keeps
// the served colours.
QImage servedPicture()
{
    QImage picture(640, 480, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, 320, 480), cameraWarm);
    painter.fillRect(QRect(320, 0, 320, 480), cameraCool);
    return picture;
}

// The server answers from a thread of its own: the driver's steps block this one.
class ServerThread
{
public:
    ServerThread()
    {
        m_server = new CameraTestServer;
        m_server->setAnswer(CameraTestServer::picture(servedPicture()));
        m_server->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
        m_thread.start();
    }
    ~ServerThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    bool start()
    {
        bool ok = false;
        QMetaObject::invokeMethod(m_server, [this, &ok] { ok = m_server->start(); }, Qt::BlockingQueuedConnection);
        return ok;
    }
    QString url() const { return m_server->url(); }
    int requestCount() const
    {
        int count = 0;
        QMetaObject::invokeMethod(
            m_server, [this, &count] { count = m_server->requestCount(); }, Qt::BlockingQueuedConnection);
        return count;
    }

private:
    QThread m_thread;
    CameraTestServer *m_server = nullptr;
};

void clickAtStep(const AccessibleProgram::Result &found, int step)
{
    clickAt(found.extents(step).center());
}

} // namespace

class TestCameraXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startShowsTheServedPicture();
};

void TestCameraXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestCameraXvfb::startShowsTheServedPicture()
{
    ServerThread server;
    QVERIFY(server.start());

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // No machine address: the typed camera address is the one used.
    QVERIFY(storeNetworkedTarnProfile(home.path(), QString()));

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {}), qPrintable(program.error()));
    const auto drive = [&program](const QJsonArray &steps) {
        const AccessibleProgram::Result result = program.drive(steps);
        if (!result.ok())
            qWarning().noquote() << result.report() << program.output();
        return result;
    };

    // The camera window holds the stream address, under its advanced settings.
    AccessibleProgram::Result found =
        drive({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
               A11yStep::press(QStringLiteral("Camera"), QStringLiteral("page tab")),
               A11yStep::read(QStringLiteral("Camera preview"))});
    QVERIFY(found.ok());
    // Without a window manager the splash may lie over the page a while.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    // The card's buttons lie below the preview: the wheel brings them up.
    const QPoint preview = found.extents(3).center();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(preview.x()), QString::number(preview.y()),
                                        QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"),
                                        QStringLiteral("5")});
    found = drive({A11yStep::read(QStringLiteral("Open Camera Window"), QStringLiteral("push button"))});
    QVERIFY(found.ok());
    clickAtStep(found, 1);
    found = drive({A11yStep::wait(QStringLiteral("Read Position"), QStringLiteral("push button")),
                   A11yStep::press(QStringLiteral("Show advanced settings")),
                   A11yStep::press(QStringLiteral("Camera stream address"), QStringLiteral("text")),
                   A11yStep::key(QStringLiteral("ctrl+a"), QStringLiteral("Camera"))});
    QVERIFY(found.ok());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                                        server.url()});

    // Start on the card, then the window again, by real clicks.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    found = drive({A11yStep::gone(QStringLiteral("Read Position"), QStringLiteral("push button")),
                   A11yStep::read(QStringLiteral("Start"), QStringLiteral("push button")),
                   A11yStep::read(QStringLiteral("Open Camera Window"), QStringLiteral("push button"))});
    QVERIFY(found.ok());
    const QPoint openWindow = found.extents(3).center();
    clickAtStep(found, 2);
    found = drive({A11yStep::wait(QStringLiteral("●  Live from 127.0.0.1:%1").arg(QUrl(server.url()).port()), QString(), 60)});
    QVERIFY(found.ok());
    QVERIFY(server.requestCount() >= 1);
    clickAt(openWindow);
    found = drive({A11yStep::wait(QStringLiteral("Read Position"), QStringLiteral("push button"))});
    QVERIFY(found.ok());

    // Both previews show the picture: the window's fills much of the screen.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(shot = grabScreen(), cameraWarm) > 100000
                                 && pixelsNear(shot, cameraCool) > 100000,
                             60000);
    QVERIFY(keepArtefact(shot, QStringLiteral("camera_live.png")));
    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestCameraXvfb)
#include "tst_camera_xvfb.moc"
