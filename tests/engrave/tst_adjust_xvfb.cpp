// Adjusts a picture in the real program on an X display: a saved document
// of one picture, Select All, the image row's Adjust button, the panel with
// its preview of the dots, Apply, and the document saved with the adjusted
// copy beside the source.

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QPainter>
#include <QTemporaryDir>

namespace {

// Both key steps name their target window by this title, so it has to match the program's main
// window, version included.
const QString adjustMainWindowTitle = QStringLiteral("Inkvane v6.0.0");

QImage adjustTestPicture()
{
    QImage picture(400, 200, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient ramp(0, 0, 400, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(picture.rect(), ramp);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(40, 40, 120, 120));
    return picture;
}

} // namespace

class TestAdjustXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void adjustedCopyIsSaved();
};

void TestAdjustXvfb::initTestCase()
{
    // An empty string means the display can be used. If this check fails, Qt Test skips the test
    // functions.
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestAdjustXvfb::adjustedCopyIsSaved()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("picture.ivd"));
    {
        // View and controller live only in this block, so they are gone before the program opens
        // the document.
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        auto *picture = new HV_ImageItem(adjustTestPicture(), QStringLiteral("ramp.png"), QTransform::fromScale(0.25, 0.25));
        picture->setPos(40, 40);
        addToScene(*sceneOf(&view), {picture});
        QVERIFY(controller.writeDocument(document));
    }
    // Starting from exactly one picture is what lets the second one, found at the end, prove that
    // a copy was added.
    QCOMPARE(savedItemTypes(document), QList<int>{HV_ImageItem::Type});

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    // The order matters: the menu shows that the program is up, Adjust needs the selection made by
    // Ctrl+A, and the "Engraved look" entry shows that the panel is open.
    QString failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::key(QStringLiteral("ctrl+a"), adjustMainWindowTitle),
         A11yStep::press(QStringLiteral("Adjust"), QString()),
         A11yStep::wait(QStringLiteral("Engraved look"), QString(), 60)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const QString panel = moveWindowToTopRight(QStringLiteral("Adjust"));
    QVERIFY(!panel.isEmpty());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), panel});
    // The burn colour of the preview shows once the first dots have arrived.
    QImage shot;
    // The grab is repeated on each poll and assigned inside the condition, so shot ends up as the
    // very picture that passed and is the one kept below.
    QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(shot = grabScreen(), QColor(0x3B, 0x26, 0x18)) > 100, 60000);
    QVERIFY(keepArtefact(shot, QStringLiteral("adjust_panel_preview.png")));

    // Saving waits until the panel has gone, so that Ctrl+S reaches the main window after Apply is
    // finished.
    failure = program.driveFailure({A11yStep::press(QStringLiteral("Apply"), QStringLiteral("push button")),
                                    A11yStep::gone(QStringLiteral("Engraved look"), QString(), 60),
                                    A11yStep::key(QStringLiteral("ctrl+s"), adjustMainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The program writes in its own process, so the file is polled. The extra parentheses keep the
    // macro from splitting the list at its comma.
    QTRY_COMPARE_WITH_TIMEOUT(savedItemTypes(document), (QList<int>{HV_ImageItem::Type, HV_ImageItem::Type}), 30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestAdjustXvfb)
#include "tst_adjust_xvfb.moc"
