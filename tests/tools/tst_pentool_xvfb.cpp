// Draws a shape with the pen in the real program on an X display, through
// the keyboard and mouse as a user does, and saves it.

#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// An unreadable file and an empty one both come back as an empty array, so this serves to notice a
// change, not to prove what was written.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Loads the file into a view of the test's own, apart from the running program, and counts its
// path items. Only top-level items are looked at, so a path inside a group would not count. A
// failed read gives -1, which cannot be mistaken for a document with no paths.
int pathItemsIn(const QString &document)
{
    HV_QGraphicsView view;
    FileController controller(&view, nullptr);
    if (!controller.readDocument(document))
        return -1;
    int count = 0;
    // The comparison adds 1 for a path item and 0 for anything else.
    for (const QGraphicsItem *item : sceneOf(&view)->topLevelItems())
        count += item->type() == HV_PathItem::Type;
    return count;
}

void xdotool(const QStringList &arguments)
{
    runTool(QStringLiteral("xdotool"), arguments);
}

} // namespace

class TestPenToolXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thePenDrawsAShapeThatIsSaved();
};

void TestPenToolXvfb::initTestCase()
{
    // The text says what is wrong with the display and is empty when it can be used. A failure
    // here makes Qt Test leave out the drawing test.
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestPenToolXvfb::thePenDrawsAShapeThatIsSaved()
{
    // Declared first so that the directory outlives everything below that uses it; its destructor
    // removes the drawing and whatever else was put there.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("drawing.ivd"));
    {
        // Two small shapes in the sheet's corner, away from where the pen draws.
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        addToScene(*sceneOf(&view), {makeRectItem(QRectF(5, 5, 20, 10)), makeRectItem(QRectF(30, 5, 20, 10))});
        // The inner scope ends right after the write, so this view and controller are gone before
        // the program opens the same file.
        QVERIFY(controller.writeDocument(document));
    }
    // The rectangles count as path items too, so one drawn shape must bring the count to 3.
    QCOMPARE(pathItemsIn(document), 2);
    // Kept as the state before the program runs; the save is noticed by comparing the file with
    // it.
    const QByteArray saved = fileBytes(document);

    QProcess program;
    startProgram(program, home.path(), {document});
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    const auto output = [&program] { return QString::fromLocal8Bit(program.readAll()); };

    QStringList main;
    // The list is assigned inside the condition so that each retry asks for the windows again and
    // the last answer stays in main.
    QTRY_VERIFY2_WITH_TIMEOUT(!(main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).isEmpty(),
                              qPrintable(output()), 60000);
    // Input waits until no window is found under the shorter title and the screen shows something,
    // or the keys could arrive too early.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(grabScreen()), 30000);
    const QString window = main.first();
    const QSize size = windowSize(window);
    QVERIFY(size.isValid());

    // No window manager gives the focus: the test does, then draws.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("p")});
    // Points are counted from the window's top left corner. In a window of 1280 by 800 the clicks
    // land at (640, 460) and (780, 500).
    const QPoint first(size.width() / 2, size.height() / 2 + 60);
    const QPoint second = first + QPoint(140, 40);
    for (const QPoint &at : {first, second}) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                 QString::number(at.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    QImage shot;
    // Assigning in the condition means that the picture kept is the very one that passed the
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("pentool_drawn.png")));
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+s")});

    // Changed bytes show only that writing has begun, so the count below is retried as well until
    // the file reads back with three paths.
    QTRY_VERIFY2_WITH_TIMEOUT(fileBytes(document) != saved, qPrintable(output()), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(pathItemsIn(document), 3, 30000);

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    // The result is held back until the output is read and the program stopped, since a failing
    // QVERIFY returns at once and would skip both.
    const bool finished = program.waitForFinished(60000);
    const QString said = output();
    stopProgram(program);
    QVERIFY2(finished, qPrintable(said));
    QCOMPARE(program.exitCode(), 0);
}

INKVANE_TEST_MAIN(TestPenToolXvfb)
#include "tst_pentool_xvfb.moc"
