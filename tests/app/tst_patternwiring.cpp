// The pattern tool as the main window wires it: the one pattern dialog
// serves the shown document's tool, and previews never outlive the tab or
// the tool they were made for.

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "tools/PatternPopup.h"
#include "view/panels/LeftPanel.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"
#include "tools/PatternTestSupport.h"

#include <QPointer>
#include <QSettings>

#include <memory>

namespace {

// Counts only overlay items without a parent at z 1000, so a preview built from several child
// items counts once and the number can be compared with the number of copies expected.
int patternPreviewsIn(const HV_QGraphicsScene &scene)
{
    int previews = 0;
    for (QGraphicsItem *item : scene.items())
        previews += !item->parentItem() && isOverlayItem(item) && item->zValue() == 1000.0 ? 1 : 0;
    return previews;
}

} // namespace

class TestPatternWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closingThePreviewedTabLeavesNoPreview();
    void switchingTabsTakesThePreviewsAlong();
    void dialogOpensInsideTheWindow_data();
    void dialogOpensInsideTheWindow();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    PatternPopup *dialog() const { return hub()->leftPanel->patternPopup(); }
    void addSelectedSquare(HV_QGraphicsScene &scene, double x)
    {
        QGraphicsItem *square = makeRectItem(QRectF(x, 0, 10, 10));
        addToScene(scene, {square});
        scene.selectItem(square, 1);
    }
    void openLinear()
    {
        QTest::mouseClick(hub()->leftPanel->findChild<ToolButton *>(QStringLiteral("linearPatternBtn")),
                          Qt::LeftButton);
        QVERIFY(dialog()->isVisible());
    }

    // A fresh window for each test, made in init() and destroyed in cleanup() unless the test has
    // already let it go.
    std::unique_ptr<MainWindow> m_window;
};

void TestPatternWiring::init()
{
    // The answer is in place before the window is built, so closing a changed document gets
    // Discard at once. Clearing the settings next keeps values stored by an earlier test out of
    // this one.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    QSettings().clear();
    m_window = std::make_unique<MainWindow>();
    // At its own size: on the offscreen screen of 800 x 600 it opens fitted smaller.
    m_window->resize(1280, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestPatternWiring::cleanup()
{
    // Destroyed while the responder is still set, since closing the window may raise a question of
    // its own.
    m_window.reset();
    MessageBoxes::setResponder({});
}

// Closes the second document while its previews are shown. The dialog stays open and must go over
// to the first document without touching the scene that is gone.
void TestPatternWiring::closingThePreviewedTabLeavesNoPreview()
{
    HV_QGraphicsScene *first = shown();
    const int firstId = hub()->currentDocumentId();
    addSelectedSquare(*first, 0);
    hub()->newPlainDocument();
    // A QPointer turns null when its scene is destroyed, which lets the test watch for the end of
    // the scene without reading a dangling pointer.
    QPointer<HV_QGraphicsScene> second = shown();
    const int secondId = hub()->currentDocumentId();
    addSelectedSquare(*second, 50);

    openLinear();
    // Three previews appear from the values the dialog opens with, before anything is typed. Later
    // counts follow the columns entered: 4 gives four, 2 gives two.
    QCOMPARE(patternPreviewsIn(*second), 3);
    hub()->closeDocument(secondId);
    // Polled, as the scene may be deleted only once the event loop has run.
    QTRY_VERIFY(second.isNull());
    QCOMPARE(hub()->currentDocumentId(), firstId);
    // The first document still has its selected square, yet taking over the open dialog shows
    // nothing there until a value is typed.
    QCOMPARE(patternPreviewsIn(*first), 0);

    // The open dialog now serves the first document.
    typeInto(dialog(), QStringLiteral("xColumnsCombo"), QStringLiteral("4"));
    QCOMPARE(patternPreviewsIn(*first), 4);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    QCOMPARE(patternPreviewsIn(*first), 0);
}

// Starts with one document and makes the second while the dialog is open, so the previews have to
// leave the first scene on creation of a tab as well as on a switch between tabs.
void TestPatternWiring::switchingTabsTakesThePreviewsAlong()
{
    HV_QGraphicsScene *first = shown();
    const int firstId = hub()->currentDocumentId();
    addSelectedSquare(*first, 0);
    openLinear();
    QCOMPARE(patternPreviewsIn(*first), 3);

    hub()->newPlainDocument();
    HV_QGraphicsScene *second = shown();
    QCOMPARE(patternPreviewsIn(*first), 0);
    addSelectedSquare(*second, 50);
    // Selecting the square is enough to bring up three previews here: the dialog opened for the
    // first document now works on the selection of the second.
    QCOMPARE(patternPreviewsIn(*second), 3);

    hub()->switchToDocument(firstId);
    QCOMPARE(patternPreviewsIn(*second), 0);
    // The window goes with previews shown.
    typeInto(dialog(), QStringLiteral("xColumnsCombo"), QStringLiteral("2"));
    QCOMPARE(patternPreviewsIn(*first), 2);
    // Destroys the window while two previews are still in the scene. The reset in cleanup() then
    // finds an empty pointer and does nothing.
    m_window.reset();
}

// Each row names the buttons to press, separated by spaces. The last row presses two in turn, so
// the dialog is already open for one pattern when the other is asked for.
void TestPatternWiring::dialogOpensInsideTheWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("linear") << QStringLiteral("linearPatternBtn");
    QTest::newRow("circular") << QStringLiteral("circularPatternBtn");
    QTest::newRow("circular after linear") << QStringLiteral("linearPatternBtn circularPatternBtn");
}

void TestPatternWiring::dialogOpensInsideTheWindow()
{
    QFETCH(QString, button);
    // Makes sure the size asked for in init() was really granted, since a smaller window would
    // make the check below a different test.
    QCOMPARE(m_window->size(), QSize(1280, 800));
    for (const QString &name : button.split(QLatin1Char(' ')))
        QTest::mouseClick(hub()->leftPanel->findChild<ToolButton *>(name), Qt::LeftButton);
    QVERIFY(dialog()->isVisible());
    // After the page's fitting, which waits for pending layout work.
    QTest::qWait(50);
    // Frames are compared, not client areas, so a title bar sticking out counts too. An edge that
    // just touches the window's edge still passes, and a failure prints both rectangles.
    const QRect window = m_window->frameGeometry();
    const QRect shown = dialog()->frameGeometry();
    QVERIFY2(window.contains(shown), qPrintable(QStringLiteral("dialog %1,%2 %3x%4 in window %5,%6 %7x%8")
                                                    .arg(shown.x()).arg(shown.y()).arg(shown.width())
                                                    .arg(shown.height()).arg(window.x()).arg(window.y())
                                                    .arg(window.width()).arg(window.height())));
}

INKVANE_TEST_MAIN(TestPatternWiring)
#include "tst_patternwiring.moc"
