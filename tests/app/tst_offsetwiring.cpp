// The offset as the main window wires it: the one Offset dialog serves the
// shown document's vector tools, also across a switch of tabs while it is
// open.

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "tools/OffsetPopup.h"
#include "view/panels/LeftPanel.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <memory>

namespace {

// An upper limit, not a delay: the polling checks below go on as soon as their condition holds, so
// the full minute is spent only when a check fails.
constexpr int wiringWaitMs = 60000;

// Counts the items of the scene that carry the overlay mark and lie at exactly z 1000. An overlay
// at another height, or an ordinary item at 1000, is left out of the count.
int offsetPreviewsIn(const HV_QGraphicsScene &scene)
{
    int previews = 0;
    for (QGraphicsItem *item : scene.items())
        previews += item->data(overlayItemDataKey).toBool() && item->zValue() == 1000.0 ? 1 : 0;
    return previews;
}

} // namespace

class TestOffsetWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openDialogFollowsTheShownDocument();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    OffsetPopup *dialog() const { return hub()->leftPanel->offsetPopup(); }
    // Reads a hidden label as an empty text, so words left over in a label no longer shown don't
    // pass for a current status.
    QString status() const
    {
        const auto *label = dialog()->findChild<QLabel *>(QStringLiteral("dialogStatus"));
        return label->isHidden() ? QString() : label->text();
    }
    // The square must be selected as well as added, because the tool works on the selection.
    // Different x values keep the squares of the two documents apart.
    void addSelectedSquare(HV_QGraphicsScene &scene, double x)
    {
        QGraphicsItem *square = makeRectItem(QRectF(x, 0, 10, 10));
        addToScene(scene, {square});
        scene.selectItem(square, 1);
    }

    std::unique_ptr<MainWindow> m_window;
};

void TestOffsetWiring::init()
{
    // Set before the window exists, so that a question asked at any time in its life is answered
    // with Discard and no test waits for a person.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    QSettings().clear();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestOffsetWiring::cleanup()
{
    // The window goes first, while the responder can still answer what closing it may ask.
    m_window.reset();
    MessageBoxes::setResponder({});
}

void TestOffsetWiring::openDialogFollowsTheShownDocument()
{
    HV_QGraphicsScene *first = shown();
    const int firstId = hub()->currentDocumentId();
    addSelectedSquare(*first, 0);
    hub()->newPlainDocument();
    HV_QGraphicsScene *second = shown();
    QVERIFY(second != first);
    const int secondId = hub()->currentDocumentId();
    addSelectedSquare(*second, 50);
    // Both documents now hold a selected square, so after this return the dialog opens on the
    // first while the second already has something to preview.
    hub()->switchToDocument(firstId);
    QCOMPARE(shown(), first);

    QTest::mouseClick(hub()->leftPanel->offsetButton(), Qt::LeftButton);
    QVERIFY(dialog()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Preview ready"), wiringWaitMs);
    QCOMPARE(offsetPreviewsIn(*first), 1);

    // The new document's tools take over the open dialog.
    hub()->switchToDocument(secondId);
    QCOMPARE(shown(), second);
    QCOMPARE(offsetPreviewsIn(*first), 0);
    // Checked straight after the switch, before the event loop runs again: the "Preview ready" of
    // the first document must be gone, or the wait below would pass on the old text.
    QCOMPARE(status(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Preview ready"), wiringWaitMs);
    QCOMPARE(offsetPreviewsIn(*second), 1);

    // Both counts are taken just before OK, so the later comparison shows that the second document
    // gained exactly one item and the first, where the dialog was opened, none.
    const int firstItems = first->topLevelItems().size();
    const int secondItems = second->topLevelItems().size();
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("popupOkBtn")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), wiringWaitMs);
    QCOMPARE(second->topLevelItems().size(), secondItems + 1);
    QCOMPARE(first->topLevelItems().size(), firstItems);
    QCOMPARE(offsetPreviewsIn(*second), 0);
}

INKVANE_TEST_MAIN(TestOffsetWiring)
#include "tst_offsetwiring.moc"
