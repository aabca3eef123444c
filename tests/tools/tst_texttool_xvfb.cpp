// The text tool in the real program on an X display: a saved text is
// selected with Select All, the text bar turns up and To Vector makes the
// outline, which is saved; widgets are found over the accessibility bus.

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include "TextToolTestSupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

const QString mainWindowTitle = QStringLiteral("Inkvane v6.0.0");

struct SavedContent
{
    int paths = 0;
    int visibleTexts = 0;
    int hiddenTextsOnTextLayer = 0;
};

SavedContent readSaved(const QString &document)
{
    SavedContent content;
    HV_QGraphicsView view;
    FileController controller(&view, nullptr);
    if (!controller.readDocument(document))
        return content;
    for (const QGraphicsItem *item : sceneOf(&view)->topLevelItems()) {
        if (item->type() == HV_PathItem::Type)
            ++content.paths;
        if (item->type() != HV_TextItem::Type)
            continue;
        const auto *text = static_cast<const HV_TextItem *>(item);
        if (text->hiddenIndividually && text->paletteIndex == 7)
            ++content.hiddenTextsOnTextLayer;
        else if (!text->hiddenIndividually)
            ++content.visibleTexts;
    }
    return content;
}

} // namespace

class TestTextToolXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void selectAllShowsTheBarAndToVectorMakesTheOutline();
};

void TestTextToolXvfb::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
             "xdotool is missing: run scripts/install-deps.sh");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(TextToolTest::registerInter(), "Inter is missing: run scripts/install-deps.sh (fonts-inter)");
}

void TestTextToolXvfb::selectAllShowsTheBarAndToVectorMakesTheOutline()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("sign.ivd"));
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        TextToolTest::addText(*sceneOf(&view), QStringLiteral("Inkvane"), QPointF(60, 60), 30);
        QVERIFY(controller.writeDocument(document));
    }
    const SavedContent before = readSaved(document);
    QCOMPARE(before.visibleTexts, 1);
    QCOMPARE(before.paths, 0);

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));

    const AccessibleProgram::Result started =
        program.drive({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120)});
    QVERIFY2(started.ok(), qPrintable(started.report() + QLatin1Char('\n') + program.output()));
    // The whole screen, as a maximised window would have: at the window's
    // first 1280 px the conversion section waits behind the overflow
    // button, in a popup that Qt 5 keeps off the accessibility bus.
    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindows(mainWindowTitle)).isEmpty(), 60000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), windows.first(),
                                        QStringLiteral("0"), QStringLiteral("0")});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), windows.first(),
                                        QStringLiteral("1920"), QStringLiteral("1080")});
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(windows.first()), QSize(1920, 1080), 30000);

    const AccessibleProgram::Result shown = program.drive(
        {A11yStep::key(QStringLiteral("ctrl+a"), mainWindowTitle),
         A11yStep::states(QStringLiteral("To Vector"), {QStringLiteral("enabled"), QStringLiteral("showing")}),
         // On Linux a combo box is named by what it shows: the text's size.
         A11yStep::read(QStringLiteral("30"), QStringLiteral("combo box"))});
    QVERIFY2(shown.ok(), qPrintable(shown.report() + QLatin1Char('\n') + program.output()));
    QCOMPARE(shown.result(3).value(QStringLiteral("name")).toString(), QStringLiteral("30"));
    // The splash shows once more as it goes, with no window manager to keep it under.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("texttool_bar.png")));

    // The outline ends up the whole selection: the text bar leaves.
    const AccessibleProgram::Result converted =
        program.drive({A11yStep::press(QStringLiteral("To Vector"), QStringLiteral("push button")),
                       A11yStep::gone(QStringLiteral("To Vector"), QStringLiteral("push button")),
                       A11yStep::key(QStringLiteral("ctrl+s"), mainWindowTitle)});
    QVERIFY2(converted.ok(), qPrintable(converted.report() + QLatin1Char('\n') + program.output()));
    SavedContent after;
    QTRY_VERIFY_WITH_TIMEOUT((after = readSaved(document)).paths == 1, 60000);
    QCOMPARE(after.hiddenTextsOnTextLayer, 1);
    QCOMPARE(after.visibleTexts, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("texttool_vector.png")));

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestTextToolXvfb)
#include "tst_texttool_xvfb.moc"
