// Closes the gap between two lines in the real program on an X display:
// Join Open Paths pressed by name, the dialog's count read and followed as
// the threshold is typed, OK, and the document saved and read back.

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include "common/AccessibleProgram.h"
#include "common/GeometryTestSupport.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QTemporaryDir>

namespace {

HV_PathItem *lineItem(const QPolygonF &points)
{
    QPainterPath path;
    path.addPolygon(points);
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

// The subpaths of each top-level item of a saved document, read back as the
// program reads it; empty paths for items that are no path items.
QList<QList<QPolygonF>> savedShapes(const QString &path)
{
    HV_QGraphicsView view;
    FileController controller(&view, nullptr);
    if (!controller.readDocument(path))
        return {{poly({QPointF(-1, -1)})}};
    QList<QList<QPolygonF>> shapes;
    for (QGraphicsItem *item : sceneOf(&view)->topLevelItems()) {
        const auto *shape = item->type() == HV_PathItem::Type ? static_cast<HV_PathItem *>(item) : nullptr;
        shapes << (shape ? shape->sceneTransform().map(shape->path()).toSubpathPolygons() : QList<QPolygonF>());
    }
    return shapes;
}

const QString mainWindowTitle = QStringLiteral("Inkvane v6.0.0");
const QString statusAt = QStringLiteral(
    "2 path(s) rebuilt into 0 closed shape(s). Still open: 2 found, 0 closed by threshold, %1 remain.");

} // namespace

class TestClosePathsXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gapClosedThroughTheDialogIsSaved();
};

void TestClosePathsXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestClosePathsXvfb::gapClosedThroughTheDialogIsSaved()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("lines.ivd"));
    const QPolygonF left = poly({QPointF(40, 40), QPointF(140, 40)});
    const QPolygonF right = poly({QPointF(140, 42), QPointF(240, 42)});
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        addToScene(*sceneOf(&view), {lineItem(left), lineItem(right)});
        QVERIFY(controller.writeDocument(document));
    }
    QCOMPARE(savedShapes(document).size(), 2);

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    QString failure =
        program.driveFailure({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The whole screen, as a maximised window would have: at the window's
    // first width the property bar keeps its path tools behind the overflow
    // button, in a popup that Qt 5 keeps off the accessibility bus.
    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindows(mainWindowTitle)).isEmpty(), 60000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), windows.first(),
                                        QStringLiteral("0"), QStringLiteral("0")});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), windows.first(),
                                        QStringLiteral("1920"), QStringLiteral("1080")});
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(windows.first()), QSize(1920, 1080), 30000);
    failure = program.driveFailure({A11yStep::key(QStringLiteral("ctrl+a"), mainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // A real click: the accessible action of a tool button clicks it at
    // once and answers only when the slot returns, which the modal dialog
    // holds up.
    const AccessibleProgram::Result button = program.drive(
        {A11yStep::read(QStringLiteral("Join Open Paths - close gaps between line ends"), QStringLiteral("push button"))});
    QVERIFY2(button.ok(), qPrintable(button.report()));
    clickAt(button.extents(1).center());
    // At the suggested 0.02 mm the 2 mm gap stays open.
    failure = program.driveFailure({A11yStep::wait(statusAt.arg(2), QStringLiteral("label"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The threshold typed into its field, focused as a screen reader
    // focuses it.
    QJsonObject focusField = A11yStep::press(QStringLiteral("Distance threshold"), QStringLiteral("spin button"));
    focusField.insert(QStringLiteral("action"), QStringLiteral("SetFocus"));
    failure = program.driveFailure({focusField, A11yStep::key(QStringLiteral("ctrl+a"), QStringLiteral("Close Paths")),
                     A11yStep::key(QStringLiteral("3"), QStringLiteral("Close Paths")),
                     A11yStep::wait(statusAt.arg(1), QStringLiteral("label"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QStringList dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = visibleWindows(QStringLiteral("Close Paths"))).isEmpty(), 30000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), dialog.first()});
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("close_paths_dialog.png")));

    // The top of the range, shown whole once the field has taken it: the
    // gap is still the only one within reach.
    QJsonArray typeTop{A11yStep::key(QStringLiteral("ctrl+a"), QStringLiteral("Close Paths"))};
    for (const char *key : {"1", "0", "0", "Tab"})
        typeTop.append(A11yStep::key(QString::fromLatin1(key), QStringLiteral("Close Paths")));
    failure = program.driveFailure(typeTop);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const auto shownThreshold = [&program] {
        const AccessibleProgram::Result field =
            program.drive({A11yStep::read(QStringLiteral("Distance threshold"), QStringLiteral("spin button"))});
        return field.result(1).value(QStringLiteral("text")).toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(shownThreshold(), QStringLiteral("100.000 mm"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("close_paths_dialog_100mm.png")));

    failure = program.driveFailure({A11yStep::press(QStringLiteral("OK"), QStringLiteral("push button")),
                     A11yStep::gone(statusAt.arg(1), QStringLiteral("label")),
                     A11yStep::key(QStringLiteral("ctrl+s"), mainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // One item in place of both lines, the gap bridged by a line.
    const QList<QList<QPolygonF>> joined{{poly({QPointF(40, 40), QPointF(140, 40), QPointF(140, 42), QPointF(240, 42)})}};
    QTRY_COMPARE_WITH_TIMEOUT(savedShapes(document), joined, 30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestClosePathsXvfb)
#include "tst_closepaths_xvfb.moc"
