/*
 * Exercises the notices and the head position display of the main window: open shapes set to fill,
 * a position that has gone old, a started job, and a job that would run past the bed. The tests
 * drive a real MainWindow by editing the scene or by emitting the signals of its controllers and
 * panels themselves, so no machine is needed. Results are read back from the hub, the notification
 * list and the head label. State set directly by a signal is checked at once, whereas the keyed
 * notices are given time to appear, change or go.
 */
#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "help/NotificationCenter.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MovePage.h"
#include "view/panels/RightPanel.h"

#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "document/SceneTestItems.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QUndoStack>

#include <memory>

namespace {

HV_PathItem *addOpenFilledPath(HV_QGraphicsScene &scene, double y)
{
    // Two segments whose ends do not meet, which is what makes the shape open.
    QPainterPath path;
    path.moveTo(10, y);
    path.lineTo(40, y);
    path.lineTo(40, y + 20);
    auto *item = new HV_PathItem(path);
    // Qt ignores a selection request for an item without this flag, and the Show Me test counts
    // selected items.
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->paletteIndex = 0;
    addToScene(scene, {item});
    // The layer is copied, changed and set back through the scene. Further calls set the same mode
    // again, so several shapes can share layer 0.
    CutLayer layer = *scene.cutLayer(0);
    layer.mode = CutLayerFill;
    scene.setCutLayer(0, layer);
    return item;
}

} // namespace

class TestStandingWarnings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openFilledShapesStandAsOneKeyedNotice();
    void showMeSelectsOrSaysNoneAreLeft();
    void serialPositionTexts_data();
    void serialPositionTexts();
    void jogAfterAFreshPositionShowsTheLastKnownForm();
    void networkLinkLeavingConnectedMarksThePositionStale();
    void jobStartedMarksThePositionStaleAndPostsANotice();
    void headFitWarningFollowsThePosition();

private:
    // This and the helpers below reach through m_window, so they work just between init() and
    // cleanup().
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    NotificationCenter *centre() const { return hub()->topPanel->notificationCenter; }
    MovePage *move() const { return hub()->rightPanel->movePage(); }
    QLabel *headLabel() const { return move()->findChild<QLabel *>(QStringLiteral("headPositionLabel")); }
    // Gives the first notice with this key, or null when none stands. The pointer refers to an
    // entry of the list, so look it up again after anything that may post or withdraw notices.
    const Notification *keyed(const QString &key) const
    {
        for (const Notification &notice : centre()->notifications()) {
            if (notice.key == key)
                return &notice;
        }
        return nullptr;
    }
    // Built anew for each test function and each data row, so no head position or scene content
    // carries over.
    std::unique_ptr<MainWindow> m_window;
};

void TestStandingWarnings::init()
{
    // Answers every message box request with Discard, so that no test stops to wait for a user.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    // Cleared before the window is built, so that it cannot start from settings an earlier test
    // stored.
    QSettings().clear();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestStandingWarnings::cleanup()
{
    // The window goes first, while the responder is still set, so that a question asked during its
    // destruction is answered too.
    m_window.reset();
    MessageBoxes::setResponder({});
}

void TestStandingWarnings::openFilledShapesStandAsOneKeyedNotice()
{
    HV_QGraphicsScene *scene = hub()->scene();
    // The shapes are 20 high and start at 10, 40 and 70, so they do not touch one another.
    for (int i = 0; i < 3; ++i)
        addOpenFilledPath(*scene, 10 + 30 * i);
    // The edits' undo steps schedule the refresh.
    QTRY_VERIFY(keyed(QStringLiteral("open-fill-shapes")));
    const Notification *notice = keyed(QStringLiteral("open-fill-shapes"));
    QCOMPARE(notice->severity, 2);
    QCOMPARE(notice->title, QStringLiteral("Open shapes won't engrave"));
    QVERIFY2(notice->text.startsWith(QStringLiteral("3 shape(s) set to Fill are not closed")), qPrintable(notice->text));
    QCOMPARE(notice->actionLabel, QStringLiteral("Show Me"));
    QCOMPARE(notice->actionId, QStringLiteral("select-open-fill"));

    // Refreshing again leaves the one notice alone.
    QSignalSpy posted(centre(), &NotificationCenter::posted);
    // Called directly instead of waiting for the timer. The spy was set up after the first
    // posting, so it would count a repeated one.
    hub()->refreshStandingWarnings();
    QCOMPARE(posted.size(), 0);

    // Undoing the additions withdraws it once the edits settle.
    while (scene->undoStack()->canUndo())
        scene->undoStack()->undo();
    // The scene's count drops at once, but the notice goes later, which is why the next check
    // waits.
    QCOMPARE(scene->openFilledShapeCount(), 0);
    QTRY_VERIFY(!keyed(QStringLiteral("open-fill-shapes")));
}

void TestStandingWarnings::showMeSelectsOrSaysNoneAreLeft()
{
    HV_QGraphicsScene *scene = hub()->scene();
    QSignalSpy notices(hub(), &MainCentralWidget::statusNotice);
    // Stands in for a click on the notice's button. No notice has been posted here, so the action
    // has to cope with finding nothing.
    emit centre()->actionRequested(QStringLiteral("select-open-fill"));
    QCOMPARE(notices.last().at(0).toString(), QStringLiteral("No open shapes found."));

    addOpenFilledPath(*scene, 10);
    addOpenFilledPath(*scene, 50);
    // Emitted without waiting for the notice to appear: the selection must come from the shapes
    // now in the scene.
    emit centre()->actionRequested(QStringLiteral("select-open-fill"));
    QCOMPARE(notices.last().at(0).toString(),
             QStringLiteral("2 open shape(s) selected. Close the gaps, or set their layer to Line."));
    QCOMPARE(scene->selectedItems().size(), 2);
}

void TestStandingWarnings::serialPositionTexts_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<bool>("taken");
    QTest::newRow("padded") << QStringLiteral(" 12.5 ") << QStringLiteral(" 40 ") << true;
    // A valid y does not rescue a bad x. The pair is refused as a whole and the head stays unknown
    // at (0, 0).
    QTest::newRow("decimal comma") << QStringLiteral("12,5") << QStringLiteral("40") << false;
    QTest::newRow("not a number") << QStringLiteral("x") << QStringLiteral("40") << false;
}

void TestStandingWarnings::serialPositionTexts()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(bool, taken);
    emit hub()->machineController->getXYposistion(x, y);
    QCOMPARE(hub()->isHeadKnown(), taken);
    if (taken) {
        QCOMPARE(hub()->lastHeadPosition(), QPointF(12.5, 40));
        // The label shows one decimal, so 40 reads 40.0.
        QCOMPARE(headLabel()->text(), QStringLiteral("X 12.5  Y 40.0"));
    } else {
        QCOMPARE(hub()->lastHeadPosition(), QPointF(0, 0));
    }
}

void TestStandingWarnings::jogAfterAFreshPositionShowsTheLastKnownForm()
{
    // Before any position a jog marks nothing.
    emit move()->jogRequested(JogPad::Up);
    QVERIFY(!hub()->isHeadStale());
    emit hub()->machineController->getXYposistion(QStringLiteral("20"), QStringLiteral("30"));
    QVERIFY(!hub()->isHeadStale());
    QVERIFY(!headLabel()->toolTip().startsWith(QStringLiteral("Last known")));
    emit move()->jogRequested(JogPad::Left);
    QVERIFY(hub()->isHeadStale());
    // The numbers stay as they were; the tool tip and the text colour tell that they are old.
    QCOMPARE(headLabel()->text(), QStringLiteral("X 20.0  Y 30.0"));
    QCOMPARE(headLabel()->toolTip(), QStringLiteral("Last known position. The head may have moved since."));
    QVERIFY(headLabel()->styleSheet().contains(QStringLiteral("#9AA3AF")));
    // A new position is fresh again.
    emit hub()->machineController->getXYposistion(QStringLiteral("21"), QStringLiteral("30"));
    QVERIFY(!hub()->isHeadStale());
}

void TestStandingWarnings::networkLinkLeavingConnectedMarksThePositionStale()
{
    NetworkController *link = hub()->networkController;
    emit link->headPositionReceived(QPointF(5, 6));
    QVERIFY(hub()->isHeadKnown() && !hub()->isHeadStale());
    // Reaching Connected leaves the position fresh. The later change away from it is what makes
    // the position old.
    emit link->linkStateChanged(NetworkController::Connected, QString());
    QVERIFY(!hub()->isHeadStale());
    emit link->linkStateChanged(NetworkController::Idle, QString());
    QVERIFY(hub()->isHeadStale());
    QCOMPARE(hub()->lastHeadPosition(), QPointF(5, 6));
}

void TestStandingWarnings::jobStartedMarksThePositionStaleAndPostsANotice()
{
    // A fresh position has to come first, since without a known one there is nothing to mark as
    // old.
    emit hub()->machineController->getXYposistion(QStringLiteral("1"), QStringLiteral("2"));
    emit hub()->machineController->lastRunPosition(QStringLiteral(" 10.5"), QStringLiteral("20 "));
    QVERIFY(hub()->isHeadStale());
    // Taken from the front of the list, so the check relies on the notice just posted standing
    // there.
    const Notification &notice = centre()->notifications().first();
    QCOMPARE(notice.title, QStringLiteral("Job started"));
    // The blanks around both numbers are gone, and 20 stays without a decimal, unlike in the head
    // label.
    QCOMPARE(notice.text, QStringLiteral("The job started at X 10.5, Y 20 mm."));
    QCOMPARE(notice.severity, 0);
}

void TestStandingWarnings::headFitWarningFollowsThePosition()
{
    HV_QGraphicsScene *shown = hub()->scene();
    auto *item = new HV_PathItem(rectPath(QRectF(10, 0, 100, 50)));
    item->paletteIndex = 0;
    addToScene(*shown, {item});
    hub()->refreshStandingWarnings();
    // The head position is still unknown, so there is nothing to measure the job from.
    QVERIFY(!keyed(QStringLiteral("head-fit")));

    emit hub()->machineController->getXYposistion(QStringLiteral("550"), QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(keyed(QStringLiteral("head-fit")), 30000);
    QCOMPARE(keyed(QStringLiteral("head-fit"))->title, QStringLiteral("Job may not fit from the head's position"));
    // The job's right edge lies at 10 + 100 = 110, counted from zero and not from the shape's left
    // edge. From 550 it reaches 660, past the bed's 610, so the head may stand at 610 - 110 = 500
    // at most. In y, 0 + 50 stays within 458.
    QCOMPARE(keyed(QStringLiteral("head-fit"))->text,
             QStringLiteral("The head was last at X 550.0, Y 0.0 mm. From there the job would reach X 660.0 and Y "
                            "50.0 mm, but the bed is 610 x 458 mm. Move the head left to X 500.0 or less."));
    // The jog makes the position old. The warning keeps its key and changes its title.
    emit move()->jogRequested(JogPad::Left);
    // Within the warnings timer's 600 ms, however late a busy machine runs it.
    QString titleThen;
    QVERIFY(TestSupport::lookAfter(700, [&] {
        // Looked up afresh, as the refresh may have replaced the entry. The title is copied out
        // for the check below, and a missing notice gets a text of its own so that a failure tells
        // the two cases apart.
        const Notification *notice = keyed(QStringLiteral("head-fit"));
        titleThen = notice ? notice->title : QStringLiteral("no notice");
    }));
    QCOMPARE(titleThen, QStringLiteral("Job may not fit (head position is old)"));
}

INKVANE_TEST_MAIN(TestStandingWarnings)
#include "tst_standingwarnings.moc"
