// Prepares a photo in the real program on an X display: a saved document of
// one photo, Select All, the image row's Photo Studio button, a material
// chosen by keys in the picker, processing, the window kept as screenshots
// before and after, Add to canvas, and the document saved with both pictures.

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

namespace {

const QString studioMainWindowTitle = QStringLiteral("Inkvane v6.0.0");

QImage studioTestPhoto()
{
    QImage photo(480, 320, QImage::Format_RGB32);
    QPainter painter(&photo);
    QRadialGradient glow(QPointF(240, 160), 240);
    glow.setColorAt(0, Qt::white);
    glow.setColorAt(1, Qt::black);
    painter.fillRect(photo.rect(), glow);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawRect(QRect(60, 60, 120, 80));
    return photo;
}

// Clicks the middle of a widget found on the bus. Buttons that open a modal
// dialog are clicked so, as a user does: their Press action would only
// return once the dialog has closed.
QString clickWidget(AccessibleProgram &program, const QString &name, const QString &role)
{
    // With no window manager the splash can stay on top for a while, under
    // the pointer of a click meant for the window below it.
    if (!QTest::qWaitFor([] { return visibleWindows(QStringLiteral("Inkvane")).isEmpty(); }, 60000))
        return QStringLiteral("the splash screen stayed on screen");
    const AccessibleProgram::Result found = program.drive({A11yStep::wait(name, role, 60)});
    if (!found.ok())
        return found.report();
    QJsonObject widget = found.result(1);
    if (widget.contains(QStringLiteral("result")))
        widget = widget.value(QStringLiteral("result")).toObject();
    const QJsonArray extents = widget.value(QStringLiteral("extents")).toArray();
    if (extents.size() != 4)
        return QStringLiteral("no extents for %1").arg(name);
    const int x = extents.at(0).toInt() + extents.at(2).toInt() / 2;
    const int y = extents.at(1).toInt() + extents.at(3).toInt() / 2;
    clickAt(QPoint(x, y));
    return QString();
}

} // namespace

class TestPhotoStudioXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void preparedPhotoIsSaved();
};

void TestPhotoStudioXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestPhotoStudioXvfb::preparedPhotoIsSaved()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("photo.ivd"));
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        auto *photo = new HV_ImageItem(studioTestPhoto(), QStringLiteral("glow.png"), QTransform::fromScale(0.2, 0.2));
        photo->setPos(30, 30);
        addToScene(*sceneOf(&view), {photo});
        QVERIFY(controller.writeDocument(document));
    }

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));
    QString failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::key(QStringLiteral("ctrl+a"), studioMainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = clickWidget(program, QStringLiteral("Photo Studio"), QString());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QStringList studio;
    QTRY_VERIFY_WITH_TIMEOUT(!(studio = visibleWindows(QStringLiteral("Photo Studio"))).isEmpty(), 60000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), studio.first()});
    failure = clickWidget(program, QStringLiteral("Select material…"), QStringLiteral("push button"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Material categories and presets"), QString(), 60),
         // From the search field into the list, to the last quick profile,
         // three up to "Light wood", and Return for OK.
         A11yStep::key(QStringLiteral("Tab"), QStringLiteral("Select material")),
         A11yStep::key(QStringLiteral("End"), QStringLiteral("Select material")),
         A11yStep::key(QStringLiteral("Up"), QStringLiteral("Select material")),
         A11yStep::key(QStringLiteral("Up"), QStringLiteral("Select material")),
         A11yStep::key(QStringLiteral("Up"), QStringLiteral("Select material")),
         A11yStep::key(QStringLiteral("Return"), QStringLiteral("Select material")),
         A11yStep::gone(QStringLiteral("Material categories and presets"), QString(), 60),
         A11yStep::states(QStringLiteral("Process image"), {QStringLiteral("enabled")}, {}, 60)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const QString moved = moveWindowToTopRight(QStringLiteral("Photo Studio"));
    QVERIFY(!moved.isEmpty());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), moved});
    QImage before;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(before = grabScreen()), 30000);
    QVERIFY(keepArtefact(before, QStringLiteral("photo_studio_before.png")));

    failure = program.driveFailure(
        {A11yStep::press(QStringLiteral("Process image"), QStringLiteral("push button")),
         A11yStep::states(QStringLiteral("Add to canvas"), {QStringLiteral("enabled")}, {}, 120)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QImage after;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(after = grabScreen()) && after != before, 30000);
    QVERIFY(keepArtefact(after, QStringLiteral("photo_studio_after.png")));

    failure = program.driveFailure({A11yStep::press(QStringLiteral("Add to canvas"), QStringLiteral("push button")),
                                    A11yStep::gone(QStringLiteral("Process image"), QString(), 60),
                                    A11yStep::key(QStringLiteral("ctrl+s"), studioMainWindowTitle)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_COMPARE_WITH_TIMEOUT(savedItemTypes(document), (QList<int>{HV_ImageItem::Type, HV_ImageItem::Type}), 30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestPhotoStudioXvfb)
#include "tst_photostudio_xvfb.moc"
