// Offsets a square in the real program on an X display: the Offset dialog
// opened from the tool strip by name, its preview on the canvas, Return
// until the dialog closes, and the document saved and read back.

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

const QString offsetMainWindowTitle = QStringLiteral("Inkvane v6.0.0");
const QColor offsetPreviewColour(0xD7, 0x4B, 0x41);

} // namespace

class TestOffsetXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offsetOfASquareIsSaved();
};

void TestOffsetXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestOffsetXvfb::offsetOfASquareIsSaved()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("square.ivd"));
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        addToScene(*sceneOf(&view), {makeRectItem(QRectF(40, 40, 100, 100))});
        QVERIFY(controller.writeDocument(document));
    }
    QCOMPARE(savedItemTypes(document), QList<int>{HV_PathItem::Type});

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    QString failure = program.driveFailure({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
                             A11yStep::key(QStringLiteral("ctrl+a"), offsetMainWindowTitle),
                             A11yStep::press(QStringLiteral("Offset Selected Vectors"), QStringLiteral("push button")),
                             A11yStep::wait(QStringLiteral("Create offset"), QStringLiteral("push button"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Off the canvas, so that the whole preview shows in the shot.
    const QString dialog = moveWindowToTopRight(QStringLiteral("Offset"));
    QVERIFY(!dialog.isEmpty());
    failure = program.driveFailure({A11yStep::wait(QStringLiteral("Preview ready"), QString(), 120)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // At 1 mm the outline runs along the square's own; 8 mm, typed into the
    // distance field, sets it well apart for the shot.
    const int before = pixelsNear(grabScreen(), offsetPreviewColour);
    const AccessibleProgram::Result field = program.drive({A11yStep::read(QStringLiteral("Distance (mm)"),
                                                                         QStringLiteral("text"))});
    QVERIFY2(field.ok(), qPrintable(field.report()));
    const QJsonArray extents = field.result(1).value(QStringLiteral("extents")).toArray();
    QCOMPARE(extents.size(), 4);
    const QRect edit(extents.at(0).toInt(), extents.at(1).toInt(), extents.at(2).toInt(), extents.at(3).toInt());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(edit.center().x()), QString::number(edit.center().y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
    // Back to the slider ends the editing; Return there means Create offset.
    failure = program.driveFailure({A11yStep::key(QStringLiteral("ctrl+a"), QStringLiteral("Offset")),
                     A11yStep::key(QStringLiteral("8"), QStringLiteral("Offset")),
                     A11yStep::key(QStringLiteral("shift+Tab"), QStringLiteral("Offset"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Nothing but the test raises windows here.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), dialog});
    QImage shot;
    QTRY_VERIFY2_WITH_TIMEOUT(pixelsNear(shot = grabScreen(), offsetPreviewColour) > before + 100,
                              qPrintable(QStringLiteral("%1 preview pixels, %2 before")
                                             .arg(pixelsNear(shot, offsetPreviewColour))
                                             .arg(before)),
                              30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("offset_preview.png")));

    // Return is Create offset; a press that comes too early is answered
    // with a request to press again.
    bool closed = false;
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        failure = program.driveFailure({A11yStep::key(QStringLiteral("Return"), QStringLiteral("Offset"))});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        closed = program.drive({A11yStep::gone(QStringLiteral("Create offset"), QStringLiteral("push button"), 10)})
                     .ok();
    }
    QVERIFY2(closed, qPrintable(program.output()));

    failure = program.driveFailure({A11yStep::key(QStringLiteral("ctrl+s"), offsetMainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_COMPARE_WITH_TIMEOUT(savedItemTypes(document), (QList<int>{HV_PathItem::Type, HV_PathItem::Type}),
                              30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestOffsetXvfb)
#include "tst_offset_xvfb.moc"
