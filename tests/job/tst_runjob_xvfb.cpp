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
#include "document/HV_ImageItem.h"
#include "document/SceneTestItems.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

// Writes the items as a document and returns the job text built from that
// file as Run builds it; empty when the file could not be had.
QString writeDocumentAndBuildJob(const QString &document, const QList<QGraphicsItem *> &items)
{
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        addToScene(*sceneOf(&view), items);
        if (!controller.writeDocument(document))
            return QString();
    }
    HV_QGraphicsView view;
    FileController controller(&view, nullptr);
    if (!controller.readDocument(document))
        return QString();
    Performer builder(nullptr, takeJobSnapshot(*sceneOf(&view)), Preferences::load().jobOrder());
    return builder.buildJobText([] { return false; });
}

// The main window up, its Machine tab shown and Connect pressed: empty, or
// why a step failed.
QString connectFromTheMachineTab(AccessibleProgram &program)
{
    QJsonObject connect = A11yStep::press(QStringLiteral("Connect"), QStringLiteral("push button"), 120);
    connect.insert(QStringLiteral("match"), QStringLiteral("contains"));
    return program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::press(QStringLiteral("Machine"), QStringLiteral("page tab")), connect});
}

} // namespace

class TestRunJobXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runFromTheMachineTab();
    void runAnywayAfterTheRunUpQuestion();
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
    auto *item = new HV_PathItem(rectPath(QRectF(20, 30, 40, 25)));
    item->paletteIndex = 0;
    const QString expected = writeDocumentAndBuildJob(document, {item});
    QVERIFY(expected.size() > 32);

    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    QString failure = connectFromTheMachineTab(program);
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

// A picture at the bed's left edge: its run-up leaves the bed, Run asks
// first, and Run Anyway, pressed long after the job was built, sends it whole.
void TestRunJobXvfb::runAnywayAfterTheRunUpQuestion()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("plate.ivd"));
    QImage picture(100, 20, QImage::Format_Grayscale8);
    picture.fill(0);
    auto *image = new HV_ImageItem(picture, QStringLiteral("plate"), QTransform::fromScale(0.1, 0.1));
    image->setPos(0, 20);
    image->paletteIndex = 2;
    const QString expected = writeDocumentAndBuildJob(document, {image});
    QVERIFY(expected.size() > 32);

    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    QString failure = connectFromTheMachineTab(program);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(firmware.waitForText("*", 0, 60000));
    const int from = firmware.receivedUpToNow();
    failure = program.driveFailure({A11yStep::press(QStringLiteral("Run"), QStringLiteral("push button"), 60),
                                    A11yStep::wait(QStringLiteral("Run Anyway"), QStringLiteral("push button"), 120)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The question waits: nothing of the job has gone out.
    QVERIFY(!firmware.received().mid(from).contains('M'));
    failure = program.driveFailure({A11yStep::press(QStringLiteral("Run Anyway"), QStringLiteral("push button"), 60),
                                    A11yStep::gone(QStringLiteral("Run Anyway"), QStringLiteral("push button"), 60)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const QByteArray job = "M" + QByteArray::number(expected.size()) + "e" + expected.toLatin1();
    QVERIFY2(firmware.waitForText(job, from, 120000), firmware.received().right(200).constData());
    QCOMPARE(firmware.received().mid(from).count("M" + QByteArray::number(expected.size()) + "e"), 1);
    // The program lives on and answers.
    failure = program.driveFailure({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 60)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(program.process().state(), QProcess::Running);
    program.stop();
}

INKVANE_TEST_MAIN(TestRunJobXvfb)
#include "tst_runjob_xvfb.moc"
