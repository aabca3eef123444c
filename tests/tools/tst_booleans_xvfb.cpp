// Combines two shapes in the real program on an X display: the Boolean
// Assistant opened from the tool strip by name, its preview on the canvas,
// OK, and the document saved and read back.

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

// Both key steps name this window: ctrl+a before the Assistant opens, ctrl+s after it has gone.
// The text has to follow the program's title, version included.
const QString mainWindowTitle = QStringLiteral("Inkvane v6.0.0");
// The preview is recognised by counting screen pixels near this colour.
const QColor booleanPreviewColour(0xD7, 0x4B, 0x41);

} // namespace

class TestBooleansXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void uniteThroughTheAssistantIsSaved();
};

// When this fails, QtTest skips the remaining tests, so the program is not started without a
// usable display.
void TestBooleansXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBooleansXvfb::uniteThroughTheAssistantIsSaved()
{
    // Serves as the program's home and holds the document. Declared before the program object, it
    // is destroyed after it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("two.ivd"));
    {
        // The view and controller exist only to write the file and are gone before the program
        // opens it.
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        // The rectangles span (40,40) to (160,120) and (100,80) to (220,160). They overlap in a 60
        // by 40 area, so their union is one connected shape.
        addToScene(*sceneOf(&view), {makeRectItem(QRectF(40, 40, 120, 80)), makeRectItem(QRectF(100, 80, 120, 80))});
        QVERIFY(controller.writeDocument(document));
    }
    // The starting point for the last check: two paths now, one after uniting. The extra
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(savedItemTypes(document), (QList<int>{HV_PathItem::Type, HV_PathItem::Type}));

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    // Everything is selected before the Assistant opens, so both shapes are its operands. The last
    // step waits until its buttons can be found.
    QString failure = program.driveFailure({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
                             A11yStep::key(QStringLiteral("ctrl+a"), mainWindowTitle),
                             A11yStep::press(QStringLiteral("Boolean Operations"), QStringLiteral("push button")),
                             A11yStep::wait(QStringLiteral("Union\nA or B"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Off the canvas, so that the whole preview shows in the shot.
    const QString assistant = moveWindowToTopRight(QStringLiteral("Boolean Assistant"));
    QVERIFY(!assistant.isEmpty());
    const QRect dialogArea = windowGeometry(assistant);
    // Counted before the click, so that similar colours already on the screen are not taken for
    // the preview.
    const int before = pixelsNear(grabScreen(), booleanPreviewColour);

    // A real click: the accessible action of a checkable button only
    // toggles it, and the Assistant answers clicks.
    const AccessibleProgram::Result found = program.drive({A11yStep::read(QStringLiteral("Union\nA or B"))});
    QVERIFY2(found.ok(), qPrintable(found.report()));
    const QJsonArray extents = found.result(1).value(QStringLiteral("extents")).toArray();
    QCOMPARE(extents.size(), 4);
    const QRect unionButton(extents.at(0).toInt(), extents.at(1).toInt(), extents.at(2).toInt(), extents.at(3).toInt());
    // A button outside the dialog's area would send the click to something else.
    QVERIFY2(dialogArea.contains(unionButton),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(unionButton.x()).arg(unionButton.y()).arg(unionButton.width()).arg(unionButton.height())));
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(unionButton.center().x()),
                                        QString::number(unionButton.center().y()), QStringLiteral("click"),
                                        QStringLiteral("1")});
    // Nothing but the test raises windows here.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), assistant});
    // Declared outside the macro, which evaluates its condition repeatedly: each try takes a new
    // screenshot, and the last one is left for the message and the artefact. With 15 matching
    // pixels before, 216 are needed.
    QImage shot;
    QTRY_VERIFY2_WITH_TIMEOUT(pixelsNear(shot = grabScreen(), booleanPreviewColour) > before + 200,
                              qPrintable(QStringLiteral("%1 preview pixels, %2 before")
                                             .arg(pixelsNear(shot, booleanPreviewColour))
                                             .arg(before)),
                              30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("boolean_preview.png")));

    // The save waits until the Assistant's button has gone, so that ctrl+s goes to the main window
    // after OK has been handled.
    failure = program.driveFailure({A11yStep::press(QStringLiteral("OK"), QStringLiteral("push button")),
                     A11yStep::gone(QStringLiteral("Union\nA or B")), A11yStep::key(QStringLiteral("ctrl+s"), mainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Another process writes the file, so it is read again until the single path appears or 30
    // seconds have passed.
    QTRY_COMPARE_WITH_TIMEOUT(savedItemTypes(document), QList<int>{HV_PathItem::Type}, 30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestBooleansXvfb)
#include "tst_booleans_xvfb.moc"
