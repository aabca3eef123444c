// Find Marks on a rig that stands for the machine over a printed sheet: the
// serial test firmware whose reported head walks to each move it is sent,
// and a camera server on 127.0.0.1 that draws the sheet as the camera sees
// it from there. Mark A is captured by hand; the controller drives the head
// to the others by itself, looks for each in the pictures, centres on it and
// captures it, and the job is then aligned to what it found.

#include "common/CameraTestServer.h"
#include "common/MarkSheetRig.h"
#include "common/TestFirmware.h"
#include "common/TestMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "job/RegistrationAlignment.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace {

// The longest wait for a whole search. The QTRY macros return as soon as their condition holds, so
// a long limit costs time only when a test fails.
constexpr int kFindTimeoutMs = 60000;

// Straight-line distance in the unit of the points: millimetres on the bed in most tests, pixels
// where a sighting is compared.
double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QString pointText(const QPointF &point)
{
    return QStringLiteral("(%1, %2)").arg(point.x(), 0, 'f', 3).arg(point.y(), 0, 'f', 3);
}

// The moves the rig was sent that end within that distance of a point.
QList<QPointF> movesNear(const MarkSheetRig &rig, const QPointF &point, double within)
{
    // The order of sending is kept: tests take the first entry as the first move to a mark and
    // compare later ones by index.
    QList<QPointF> near;
    for (const QPointF &target : rig.moveTargets()) {
        if (distance(target, point) <= within)
            near << target;
    }
    return near;
}

// The controller's messages are read from the page's label, so these tests also cover their way to
// the user.
QString statusText(const MarkSheetRig &rig)
{
    return rig.page()->statusLabel()->text();
}

} // namespace

// Runs Find Marks against the rig, then checks the controller's static helpers by themselves. A
// rig test picks its options, calls start(), changes the sheet or the limits, and lets findFromA,
// pressFindMarks or captureAOnly set the search going; it then waits for the status text and
// compares captures and sent moves with where the rig says the marks are printed. The tests from
// moveDeadline on never start the rig.
class TestFindMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theCameraSeesThePrintedMark_data();
    void theCameraSeesThePrintedMark();
    void findsTheRestFromA_data();
    void findsTheRestFromA();
    void aSightingOffCentreIsCentredAgain_data();
    void aSightingOffCentreIsCentredAgain();
    void aJogWhileMovingStopsIt();
    void aMarkOffTheBedStartsNothing();
    void aSilentMachineStopsIt();
    void aStuckHeadStopsIt_data();
    void aStuckHeadStopsIt();
    void aMarkLeftOutWaitsForTheUser();
    void aMarkPrintedOffIsFoundTwice();

    void moveDeadline_data();
    void moveDeadline();
    void picturesJustAfterArrival_data();
    void picturesJustAfterArrival();
    void steadySighting_data();
    void steadySighting();
    void searchOffsets_data();
    void searchOffsets();

private:
    // Gives back a bool for the caller to check: a QVERIFY in here would leave only this helper,
    // and the test would go on without a running rig.
    bool start(const MarkSheetRig::Options &options = MarkSheetRig::Options());
    // The camera jogged over mark A, a little off, and a picture taken there.
    void jogOverA();
    // A captured with the primary button, which then starts Find Marks for
    // the rest.
    void pressFindMarks();
    void findFromA();
    // A captured from its row only: Find Marks waits for the next press.
    void captureAOnly();

    // Made anew by init() for each test and each data row, so a shifted mark or a changed limit
    // does not reach the next one.
    std::unique_ptr<MarkSheetRig> rig;
};

void TestFindMarks::init()
{
    // Only made here, not started: each test chooses the options it passes to start().
    rig = std::make_unique<MarkSheetRig>();
}

void TestFindMarks::cleanup()
{
    // Qt Test also calls cleanup() after a failed test, so the rig goes away in that case too.
    rig.reset();
}

bool TestFindMarks::start(const MarkSheetRig::Options &options)
{
    const bool started = rig->start(options);
    // The reason is printed here because the caller's QVERIFY(start()) can only show that the
    // result was false.
    if (!started)
        qWarning().noquote() << "the rig did not start:" << rig->errorString();
    return started;
}

void TestFindMarks::jogOverA()
{
    // The head stands about 0.36 mm off the mark's centre. A capture that took the camera's place
    // for the mark's would therefore miss the 0.02 mm allowed in findsTheRestFromA.
    QVERIFY(rig->jogCameraOver(rig->printedMark(QStringLiteral("A")) + QPointF(0.3, -0.2)));
    // The signal tells of a request, not of a picture that has arrived. Waiting for a second
    // request gives the picture asked for first time to come in.
    QSignalSpy pictures(rig->server(), &CameraTestServer::requestReceived);
    QVERIFY(pictures.wait(60000) && pictures.wait(60000));
}

void TestFindMarks::pressFindMarks()
{
    QPushButton *next = rig->page()->nextStepButton();
    // The same button carries every step of the work, so it is pressed only once it offers this
    // one; an earlier click would set off something else.
    QTRY_COMPARE_WITH_TIMEOUT(next->text(), QStringLiteral("Find Marks"), 60000);
    // A click on a disabled button would be lost without a word, and the test would fail much
    // later at a timeout.
    QVERIFY(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
}

void TestFindMarks::findFromA()
{
    jogOverA();
    // A failed check in jogOverA returns from that helper only, so the failure is asked for here
    // before the button is pressed. The tests that call these helpers do the same.
    if (!QTest::currentTestFailed())
        pressFindMarks();
}

void TestFindMarks::captureAOnly()
{
    jogOverA();
    if (QTest::currentTestFailed())
        return;
    // The first capture button belongs to the row of mark A.
    QTest::mouseClick(rig->page()->captureButtons().at(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rig->controller()->markCapture(QStringLiteral("A"))->captured, 60000);
    // Still idle: a capture from the row does not go on to the other marks, unlike the one made
    // with the primary button.
    QCOMPARE(rig->controller()->findMarksState(), int(CameraController::Idle));
}

void TestFindMarks::theCameraSeesThePrintedMark_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QPointF>("error");
    QTest::addColumn<int>("fault"); // 0 none, 1 left out, 2 smudged
    QTest::newRow("square on the bed") << 0.0 << QPointF(0.3, -0.2) << 0;
    QTest::newRow("between pixels") << 0.0 << QPointF(0.311, -0.207) << 0;
    QTest::newRow("turned 10 degrees") << 10.0 << QPointF(-0.5, 0.4) << 0;
    // The fault rows use the offset of the first row, so only the state of the mark can make the
    // match fail.
    QTest::newRow("left out") << 0.0 << QPointF(0.3, -0.2) << 1;
    QTest::newRow("smudged") << 0.0 << QPointF(0.3, -0.2) << 2;
}

// The rig itself: a mark drawn from the head's position is matched by the
// detection the controller uses, off centre by what the head is off; a mark
// left out or smudged is not.
void TestFindMarks::theCameraSeesThePrintedMark()
{
    QFETCH(double, degrees);
    QFETCH(QPointF, error);
    QFETCH(int, fault);
    QVERIFY(start());
    const QString a = QStringLiteral("A");
    // The sheet is laid and the mark spoiled before the jog, so the pictures awaited below show
    // the final state.
    rig->setSheet(MarkSheetRig::placement(QPointF(60, 50), degrees));
    if (fault == 1)
        rig->leaveOutMark(a);
    if (fault == 2)
        rig->smudgeMark(a);
    QVERIFY(rig->jogCameraOver(rig->printedMark(a) + error));
    CameraPage *page = rig->page();
    page->openPositioningView();
    page->setMode(0);
    QSignalSpy pictures(rig->server(), &CameraTestServer::requestReceived);
    QVERIFY(pictures.wait(60000) && pictures.wait(60000));
    rig->controller()->detectCameraMark();
    // A mark left out and a smudged one end in the same message, and there is no offset to read
    // from it.
    if (fault != 0) {
        QCOMPARE(statusText(*rig), QStringLiteral("Centre the whole printed marker A in the green box and try again."));
        return;
    }
    // The two groups hold the offset in pixels, X then Y, and are read back as numbers below.
    static const QRegularExpression matched(
        QStringLiteral("^Canvas marker matched\\. off centre X (-?[\\d.]+), Y (-?[\\d.]+) px$"));
    const QRegularExpressionMatch found = matched.match(statusText(*rig));
    QVERIFY2(found.hasMatch(), qPrintable(statusText(*rig)));
    // The head stands off by the error (as the move could send it), so the
    // mark lies off the other way.
    const QPointF seenOnBed = rig->head() - rig->options().cameraOffset;
    // Millimetres become pixels here. With the head off by (0.3, -0.2) mm the mark lies at (-0.3,
    // 0.2) mm from the picture's centre; at 0.05 mm per pixel that would be (-6, 4) pixels.
    const QPointF expected = (rig->printedMark(a) - seenOnBed) / rig->options().mmPerPixel;
    const QPointF seen(found.captured(1).toDouble(), found.captured(2).toDouble());
    QVERIFY2(distance(seen, expected) <= 0.6, qPrintable(pointText(seen) + " " + pointText(expected)));
}

void TestFindMarks::findsTheRestFromA_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("scale");
    // The letters as the status names them, in the order of the search. The test also splits this
    // text to learn which captures to check.
    QTest::addColumn<QString>("found");
    QTest::newRow("four marks, sheet square") << 4 << 0.0 << 1.0 << "B, C, D";
    // B is looked for at A's shift: 1.4 mm off, so it is centred again.
    QTest::newRow("four marks, sheet turned 2 degrees") << 4 << 2.0 << 1.0 << "B, C, D";
    // Auto fits the print's size.
    QTest::newRow("four marks printed 1 % larger") << 4 << 0.5 << 1.01 << "B, C, D";
    // With three marks the last letter is C, so the search must end there and not ask for a D.
    QTest::newRow("three marks") << 3 << -1.0 << 1.0 << "B, C";
}

void TestFindMarks::findsTheRestFromA()
{
    QFETCH(int, marks);
    QFETCH(double, degrees);
    QFETCH(double, scale);
    QFETCH(QString, found);
    MarkSheetRig::Options options;
    options.markCount = marks;
    QVERIFY(start(options));
    rig->setSheet(MarkSheetRig::placement(QPointF(60, 50), degrees, scale));
    CameraController *controller = rig->controller();
    CameraPage *page = rig->page();

    // The only press needed: A is captured and the search goes on through the last mark without
    // another click.
    findFromA();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*rig),
                              QStringLiteral("All marks found (%1 by the camera). Next: Move Laser to A.").arg(found),
                              kFindTimeoutMs);
    QCOMPARE(controller->findMarksState(), int(CameraController::Idle));
    // A was captured by the press and is not in the list of marks found, so it is put in front.
    const QStringList letters = QStringList{QStringLiteral("A")} + found.split(QStringLiteral(", "));
    for (const QString &letter : letters) {
        const MarkCapture *capture = controller->markCapture(letter);
        QVERIFY2(capture && capture->captured, qPrintable(letter));
        // The laser target is compared with the mark as printed, not as designed, so the sheet's
        // shift, turn and scale all have to be in it.
        QVERIFY2(distance(capture->laserTarget, rig->printedMark(letter)) <= 0.02,
                 qPrintable(letter + " " + pointText(capture->laserTarget) + " "
                            + pointText(rig->printedMark(letter))));
    }
    QCOMPARE(page->nextStepText()->text(),
             QStringLiteral("Aligned to %1 marks. Move the laser to A: the job starts there.").arg(marks));
    QCOMPARE(page->nextStepButton()->text(), QStringLiteral("Move Laser to A"));
    QCOMPARE(page->nextStepButton()->objectName(), QStringLiteral("cameraPrimaryBtn"));
    QVERIFY(page->nextStepButton()->isEnabled());
    // While the primary button offers the move to A, New Sheet has a button of its own; once the
    // primary button becomes New Sheet, that one is hidden again.
    QVERIFY(!page->newSheetButton()->isHidden());

    // Kept from before the click, as the place the head has to reach.
    const QPointF laserOnA = controller->markCapture(QStringLiteral("A"))->laserTarget;
    QTest::mouseClick(page->nextStepButton(), Qt::LeftButton);
    // Both conditions are needed: the head also stands still before the move has begun, and being
    // near A says nothing of having stopped there.
    QTRY_VERIFY_WITH_TIMEOUT(!rig->isMoving() && distance(rig->head(), laserOnA) < 0.011, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(
        page->nextStepText()->text(),
        QStringLiteral("Ready. In the main window press Frame to check, then Run. Next sheet: New Sheet."), 60000);
    QCOMPARE(page->nextStepButton()->text(), QStringLiteral("New Sheet"));
    QVERIFY(page->newSheetButton()->isHidden());

    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY2(alignment.valid, qPrintable(alignment.error));
    QVERIFY(alignment.error.isEmpty());
    // Holds because the laser was moved onto A above; the job starts from that mark.
    QVERIFY(alignment.headOnMarkerA);
    // The marks' centres and the corners of the shape to cut land where the
    // sheet put them.
    QList<QPointF> points;
    // The mark centres alone were what the fit was made from; the corners added below test it at
    // points it has not seen.
    for (const QString &letter : letters)
        points << rig->designCentre(letter);
    const MarkSheetRig::Options &used = rig->options();
    const double side = used.markSize;
    // Measured from firstMark, the shape runs from side + 5 to spacing - 5 in each direction. With
    // a 5 mm mark and a spacing of 100 mm that is from 10 to 95, a width of 85.
    const QRectF cut(used.firstMark + QPointF(side + 5, side + 5),
                     QSizeF(used.markSpacing.width() - side - 10, used.markSpacing.height() - side - 10));
    points << cut.topLeft() << cut.topRight() << cut.bottomLeft() << cut.bottomRight();
    for (const QPointF &p : points) {
        // The transform gives a point's place relative to marker A on the machine, so the position
        // of A is added to get a place on the bed.
        const QPointF aligned = alignment.markerA + alignment.documentToMachine.map(p);
        QVERIFY2(distance(aligned, rig->bedPoint(p)) <= 0.01,
                 qPrintable(pointText(p) + " -> " + pointText(aligned) + " not " + pointText(rig->bedPoint(p))));
    }
}

void TestFindMarks::aSightingOffCentreIsCentredAgain_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<bool>("slipping");
    // The number of moves sent to B: one to where it should be and one for each centring.
    QTest::addColumn<int>("arrivals");
    // This row and the next lie on either side of the 0.5 mm up to which a sighting is captured
    // without another move.
    QTest::newRow("0.4 mm off: captured there") << QPointF(0.4, 0) << false << 1;
    QTest::newRow("0.6 mm off: centred once") << QPointF(0, 0.6) << false << 2;
    // The mark keeps 0.6 mm away from wherever the head comes to rest.
    QTest::newRow("always 0.6 mm off: centred twice, then captured") << QPointF(0.6, 0) << true << 3;
}

void TestFindMarks::aSightingOffCentreIsCentredAgain()
{
    QFETCH(QPointF, shift);
    QFETCH(bool, slipping);
    QFETCH(int, arrivals);
    MarkSheetRig::Options options;
    options.markCount = 3;
    QVERIFY(start(options));
    const QString b = QStringLiteral("B");
    rig->shiftMark(b, shift);
    if (slipping) {
        // Each arrival near B pushes the mark on by another 0.6 mm. It starts at 0.6 and stands at
        // 1.2 once the head has come to 0; the head goes to 1.2 and the mark to 1.8, then the head
        // to 1.8 and the mark to 2.4. Three arrivals, and 0.6 mm is still left. The 3 mm limit
        // keeps arrivals at A and C from moving it.
        connect(rig.get(), &MarkSheetRig::headArrived, this, [this, b, shift](const QPointF &head) {
            if (distance(head, rig->cameraOver(rig->printedMark(b))) < 3.0)
                rig->shiftMark(b, rig->markShift(b) + shift);
        });
    }
    findFromA();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(rig->controller()->markCapture(b)->captured, kFindTimeoutMs);
    // Sent to where B should be, then once for each centring.
    const QPointF expected = rig->cameraOver(rig->bedPoint(rig->designCentre(b)));
    // The circle has to take in the centring moves as well, which end up to 1.8 mm from the
    // expected place in the slipping row.
    const QList<QPointF> toB = movesNear(*rig, expected, 3.0);
    QCOMPARE(toB.size(), arrivals);
    // The first move goes to where B should be and takes no account of the shift, which the
    // controller cannot know before it has seen the mark.
    QVERIFY2(distance(toB.first(), expected) <= 0.03, qPrintable(pointText(toB.first())));
    const MarkCapture *capture = rig->controller()->markCapture(b);
    // Even in the slipping row the target is exact: what the picture shows as off centre is
    // counted in, so the head need not stand right over the mark.
    QVERIFY2(distance(capture->laserTarget, rig->printedMark(b)) <= 0.02,
             qPrintable(pointText(capture->laserTarget) + " " + pointText(rig->printedMark(b))));
    // The head took the capture off centre by what was left.
    const double left = distance(rig->cameraOver(rig->printedMark(b)), capture->head);
    // Shows that the slipping row was captured while still off by more than the limit, because the
    // centrings were used up and not because the mark had come to rest under the camera.
    QVERIFY2(slipping ? left > 0.5 : left <= 0.5, qPrintable(QString::number(left)));
}

void TestFindMarks::aJogWhileMovingStopsIt()
{
    QVERIFY(start());
    // Done before the rig is slowed down, so that only the move to B takes long.
    jogOverA();
    if (QTest::currentTestFailed())
        return;
    // Slow enough to be caught on the way to B.
    rig->setSpeedFactor(0.02);
    pressFindMarks();
    if (QTest::currentTestFailed())
        return;
    // The controller's state alone could change before the rig's head sets off; with both true,
    // the jog below falls into the run.
    QTRY_VERIFY_WITH_TIMEOUT(rig->controller()->findMarksState() == CameraController::Moving && rig->isMoving(),
                             60000);
    // During the search the primary button turns into Stop and takes the look of a secondary one;
    // its object name goes back once the search has ended.
    QCOMPARE(rig->page()->nextStepButton()->text(), QStringLiteral("Stop"));
    QCOMPARE(rig->page()->nextStepButton()->objectName(), QStringLiteral("cameraSecondaryBtn"));
    rig->controller()->sendCameraJogCommand(5.0, 0.0);
    // Compared at once, without waiting: the jog command itself ends the search before it returns.
    QCOMPARE(statusText(*rig), QStringLiteral("Find Marks stopped: the head was moved (a jog, a frame or a job)"));
    QCOMPARE(rig->controller()->findMarksState(), int(CameraController::Idle));
    QCOMPARE(rig->page()->nextStepButton()->objectName(), QStringLiteral("cameraPrimaryBtn"));
    QVERIFY(!rig->controller()->markCapture(QStringLiteral("B"))->captured);
}

void TestFindMarks::aMarkOffTheBedStartsNothing()
{
    MarkSheetRig::Options options;
    options.markCount = 3;
    // Mark C (bottom-left) needs the camera at Y 122.8; the bed ends at 110.
    options.bed = QSizeF(200, 110);
    QVERIFY(start(options));
    rig->setSheet(MarkSheetRig::placement(QPointF(60.23, 50.31)));
    findFromA();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(rig->controller()->markCapture(QStringLiteral("A"))->captured, 60000);
    // Counted after A is captured, so the jog to A is in it and a single move towards any other
    // mark would show.
    const int moves = rig->moveTargets().size();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*rig),
                              QStringLiteral("Mark C would need the camera at X 112.7, Y 122.8: outside the bed. "
                                             "Capture it by hand, or place the sheet so all marks can be reached."),
                              60000);
    QCOMPARE(rig->controller()->findMarksState(), int(CameraController::Idle));
    // Nothing was sent for it, and nothing follows.
    QSignalSpy pictures(rig->server(), &CameraTestServer::requestReceived);
    // Three more requests give a late move time to turn up before the count is compared.
    QVERIFY(pictures.wait(60000) && pictures.wait(60000) && pictures.wait(60000));
    QCOMPARE(rig->moveTargets().size(), moves);
    // B comes before C in the search and still was not visited: the reach of the marks is checked
    // before the first move.
    QVERIFY(!rig->controller()->markCapture(QStringLiteral("B"))->captured);
}

void TestFindMarks::aSilentMachineStopsIt()
{
    QVERIFY(start());
    // A is captured from its row so that the machine can be silenced between that capture and the
    // start of the search.
    captureAOnly();
    if (QTest::currentTestFailed())
        return;
    // The button names the marks that are still to be found.
    QCOMPARE(rig->page()->nextStepButton()->text(), QStringLiteral("Find B-D"));
    // The rig's own limits in place of the program's (give up after 20 s,
    // ask again after 3 s without a reply): the same stop, sooner.
    CameraController::FindLimits limits = rig->controller()->currentFindLimits();
    limits.positionGiveUpMs = 1500;
    limits.replyWaitMs = 500;
    rig->controller()->setFindLimits(limits);
    // Silenced before the click, so no position report can answer the search.
    QVERIFY(rig->firmware().order(QStringLiteral("silent on")));
    const int moves = rig->moveTargets().size();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(rig->page()->nextStepButton(), Qt::LeftButton);
    // The search asks for the head's position first and sends no move until it has one.
    QCOMPARE(rig->controller()->findMarksState(), int(CameraController::AwaitingPosition));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*rig),
                              QStringLiteral("Find Marks stopped: the machine did not report the head's position"),
                              60000);
    // Giving up may not come early, for instance after the first 500 ms without a reply. The 100
    // ms allow for a timer that fires a little ahead of its time.
    QVERIFY2(clock.elapsed() >= limits.positionGiveUpMs - 100, qPrintable(QString::number(clock.elapsed())));
    // Without a known position nothing was sent.
    QCOMPARE(rig->moveTargets().size(), moves);
}

void TestFindMarks::aStuckHeadStopsIt_data()
{
    QTest::addColumn<QString>("speed");
    // How fast the rig's head runs compared with the speed it was given. The controller reckons
    // with the given speed alone, so a factor of 30 shortens the jog to A but not the deadline.
    QTest::addColumn<double>("factor");
    // Chooses which of the two messages is expected: true for the deadline running out, false for
    // a head that stopped short.
    QTest::addColumn<bool>("inTime");
    QTest::addColumn<int>("startWaitMs");
    QTest::addColumn<int>("deadlineBaseMs");
    // The least time before the stop. Both rows come to 1000 ms: the first by its wait for the
    // move to begin, the second by three times 40 mm at 300 mm/s, which is 400 ms, and the base of
    // 600 ms.
    QTest::addColumn<int>("afterMs");
    // The rig gives one of the two limits a shorter span than the program's
    // (12 s to begin, 10 s on top of the move's run) and keeps the other.
    // 40 mm at 10 mm/s may take 22 s; a head that has not begun after 1 s
    // has stopped short.
    QTest::newRow("slow move: stopped short") << QStringLiteral("10") << 30.0 << false << 1000 << 10000 << 1000;
    // At 300 mm/s the move's 0.4 s and 0.6 s on top run out first.
    QTest::newRow("fast move: not there in time") << QStringLiteral("300") << 1.0 << true << 12000 << 600 << 1000;
}

void TestFindMarks::aStuckHeadStopsIt()
{
    QFETCH(QString, speed);
    QFETCH(double, factor);
    QFETCH(bool, inTime);
    QFETCH(int, startWaitMs);
    QFETCH(int, deadlineBaseMs);
    QFETCH(int, afterMs);
    MarkSheetRig::Options options;
    options.jogSpeed = speed;
    options.speedFactor = factor;
    QVERIFY(start(options));
    CameraController::FindLimits limits = rig->controller()->currentFindLimits();
    limits.moveStartWaitMs = startWaitMs;
    limits.moveDeadlineBaseMs = deadlineBaseMs;
    rig->controller()->setFindLimits(limits);
    jogOverA();
    if (QTest::currentTestFailed())
        return;
    // The head is held only after the jog, since it has to get to A first. From here on its place
    // must not change.
    const QPointF stuckAt = rig->head();
    rig->setStuck(true);
    QElapsedTimer clock;
    // The clock starts before the press and so also covers the capture of A. It can prove that the
    // stop did not come too early, but not how late it came.
    clock.start();
    pressFindMarks();
    if (QTest::currentTestFailed())
        return;
    if (inTime) {
        QTRY_COMPARE_WITH_TIMEOUT(statusText(*rig),
                                  QStringLiteral("Find Marks stopped: the head did not reach mark B in time"), 60000);
    } else {
        // The groups are the X and Y at which the head stopped and its distance from the target,
        // each with two decimals.
        static const QRegularExpression stopped(QStringLiteral(
            "^Find Marks stopped: the head stopped at X (-?\\d+\\.\\d\\d), Y (-?\\d+\\.\\d\\d), "
            "(\\d+\\.\\d\\d) mm from where it was sent$"));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.match(statusText(*rig)).hasMatch(), 60000);
        const QRegularExpressionMatch found = stopped.match(statusText(*rig));
        // The place in the message must be where the head really stands, not where it was sent.
        QCOMPARE(QPointF(found.captured(1).toDouble(), found.captured(2).toDouble()), stuckAt);
        const QPointF sentTo = rig->cameraOver(rig->printedMark(QStringLiteral("B")));
        // The distance was rounded for the message and the target was worked out from the capture
        // of A, hence the small allowance.
        QVERIFY2(std::abs(found.captured(3).toDouble() - distance(stuckAt, sentTo)) <= 0.03,
                 qPrintable(statusText(*rig)));
    }
    QVERIFY2(clock.elapsed() >= afterMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rig->controller()->findMarksState(), int(CameraController::Idle));
    QVERIFY(rig->moveTargets().size() >= 2); // the jog to A and the move to B
    QCOMPARE(rig->head(), stuckAt);
}

void TestFindMarks::aMarkLeftOutWaitsForTheUser()
{
    MarkSheetRig::Options options;
    // C (bottom-right) needs the camera at (152.5, 122.5): with the bed
    // ending just past it only the search places up and to the left remain.
    options.bed = QSizeF(153.5, 123.5);
    QVERIFY(start(options));
    // With four marks C lies between B and D in the search, so there is a mark found before it and
    // one still to come.
    rig->leaveOutMark(QStringLiteral("C"));
    findFromA();
    if (QTest::currentTestFailed())
        return;
    const QString reason = QStringLiteral("No complete match for the canvas shape of marker C.");
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*rig),
                              reason + QStringLiteral(" Jog near mark C and press Search Here, or Skip to leave it out."),
                              kFindTimeoutMs);
    // Not idle: the search is held at C and goes on when the user decides.
    QCOMPARE(rig->controller()->findMarksState(), int(CameraController::WaitingForUser));
    // Sent to C, then around it to each place on the bed, nearest first.
    const QPointF c = rig->cameraOver(rig->printedMark(QStringLiteral("C")));
    // The first place looked at is C itself; the list of offsets leaves that one out.
    QList<QPointF> expected{c};
    const QRectF bed(QPointF(0, 0), options.bed);
    // The offsets come from the controller's own helper, so this test covers their use, the bed's
    // limit and the order. Their values are checked in searchOffsets.
    for (const QPointF &offset : CameraController::markSearchOffsets(QSize(640, 480), options.mmPerPixel, 5.0)) {
        if (bed.contains(c + offset))
            expected << c + offset;
    }
    // C and its 24 offsets make a grid of five by five places. The bed goes on for only 1 mm to
    // the right and down, so three columns and three rows remain: 9 places with C.
    QCOMPARE(expected.size(), 9);
    // Wide enough for the farthest of the nine places, and narrow enough to leave out the moves to
    // the other marks.
    const QList<QPointF> looked = movesNear(*rig, c, 20.0);
    QCOMPARE(looked.size(), expected.size());
    for (int i = 0; i < looked.size(); ++i)
        QVERIFY2(distance(looked.at(i), expected.at(i)) <= 0.05,
                 qPrintable(QString::number(i) + ": " + pointText(looked.at(i)) + " " + pointText(expected.at(i))));
    QVERIFY(!rig->page()->searchRow()->isHidden());
    // The button still says Stop, because the search has not ended while it waits.
    QCOMPARE(rig->page()->nextStepButton()->text(), QStringLiteral("Stop"));
    QCOMPARE(rig->page()->nextStepText()->text(),
             QStringLiteral("Mark C was not found. Jog until it is in the picture, then Search Here - or press "
                            "Capture on its row. Skip leaves it out."));
    // Every place looked at lay on the bed.
    for (const QPointF &target : rig->moveTargets())
        QVERIFY2(target.x() <= 153.5 && target.y() <= 123.5, qPrintable(pointText(target)));

    // Skip leaves C without a capture and lets the search go on to D.
    QTest::mouseClick(rig->page()->skipButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*rig),
                              QStringLiteral("Marks found: B, D by the camera, C skipped. The fit needs three marks."),
                              kFindTimeoutMs);
    QVERIFY(rig->page()->searchRow()->isHidden());
    QVERIFY(rig->controller()->markCapture(QStringLiteral("D"))->captured);
    QVERIFY(!rig->controller()->markCapture(QStringLiteral("C"))->captured);
}

void TestFindMarks::aMarkPrintedOffIsFoundTwice()
{
    QVERIFY(start());
    CameraController *controller = rig->controller();
    CameraPage *page = rig->page();
    controller->setFitMode(2); // Resize evenly: four marks show which one is off
    const QString c = QStringLiteral("C");
    // The print of C is 2 mm away from its design place, still in the picture when the camera
    // looks where C should be.
    rig->shiftMark(c, QPointF(2.0, 0.0));
    findFromA();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(page->nextStepButton()->text(), QStringLiteral("Find C Again"), kFindTimeoutMs);
    QCOMPARE(controller->findMarksState(), int(CameraController::Idle));
    // Sent twice to where C should be: found, dropped for not matching,
    // and searched once more; each time centred on the mark as printed.
    QCOMPARE(movesNear(*rig, rig->cameraOver(rig->bedPoint(rig->designCentre(c))), 0.05).size(), 2);
    // The two places are 2 mm apart, so circles of 0.05 mm keep the moves apart: two to where C
    // should be and two to where it is, one of each for both rounds.
    QCOMPARE(movesNear(*rig, rig->cameraOver(rig->printedMark(c)), 0.05).size(), 2);
    QCOMPARE(page->nextStepText()->text(),
             QStringLiteral("Mark C was found twice in the same place, away from where the other marks put it. Look "
                            "at it on the sheet: if it is fine, press Use This Fit Anyway below."));
    // Only the form of the distance is checked, with its two decimals, not its value.
    static const QRegularExpression twice(
        QStringLiteral("^Mark C is (\\d+\\.\\d\\d) mm from where the other marks put it, and was found there twice\\. "
                       "Check that mark on the sheet \\(smudged, or printed off\\?\\)\\. If it looks right, Use This "
                       "Fit Anyway\\.$"));
    QVERIFY2(twice.match(page->mismatchWarning()->text()).hasMatch(), qPrintable(page->mismatchWarning()->text()));
    QVERIFY(!page->mismatchWarning()->isHidden());
    QVERIFY(!page->useFitAnywayButton()->isHidden());
    // Both times C was taken where it is printed.
    QVERIFY(distance(controller->markCapture(QStringLiteral("C"))->laserTarget, rig->printedMark(QStringLiteral("C")))
            <= 0.02);
    // All four marks are captured, and still the alignment is refused, with a reason, until the
    // user accepts the misfit.
    QVERIFY(!controller->registrationAlignment().valid);
    QVERIFY(!controller->registrationAlignment().error.isEmpty());

    QTest::mouseClick(page->useFitAnywayButton(), Qt::LeftButton);
    QCOMPARE(statusText(*rig), QStringLiteral("The fit is used although a mark does not match the others"));
    static const QRegularExpression anyway(
        QStringLiteral("^Using this fit anyway: the marks disagree by up to \\d+\\.\\d\\d mm\\.$"));
    QVERIFY2(anyway.match(page->mismatchWarning()->text()).hasMatch(), qPrintable(page->mismatchWarning()->text()));
    // Once the fit is accepted there is nothing left to press, but the warning stays and names the
    // disagreement.
    QVERIFY(page->useFitAnywayButton()->isHidden());
    // The same captures now give a valid alignment; no mark was looked for again.
    QVERIFY(controller->registrationAlignment().valid);
}

void TestFindMarks::moveDeadline_data()
{
    QTest::addColumn<double>("distanceMm");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("baseMs"); // 0: the program's
    QTest::addColumn<int>("deadline");
    // The deadline is the base plus three times the run: 50 mm at 100 mm/s take 500 ms, so 3 x 500
    // + 10000 = 11500.
    QTest::newRow("50 mm at 100 mm/s") << 50.0 << 100 << 0 << 11500;
    QTest::newRow("50 mm at 10 mm/s") << 50.0 << 10 << 0 << 25000;
    // Three times the run of 0.333 ms is 0.999 ms, which is cut off to 0 and not rounded up to 1.
    QTest::newRow("whole milliseconds only") << 0.0333 << 100 << 0 << 10000;
    // At 1 mm/s the 2 mm take 2 s, so 6000 + 10000 = 16000; a speed of 0 must not end in a
    // division by zero.
    QTest::newRow("speed 0 counts as 1") << 2.0 << 0 << 0 << 16000;
    // 40 mm at 300 mm/s take 133.3 ms; three times that is 400, and with the base 1400.
    QTest::newRow("a rig's base of 1 s") << 40.0 << 300 << 1000 << 1400;
}

void TestFindMarks::moveDeadline()
{
    QFETCH(double, distanceMm);
    QFETCH(int, speed);
    QFETCH(int, baseMs);
    QFETCH(int, deadline);
    // A base of 0 stands for a call without that argument, so these rows test the default value
    // itself.
    if (baseMs == 0)
        QCOMPARE(CameraController::findMoveDeadline(distanceMm, speed), deadline);
    else
        QCOMPARE(CameraController::findMoveDeadline(distanceMm, speed, baseMs), deadline);
}

void TestFindMarks::picturesJustAfterArrival_data()
{
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<int>("settleMs"); // 0: the program's
    QTest::addColumn<bool>("examined");
    // This row and the next hold the limit: a picture counts from exactly 1000 ms after arrival.
    QTest::newRow("999 ms after arrival") << qint64(999) << 0 << false;
    QTest::newRow("1000 ms after arrival") << qint64(1000) << 0 << true;
    // A picture asked for while the head was still on its way gives a negative span and must not
    // count.
    QTest::newRow("asked before arrival") << qint64(-50) << 0 << false;
    QTest::newRow("a rig's 100 ms, 99 ms after") << qint64(99) << 100 << false;
    QTest::newRow("a rig's 100 ms, 100 ms after") << qint64(100) << 100 << true;
}

void TestFindMarks::picturesJustAfterArrival()
{
    QFETCH(qint64, afterMs);
    QFETCH(int, settleMs);
    QFETCH(bool, examined);
    // Any value would do, as only the span since arrival matters: with -50 the picture was asked
    // for at 123406.
    const qint64 arrival = 123456;
    if (settleMs == 0)
        QCOMPARE(CameraController::pictureCountsAfterArrival(arrival + afterMs, arrival), examined);
    else
        QCOMPARE(CameraController::pictureCountsAfterArrival(arrival + afterMs, arrival, settleMs), examined);
}

void TestFindMarks::steadySighting_data()
{
    QTest::addColumn<QPointF>("held");
    QTest::addColumn<QPointF>("seen");
    QTest::addColumn<bool>("steady");
    QTest::newRow("1.5 px across") << QPointF(320, 240) << QPointF(321.5, 240) << false;
    // Exactly 1 pixel still counts as steady.
    QTest::newRow("1 px down") << QPointF(320, 240) << QPointF(320, 241) << true;
    QTest::newRow("0.7 px slanting") << QPointF(320, 240) << QPointF(320.5, 240.5) << true;
    // Each direction by itself stays under 1 pixel, but the straight line is sqrt(0.64 + 0.3721),
    // about 1.006. The limit applies to the distance, not to X and Y one by one.
    QTest::newRow("just over 1 px") << QPointF(320, 240) << QPointF(320.8, 240.61) << false;
}

void TestFindMarks::steadySighting()
{
    QFETCH(QPointF, held);
    QFETCH(QPointF, seen);
    QFETCH(bool, steady);
    QCOMPARE(CameraController::isSteadySighting(held, seen), steady);
}

void TestFindMarks::searchOffsets_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("mmPerPixel");
    QTest::addColumn<double>("markMm");
    QTest::addColumn<int>("count");
    // Only the beginning of the list is given; the test checks the rest by its number and its
    // order.
    QTest::addColumn<QList<QPointF>>("first");
    // A step is 80 % of what the picture has to spare around the mark: 640 pixels are 32 mm, less
    // 5 mm is 27, and 0.8 x 27 = 21.6; 480 pixels are 24 mm, which gives 15.2. Two steps each way
    // make five by five places, 24 without the middle.
    QTest::newRow("640 x 480 at 0.05 mm/px, 5 mm mark")
        << QSize(640, 480) << 0.05 << 5.0 << 24
        << QList<QPointF>{{0, -15.2}, {0, 15.2}, {-21.6, 0}, {21.6, 0}, {-21.6, -15.2}, {21.6, -15.2}};
    // 100 pixels at 0.05 mm are 5 mm, just the size of the mark: nothing is left to step by, so
    // there are no places at all.
    QTest::newRow("a picture too small for the mark") << QSize(120, 100) << 0.05 << 5.0 << 0 << QList<QPointF>();
    // 1.3 mm to spare down: steps of 1.04 mm that way.
    QTest::newRow("just over 1 mm to step") << QSize(640, 126) << 0.05 << 5.0 << 24
                                            << QList<QPointF>{{0, -1.04}, {0, 1.04}, {0, -2.08}, {0, 2.08}};
}

// The order goes by distance and not by rows: in the last row two steps of 1.04 mm down come
// before a single one of 21.6 mm to the side.
void TestFindMarks::searchOffsets()
{
    QFETCH(QSize, picture);
    QFETCH(double, mmPerPixel);
    QFETCH(double, markMm);
    QFETCH(int, count);
    QFETCH(QList<QPointF>, first);
    const QList<QPointF> offsets = CameraController::markSearchOffsets(picture, mmPerPixel, markMm);
    // Checked before the entries are read, so the indexes used below exist. Opposite places are
    // equally far away, which is why the last check lets equal distances follow each other.
    QCOMPARE(offsets.size(), count);
    for (int i = 0; i < first.size(); ++i)
        QVERIFY2(distance(offsets.at(i), first.at(i)) < 1e-9, qPrintable(QString::number(i) + ": "
                                                                         + pointText(offsets.at(i))));
    // Shortest first.
    for (int i = 1; i < offsets.size(); ++i)
        QVERIFY(std::hypot(offsets.at(i).x(), offsets.at(i).y())
                >= std::hypot(offsets.at(i - 1).x(), offsets.at(i - 1).y()));
}

// The class with Q_OBJECT is declared in this source file, so its moc file has to be included
// after it.
INKVANE_TEST_MAIN(TestFindMarks)
#include "tst_findmarks.moc"
