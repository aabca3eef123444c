// The real program on an X display downloads the design library from an
// HTTPS server on 127.0.0.1 named in its settings and shows the cards.

#include "common/AccessibleProgram.h"
#include "common/HttpsTestServer.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

// Needs an X display and the zip tool. The order inside the test matters: the archive, the
// settings and the certificate must be in place before the program starts, because the program
// finds the server through them.
class TestLibraryXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programDownloadsAndShowsTheDesigns();
};

void TestLibraryXvfb::initTestCase()
{
    // A failure here stops the whole run with the reason, before a server or a program is started.
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestLibraryXvfb::programDownloadsAndShowsTheDesigns()
{
    HttpsTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString source = QDir(server.rootPath()).filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    const QStringList names{QStringLiteral("Gift_Box.ivl"), QStringLiteral("Tray.ivl"), QStringLiteral("Coaster.ivl")};
    for (int i = 0; i < names.size(); ++i) {
        // Each design gets a scene and a writer of its own, so its file holds one shape. The
        // shapes are 40, 60 and 80 wide, and the middle one is an ellipse.
        HV_QGraphicsScene scene;
        FileController writer(nullptr, nullptr);
        writer.setCurrentDocument(&scene, QString());
        auto *item = new HV_DrawingItem(i == 1 ? HV_DrawingItem::Ellipse : HV_DrawingItem::Rectangle, QPointF(0, 0));
        item->setEndPoint(QPointF(40 + 20 * i, 30));
        // Qt ignores a selection on an item without this flag, and the writer stores the
        // selection.
        item->setFlag(QGraphicsItem::ItemIsSelectable);
        addToScene(scene, {item});
        scene.selectItems({item});
        QString error;
        QVERIFY2(writer.writeLegacyLibrarySelection(QDir(source).filePath(names.at(i)), &error), qPrintable(error));
    }
    QProcess zip;
    zip.setWorkingDirectory(source);
    // The -j option leaves out folder names, so the designs lie at the top of the archive. The
    // archive goes into the server's root, outside the folder being packed.
    zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-j"),
                                                 QDir(server.rootPath()).filePath(QStringLiteral("library.zip"))}
                                         + names);
    // The wait also fails if zip could not be started, so the exit code is read only after a real
    // run.
    QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    {
        // The block ends the life of the settings object, which writes the file to disk before the
        // program reads it.
        QSettings settings(QDir(home.path()).filePath(QStringLiteral(".config/Halvik/Inkvane.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("library/url/designs"), server.url(QStringLiteral("/library.zip")).toString());
    }
    // curl, started by the program, trusts the server's certificate.
    server.trustTestCa();

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {}), qPrintable(program.error()));
    // The long waits cover the start of the program and the download. "Update Library" in place of
    // "Download Library" shows that the download has ended, and the count must match the three
    // files packed above.
    const QString failure =
        program.driveFailure({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
                              A11yStep::press(QStringLiteral("Library"), QStringLiteral("page tab")),
                              A11yStep::press(QStringLiteral("Download Library"), QStringLiteral("push button")),
                              A11yStep::wait(QStringLiteral("Update Library"), QStringLiteral("push button"), 120),
                              A11yStep::wait(QStringLiteral("3 designs")),
                              A11yStep::wait(QStringLiteral("Select a design"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // One press must cause one request: no second try and no separate check beforehand.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral(".local/share/Halvik/Inkvane/library/designs/Tray.ivl"))));
    QImage shot;
    // The screen is grabbed again on each try, so shot ends up holding the first picture that is
    // not blank.
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("library.png")));
    // Stopped by hand, while the server and the home folder still exist, so that the end of the
    // process can be checked.
    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestLibraryXvfb)
#include "tst_library_xvfb.moc"
