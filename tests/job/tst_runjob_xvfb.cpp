// Runs a saved design on the test firmware from the real program on an X
// display: the Machine tab, Connect and Run pressed by name, and the job the
// firmware receives compared with the one built here from the same file.

#include "firmware/FirmwareJob.h"
#include "io/FileController.h"
#include "job/JobItem.h"
#include "job/Performer.h"
#include "job/Preferences.h"
#include "view/HV_QGraphicsView.h"

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestFirmware.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QJsonArray>
#include <QTemporaryDir>

class TestRunJobXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runFromTheMachineTab();
};

void TestRunJobXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRunJobXvfb::runFromTheMachineTab()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("square.ivd"));
    QString expected;
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        auto *item = new HV_PathItem(rectPath(QRectF(20, 30, 40, 25)));
        item->paletteIndex = 0;
        addToScene(*sceneOf(&view), {item});
        QVERIFY(controller.writeDocument(document));
    }
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        QVERIFY(controller.readDocument(document));
        Performer builder(nullptr, takeJobSnapshot(*sceneOf(&view)), Preferences::load().jobOrder());
        expected = builder.buildJobText([] { return false; });
    }
    QVERIFY(expected.size() > 32);

    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    QJsonObject connect = A11yStep::press(QStringLiteral("Connect"), QStringLiteral("push button"), 120);
    connect.insert(QStringLiteral("match"), QStringLiteral("contains"));
    QString failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::press(QStringLiteral("Machine"), QStringLiteral("page tab")), connect});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(firmware.waitForText("*", 0, 60000));
    QJsonObject run = A11yStep::press(QStringLiteral("Run"), QStringLiteral("push button"), 60);
    failure = program.driveFailure({run});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const QByteArray job = "M" + QByteArray::number(expected.size()) + "e" + expected.toLatin1();
    QVERIFY2(firmware.waitForText(job, 0, 120000), firmware.received().right(200).constData());
    const int at = firmware.received().indexOf(job);
    const QByteArray text = firmware.received().mid(at + job.size() - expected.size(), expected.size());
    QCOMPARE(QString::fromLatin1(text.constData(), text.size()), expected);
    const FirmwareJob::Job parsed = FirmwareJob::parse(QString::fromLatin1(text.constData(), text.size()));
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QVERIFY(parsed.home && parsed.returnToOrigin);

    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("run_job.png")));
    program.stop();
}

INKVANE_TEST_MAIN(TestRunJobXvfb)
#include "tst_runjob_xvfb.moc"
