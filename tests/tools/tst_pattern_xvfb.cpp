// Lays out a linear pattern in the real program on an X display: a saved
// document of one path, Select All, the tool strip's Linear Pattern button
// found by its name, the preview on the canvas, OK, and the document saved
// with the copies.

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

const QString patternMainWindowTitle = QStringLiteral("Inkvane v6.0.0");

} // namespace

class TestPatternXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linearPatternOfAPathIsSaved();
};

void TestPatternXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestPatternXvfb::linearPatternOfAPathIsSaved()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("path.ivd"));
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        addToScene(*sceneOf(&view), {makeRectItem(QRectF(40, 40, 30, 30))});
        QVERIFY(controller.writeDocument(document));
    }
    QCOMPARE(savedItemTypes(document), QList<int>{HV_PathItem::Type});

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    QString failure = program.driveFailure({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
                             A11yStep::key(QStringLiteral("ctrl+a"), patternMainWindowTitle),
                             A11yStep::press(QStringLiteral("Linear Pattern"), QStringLiteral("push button")),
                             A11yStep::wait(QStringLiteral("X Columns"), QStringLiteral("label"), 60)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Off the canvas, so that the copies show in the shot.
    const QString dialog = moveWindowToTopRight(QStringLiteral("Linear Pattern"));
    QVERIFY(!dialog.isEmpty());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), dialog});
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("pattern_linear_preview.png")));

    failure = program.driveFailure({A11yStep::press(QStringLiteral("OK"), QStringLiteral("push button")),
                     A11yStep::gone(QStringLiteral("X Columns"), QStringLiteral("label"), 60),
                     A11yStep::key(QStringLiteral("ctrl+s"), patternMainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_COMPARE_WITH_TIMEOUT(savedItemTypes(document),
                              (QList<int>{HV_PathItem::Type, HV_PathItem::Type, HV_PathItem::Type}), 30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestPatternXvfb)
#include "tst_pattern_xvfb.moc"
