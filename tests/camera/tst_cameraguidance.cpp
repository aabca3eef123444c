// The registration panel of the camera page as the controller leaves it for
// the marks of a small document and the captures set on them: the step the
// guidance names with its one button and what pressing it does, the fit's
// status, details, mismatch and capture labels, the Fit box's values, and
// the alignment record that Frame, Run and Send receive.

#include "common/CameraTestServer.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "job/RegistrationAlignment.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <memory>

namespace {

// How far the camera is set up: both files with a usable scale and offset,
// or one of the ways it is not.
enum Calibration { SetUp, NoFiles, ScaleOnly, OffsetOnly, ZeroOffset };

// The folder follows the running application's name. The tests write and remove the camera's files
// through this one function, so what init clears away is what writeCalibration writes.
QString dataFile(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

const QString kScaleFile = QStringLiteral("camera_scale_calibration.txt");
const QString kOffsetFile = QStringLiteral("camera_offset.txt");

// Writes the files that the given state calls for: both for SetUp and ZeroOffset, one for
// ScaleOnly and OffsetOnly, and none for NoFiles, which still returns true. False means that a
// file could not be written. It removes nothing, so it relies on init having cleared away the
// files of the test before.
bool writeCalibration(int calibration)
{
    const bool scale = calibration == SetUp || calibration == ScaleOnly || calibration == ZeroOffset;
    const bool offset = calibration == SetUp || calibration == OffsetOnly || calibration == ZeroOffset;
    if (scale && !TestSupport::writeFile(dataFile(kScaleFile), "mm_per_pixel_x=0.05\nmm_per_pixel_y=0.05\n"))
        return false;
    // ZeroOffset writes a file that is there and readable but holds 0,0. The panel is expected to
    // treat that as not set up, the same as a missing file.
    if (offset)
        return TestSupport::writeFile(dataFile(kOffsetFile),
                                      calibration == ZeroOffset ? QByteArray("0,0") : QByteArray("30.00,-12.50"));
    return true;
}

// The mark layer: Output off, so that Automatic finds it.
constexpr int kMarkLayer = 2;

// 5 mm squares at the corners of a 200 x 100 mm sheet, in the order the
// canvas letters them when all four are there: top-left, top-right,
// bottom-right, bottom-left. Three leave out the bottom-right one (lettered
// A, B, C then), two keep only the top ones.
const QList<QPointF> kCorners{{20, 20}, {220, 20}, {220, 120}, {20, 120}};

// The centres in the order of their letters, so index 0 is A. With three marks C is the
// bottom-left corner, (20, 120), and not the bottom-right one as with four. A count other than 2,
// 3 or 4 gives no marks.
QList<QPointF> markCentres(int count)
{
    switch (count) {
    case 4:
        return kCorners;
    case 3:
        return {kCorners.at(0), kCorners.at(1), kCorners.at(3)};
    case 2:
        return {kCorners.at(0), kCorners.at(1)};
    default:
        return {};
    }
}

// The scene owns the squares; the list returned merely points at them, in letter order, so that a
// test can move one. It must not be used once the scene is gone.
QList<HV_PathItem *> addMarks(HV_QGraphicsScene &scene, int count)
{
    QList<HV_PathItem *> items;
    for (const QPointF &centre : markCentres(count)) {
        // Half the side is taken off the centre: the mark at (20, 20) is the square from 17.5 to
        // 22.5 both ways.
        HV_PathItem *item = makeRectItem(QRectF(centre - QPointF(2.5, 2.5), QSizeF(5, 5)), kMarkLayer);
        scene.addItem(item);
        scene.assignItemToLayer(item, kMarkLayer);
        items << item;
    }
    // With no marks added the layer may not exist, and then there is nothing to switch off. The
    // change is made on a copy and handed back, so that the scene learns of it.
    if (const CutLayer *existing = scene.cutLayer(kMarkLayer)) {
        CutLayer layer = *existing;
        layer.output = false;
        scene.setCutLayer(kMarkLayer, layer);
    }
    return items;
}

// How the printed sheet lies on the bed, and one capture read beside its mark.
struct Sheet
{
    QTransform placement;
    QString offLetter;
    QPointF off;
};

// Turned by 8 degrees and shifted; printed at scaleX x scaleY.
QTransform lyingAt(double scaleX = 1.0, double scaleY = 1.0)
{
    // Qt applies the left factor first: scale along the design's own axes, then turn, then shift.
    // In another order a stretch would run askew to the sheet. Mark A at (20, 20) unscaled is
    // turned to (17.02, 22.59) and lands on the bed at (54.52, 44.84).
    return QTransform::fromScale(scaleX, scaleY) * QTransform().rotate(8.0) * QTransform::fromTranslate(37.5, 22.25);
}

Sheet lying(double scaleX = 1.0, double scaleY = 1.0)
{
    // The empty letter equals none of A to D, so no capture is moved aside.
    return Sheet{lyingAt(scaleX, scaleY), QString(), QPointF()};
}

// B read 2 mm beside its printed mark.
Sheet bOff()
{
    // The offset is 1.2 across and -1.6 down, and the root of 1.44 + 2.56 is 2, which is the 2.00
    // mm in the texts expected below.
    return Sheet{lyingAt(), QStringLiteral("B"), QPointF(1.2, -1.6)};
}

QString mm(double value)
{
    // Two decimals, as the labels and tooltips print positions, so expected texts can be put
    // together from computed points.
    return QString::number(value, 'f', 2);
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// A letter's place in this string is also its index in kCorners and in the page's label lists.
const QString kLetters = QStringLiteral("ABCD");

// The panel's sentences are compared in full, so a change of wording in the page has to be made
// here as well. Those with %1 or %2 are filled in with the counts of the row.
const QString kSetupText =
    QStringLiteral("The camera is not set up yet: its scale and its offset from the laser are measured once, in Setup.");
const QString kPutMarks = QStringLiteral(
    "Put 3 or 4 vector marks alone on a layer with Output off, or choose that layer as the Mark layer.");
const QString kJogToA = QStringLiteral(
    "Jog the camera over mark A (the top-left mark), then Find Marks. The head then goes to B, C and D by itself.");
const QString kFoundSome = QStringLiteral("%1 of %2 marks found. Find the rest: the head goes to each by itself.");
const QString kAligned = QStringLiteral("Aligned to %1 marks. Move the laser to A: the job starts there.");
const QString kBlocked =
    QStringLiteral("The marks are found but the job cannot be aligned: see the warning below.");
const QString kAlignedClosing = QStringLiteral(
    "Frame, Run and Send now align the job to these marks, starting from marker A. Registration marks are not cut.");
const QString kNotUsedClosing =
    QStringLiteral("Not used until the mark is captured again, or Use This Fit Anyway is pressed.");
// Names B and 2.00 mm outright, so it fits four marks captured as bOff gives them, with Fit on
// Resize evenly. Another sheet or fit needs a text of its own.
const QString kFindBAgainLabel = QStringLiteral(
    "Mark B is 2.00 mm from where the other marks put it: it may have been read while the head was still moving. "
    "Press Find B Again (above).");
const QString kUsingAnyway = QStringLiteral("Using this fit anyway: the marks disagree by up to 2.00 mm.");
// The 2.00 % belongs to a sheet made by lying(1.02, 1.02) and must change with it.
const QString kKeepSizeNote = QStringLiteral("The print is 2.00 % larger than the design, which Keep size cannot "
                                             "follow: choose Resize evenly or Auto.");
const QString kCleared = QStringLiteral("Cleared the captured marker positions");

} // namespace

// Needed before Sheet can be a column of test data, and it has to stand outside the unnamed
// namespace, because the macro specialises a template of Qt's.
Q_DECLARE_METATYPE(Sheet)

class TestCameraGuidance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void guidance_data();
    void guidance();
    void fitStatus_data();
    void fitStatus();
    void useThisFitAnyway();
    void markFoundTwiceInTheSamePlace();
    void fitModeIsClamped_data();
    void fitModeIsClamped();
    void sameFitModeKeepsTheFitInUse();
    void choosingTheMarkLayerEndsTheFitInUse();
    void newSheetClearsEveryCapture();
    void notAligned_data();
    void notAligned();
    void alignmentBlocked_data();
    void alignmentBlocked();
    void alignmentMapsTheDesign_data();
    void alignmentMapsTheDesign();
    void alignmentReadsTheDocumentAsItIsNow();

private:
    // Stands apart from init because the rows differ in calibration and marks. A test calls it
    // first; until then the page, the controller and the scene are null.
    void start(int calibration, int marks,
               CameraController::PositionRequester requester = CameraController::PositionRequester());
    // Captures the letters where the sheet puts their design marks (a letter
    // without one where its corner would be), then shows the document again
    // so that the panel follows.
    void capture(const QString &letters, const Sheet &sheet);
    QPointF targetOf(const QString &letter, const Sheet &sheet) const;
    QStringList statusLines() const { return page->capturedCountLabel()->text().split(QLatin1Char('\n')); }
    QString captureLabel(int index) const { return page->markCaptureLabels().at(index)->text(); }
    // The disagreement as the mismatch label gives it, two decimals.
    QString shownDisagreement() const;
    // Four marks with B 2 mm off, Resize evenly, and the fit used anyway.
    void startWithBOffUsedAnyway();
    // B is named again and the fit waits for the user's choice.
    void verifyFitAskedForAgain() const;

    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;
    std::unique_ptr<HV_QGraphicsScene> scene;
    // Not owned: the scene deletes these squares, and cleanup empties the list after that.
    QList<HV_PathItem *> markItems;
};

void TestCameraGuidance::init()
{
    // Removed beforehand too, so files left by a run that was broken off cannot make NoFiles look
    // set up.
    QFile::remove(dataFile(kScaleFile));
    QFile::remove(dataFile(kOffsetFile));
}

void TestCameraGuidance::cleanup()
{
    // The controller holds pointers to both the scene and the page, so it goes before either of
    // them.
    controller.reset();
    scene.reset();
    page.reset();
    markItems.clear();
    QFile::remove(dataFile(kScaleFile));
    QFile::remove(dataFile(kOffsetFile));
}

void TestCameraGuidance::start(int calibration, int marks, CameraController::PositionRequester requester)
{
    // The files are in place before the controller is built, so it cannot start from another
    // calibration than the row's.
    QVERIFY(writeCalibration(calibration));
    page = std::make_unique<CameraPage>();
    // No link: whatever the buttons start shows the reason in the status.
    controller = std::make_unique<CameraController>(page.get(), nullptr, nullptr, nullptr, std::move(requester));
    scene = std::make_unique<HV_QGraphicsScene>();
    markItems = addMarks(*scene, marks);
    // The scene is handed over with its marks already in it, so the controller letters them from
    // the finished document.
    controller->setScene(scene.get());
}

// Uses the centre the controller reads from the document, so letters follow the marks that are
// there: with three marks C is taken from (20, 120). The offset is added after the mapping, so it
// is in bed millimetres and is not turned with the sheet.
QPointF TestCameraGuidance::targetOf(const QString &letter, const Sheet &sheet) const
{
    const DesignMark *mark = controller->designMark(letter);
    // A letter without a mark falls back on its corner: D on a sheet of three marks gives (20,
    // 120), a plausible place for a capture left over from before.
    const QPointF centre = mark && mark->valid ? mark->centre : kCorners.at(kLetters.indexOf(letter));
    return sheet.placement.map(centre) + (letter == sheet.offLetter ? sheet.off : QPointF());
}

void TestCameraGuidance::capture(const QString &letters, const Sheet &sheet)
{
    // One point is given for each capture, so its head position and its laser target are the same
    // in these tests.
    for (const QChar letter : letters)
        QVERIFY(controller->setMarkCapture(QString(letter), targetOf(QString(letter), sheet)));
    controller->setScene(scene.get());
}

// Some disagreements depend on how the fit spreads the error, so the tests read the number from
// the label and expect the same one elsewhere. Without such a number in the label the result is an
// empty string.
QString TestCameraGuidance::shownDisagreement() const
{
    const QRegularExpression number(QStringLiteral("by up to (\\d+\\.\\d\\d) mm"));
    return number.match(page->mismatchWarning()->text()).captured(1);
}

void TestCameraGuidance::startWithBOffUsedAnyway()
{
    start(SetUp, 4);
    controller->setFitMode(2);
    capture(kLetters, bOff());
    // The button appears only while a mismatch waits for a decision, so this also shows that the 2
    // mm were noticed before they are accepted.
    QVERIFY(!page->useFitAnywayButton()->isHidden());
    QTest::mouseClick(page->useFitAnywayButton(), Qt::LeftButton);
    QVERIFY(controller->registrationAlignment().valid);
}

// Checks both places that must agree: the panel, with its warning and button, and the alignment
// record, whose error is what keeps the job from being aligned.
void TestCameraGuidance::verifyFitAskedForAgain() const
{
    QCOMPARE(page->mismatchWarning()->text(), kFindBAgainLabel);
    QVERIFY(!page->mismatchWarning()->isHidden());
    QVERIFY(!page->useFitAnywayButton()->isHidden());
    QCOMPARE(controller->registrationAlignment().error,
             QStringLiteral("Mark B doesn't match the others: it is 2.00 mm from where they put it.\n\nIn the Camera "
                            "window press Find B Again, or Use This Fit Anyway."));
}

void TestCameraGuidance::guidance_data()
{
    QTest::addColumn<int>("calibration");
    QTest::addColumn<int>("marks");
    QTest::addColumn<QString>("captured");
    // The Fit box's values: 0 is Auto, 1 Keep size, 2 Resize evenly and 3 Resize and stretch.
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("pressed"); // the status after a press; empty: the status stays

    using C = CameraController;
    // Setup comes first, whatever the marks are.
    QTest::newRow("no files, no marks") << int(NoFiles) << 0 << "" << 0 << lying() << kSetupText << "Open Setup"
                                        << int(C::OpenSetup) << "";
    QTest::newRow("no files, all captured") << int(NoFiles) << 4 << "ABCD" << 0 << lying() << kSetupText
                                            << "Open Setup" << int(C::OpenSetup) << "";
    QTest::newRow("scale only") << int(ScaleOnly) << 4 << "A" << 0 << lying() << kSetupText << "Open Setup"
                                << int(C::OpenSetup) << "";
    QTest::newRow("offset only") << int(OffsetOnly) << 3 << "" << 0 << lying() << kSetupText << "Open Setup"
                                 << int(C::OpenSetup) << "";
    QTest::newRow("offset 0, 0") << int(ZeroOffset) << 3 << "ABC" << 0 << lying() << kSetupText << "Open Setup"
                                 << int(C::OpenSetup) << "";
    // Fewer than three marks can never be aligned: the button stays off.
    QTest::newRow("no marks") << int(SetUp) << 0 << "" << 0 << lying() << kPutMarks << "Find Marks"
                              << int(C::NoStep) << "";
    // With two marks the text is the same as with none, and capturing both in the next row does
    // not change it: no fit can be solved from two.
    QTest::newRow("two marks") << int(SetUp) << 2 << "" << 0 << lying() << kPutMarks << "Find Marks"
                               << int(C::NoStep) << "";
    QTest::newRow("two marks, both captured") << int(SetUp) << 2 << "AB" << 0 << lying() << kPutMarks
                                              << "Find Marks" << int(C::NoStep) << "";
    // Without a link the press ends in the check that needs one.
    QTest::newRow("nothing captured") << int(SetUp) << 4 << "" << 0 << lying() << kJogToA << "Find Marks"
                                      << int(C::FindFromA) << "Connect to the machine first";
    // Three captures would be enough for a fit, but an aligned job starts from A, so A is asked
    // for before anything else.
    QTest::newRow("all but A") << int(SetUp) << 4 << "BCD" << 0 << lying() << kJogToA << "Find Marks"
                               << int(C::FindFromA) << "Connect to the machine first";
    QTest::newRow("three marks, A captured") << int(SetUp) << 3 << "A" << 0 << lying() << kFoundSome.arg(1).arg(3)
                                             << "Find B-D" << int(C::FindRest) << "Machine connection unavailable";
    // "B-D" only when B is the first mark missing.
    QTest::newRow("four marks, A and C") << int(SetUp) << 4 << "AC" << 0 << lying() << kFoundSome.arg(2).arg(4)
                                         << "Find B-D" << int(C::FindRest) << "Machine connection unavailable";
    // C is the first mark missing here, so the button no longer speaks of B.
    QTest::newRow("four marks, A and B") << int(SetUp) << 4 << "AB" << 0 << lying() << kFoundSome.arg(2).arg(4)
                                         << "Find the rest" << int(C::FindRest) << "Machine connection unavailable";
    QTest::newRow("three of three") << int(SetUp) << 3 << "ABC" << 0 << lying() << kAligned.arg(3)
                                    << "Move Laser to A" << int(C::MoveLaserToA)
                                    << "Move to marker A not sent: connect to the machine first";
    QTest::newRow("four of four") << int(SetUp) << 4 << "ABCD" << 0 << lying() << kAligned.arg(4)
                                  << "Move Laser to A" << int(C::MoveLaserToA)
                                  << "Move to marker A not sent: connect to the machine first";
    // D has a mark and is not captured, yet three agreeing marks are enough, so the guidance goes
    // on to the laser and does not ask for D.
    QTest::newRow("three of four") << int(SetUp) << 4 << "ABC" << 0 << lying() << kAligned.arg(3)
                                   << "Move Laser to A" << int(C::MoveLaserToA)
                                   << "Move to marker A not sent: connect to the machine first";
    // D's capture outlived its mark: it is not counted.
    QTest::newRow("a capture without its mark") << int(SetUp) << 3 << "ABCD" << 0 << lying() << kAligned.arg(3)
                                                << "Move Laser to A" << int(C::MoveLaserToA)
                                                << "Move to marker A not sent: connect to the machine first";
    // Without B, the marks A, C and D agree exactly and put B 2.00 mm from its capture, so the
    // guidance can name the mark and offer to find that one again.
    QTest::newRow("B off, Resize evenly")
        << int(SetUp) << 4 << "ABCD" << 2 << bOff()
        << "Mark B does not match the others. Find it again: the head goes back to it by itself." << "Find B Again"
        << int(C::FindAgain) << "Connect to the machine first";
    // Three marks tell that they disagree, not which one is off.
    QTest::newRow("three marks disagree") << int(SetUp) << 3 << "ABC" << 0 << bOff() << kBlocked << "New Sheet"
                                          << int(C::NewSheet) << kCleared;
    // D is still to be found and a fourth mark can show which one is off, so the way out is to
    // find it and not to start a new sheet.
    QTest::newRow("three of four disagree") << int(SetUp) << 4 << "ABC" << 0 << bOff() << kBlocked
                                            << "Find the rest" << int(C::FindRest)
                                            << "Machine connection unavailable";
    // The keep-size note explains the disagreement, so no mark is to be found again.
    QTest::newRow("printed larger, Keep size") << int(SetUp) << 4 << "ABCD" << 1 << lying(1.02, 1.02) << kBlocked
                                               << "New Sheet" << int(C::NewSheet) << kCleared;
}

void TestCameraGuidance::guidance()
{
    QFETCH(int, calibration);
    QFETCH(int, marks);
    QFETCH(QString, captured);
    QFETCH(int, fitMode);
    QFETCH(Sheet, sheet);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(int, step);
    QFETCH(QString, pressed);

    start(calibration, marks);
    // The fit is chosen before the captures are set, so the panel is brought up to date for the
    // last time by capture, with both in place.
    controller->setFitMode(fitMode);
    capture(captured, sheet);

    QPushButton *next = page->nextStepButton();
    QCOMPARE(page->nextStepText()->text(), text);
    QCOMPARE(next->text(), button);
    QCOMPARE(controller->nextStepAction(), step);
    // For NoStep the button is disabled, so the click further down does nothing and the status has
    // to stay as it was.
    QCOMPARE(next->isEnabled(), step != CameraController::NoStep);
    // The name changes to cameraSecondaryBtn while the same button offers Stop, as
    // markFoundTwiceInTheSamePlace shows.
    QCOMPARE(next->objectName(), QStringLiteral("cameraPrimaryBtn"));
    QCOMPARE(controller->findMarksState(), int(CameraController::Idle));
    // A capture counts here only while its letter has a mark.
    int capturedMarks = 0;
    for (const QChar letter : captured)
        capturedMarks += controller->designMark(QString(letter))->valid ? 1 : 0;
    // New Sheet has a button of its own as soon as a mark is captured, except when the main button
    // already offers the same step.
    QCOMPARE(page->newSheetButton()->isHidden(), step == CameraController::NewSheet || capturedMarks == 0);
    // The label with the count and the fit appears from two counted captures on; a single one
    // leaves it hidden.
    QCOMPARE(page->capturedCountLabel()->isHidden(), capturedMarks < 2);

    // The page shows the first mark still to be found.
    QString working;
    // Works out the expected letter independently of the controller: the first one that has a mark
    // and no capture. For A and C captured of four it is B; when every mark is captured it stays
    // empty and the hint is hidden.
    for (const QChar letter : kLetters) {
        if (controller->designMark(QString(letter))->valid && !captured.contains(letter)) {
            working = letter;
            break;
        }
    }
    QCOMPARE(page->markerHintText()->isHidden(), working.isEmpty());
    if (!working.isEmpty())
        QCOMPARE(page->markerHintText()->text(), QStringLiteral("Looking for marker %1").arg(working));

    // Kept from before the press, for the rows in which pressing must leave the status alone.
    const QString before = page->statusLabel()->text();
    QCOMPARE(page->mode(), 0);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(), pressed.isEmpty() ? before : pressed);
    // Open Setup is the one step that switches the page to mode 1; the others leave it in print
    // and cut.
    QCOMPARE(page->mode(), step == CameraController::OpenSetup ? 1 : 0);
    // Only New Sheet drops captures. A search refused for want of a machine must keep them, or the
    // user would lose marks already found by pressing a button that could not work.
    QCOMPARE(controller->hasCapturedMarks(), step != CameraController::NewSheet && !captured.isEmpty());
}

void TestCameraGuidance::fitStatus_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<QString>("counted"); // the status's first line
    QTest::addColumn<QString>("model");   // the summary's start; empty: the fit fails
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("mismatch"); // a pattern; empty: the label is hidden
    QTest::addColumn<QStringList>("labels"); // patterns, A to D

    // Agreeing marks must show a residual below one millimetre: the digit before the point is
    // fixed at 0. The looser pattern after it serves sheets that disagree, where the fit spreads
    // the error over the marks and the values are not laid down here.
    const QString fits = QStringLiteral("%1: captured - fits within 0\\.\\d\\d mm");
    const QString fitsSomehow = QStringLiteral("%1: captured - fits within \\d+\\.\\d\\d mm");
    const QString notCaptured = QStringLiteral("%1: not captured");

    // Nothing is solved from two captures, so their labels say that they are captured and give no
    // residual.
    QTest::newRow("two captures") << 4 << "AB" << 0 << lying()
                                  << "Captured markers: 2. Capture at least 3 matched markers to solve alignment."
                                  << "" << "" << ""
                                  << QStringList{"A: captured", "B: captured", notCaptured.arg("C"),
                                                 notCaptured.arg("D")};
    QTest::newRow("agree") << 4 << "ABCD" << 0 << lying() << "Captured markers: 4 (A, B, C, D)."
                           << "Resize evenly (Auto) with 4 marks" << kAlignedClosing << ""
                           << QStringList{fits.arg("A"), fits.arg("B"), fits.arg("C"), fits.arg("D")};
    // The fit succeeds from B, C and D, but the closing line asks for A, because the job has no
    // starting point without it.
    QTest::newRow("agree, A not captured")
        << 4 << "BCD" << 0 << lying() << "Captured markers: 3 (B, C, D)." << "Resize evenly (Auto) with 3 marks"
        << "Capture marker A: an aligned job starts from it." << ""
        << QStringList{notCaptured.arg("A"), fits.arg("B"), fits.arg("C"), fits.arg("D")};
    // B's distance is known exactly, as it is measured against the other marks. Their own
    // residuals are matched loosely.
    QTest::newRow("B off, Resize evenly")
        << 4 << "ABCD" << 2 << bOff() << "Captured markers: 4 (A, B, C, D)." << "Resize evenly with 4 marks"
        << kNotUsedClosing << QRegularExpression::escape(kFindBAgainLabel)
        << QStringList{fitsSomehow.arg("A"), "B: captured - does not match the others \\(2\\.00 mm\\)",
                       fitsSomehow.arg("C"), fitsSomehow.arg("D")};
    // Resizing evenly, turning and shifting can bring any two marks exactly into place. Leaving
    // out any one of three therefore gives a perfect fit of the other two, and nothing tells which
    // capture was wrong.
    QTest::newRow("three marks disagree")
        << 3 << "ABC" << 0 << bOff() << "Captured markers: 3 (A, B, C)." << "Resize evenly (Auto) with 3 marks"
        << kNotUsedClosing
        << "The 3 marks don't agree: by up to \\d+\\.\\d\\d mm\\. One was captured wrong, but with this fit 3 marks "
           "cannot show which: capture them again, or use this fit anyway\\. A fourth mark would show which one\\."
        << QStringList{fitsSomehow.arg("A"), fitsSomehow.arg("B"), fitsSomehow.arg("C"), notCaptured.arg("D")};
    // The corners lie 111.80 mm from the sheet's middle, so at 2 % larger each is printed about
    // 2.24 mm too far out. Keep size cannot follow that, and the warning blames the size and not a
    // mark.
    QTest::newRow("printed larger, Keep size")
        << 4 << "ABCD" << 1 << lying(1.02, 1.02) << "Captured markers: 4 (A, B, C, D)." << "Keep size with 4 marks"
        << kNotUsedClosing
        << "The marks disagree by up to \\d+\\.\\d\\d mm\\. " + QRegularExpression::escape(kKeepSizeNote)
        << QStringList{fitsSomehow.arg("A"), fitsSomehow.arg("B"), fitsSomehow.arg("C"), fitsSomehow.arg("D")};
    // Every capture is counted; only those with a mark are fitted.
    QTest::newRow("a capture without its mark")
        << 3 << "ABCD" << 0 << lying() << "Captured markers: 4 (A, B, C, D)." << "Resize evenly (Auto) with 3 marks"
        << kAlignedClosing << "" << QStringList{fits.arg("A"), fits.arg("B"), fits.arg("C"), "D: captured"};
}

void TestCameraGuidance::fitStatus()
{
    QFETCH(int, marks);
    QFETCH(QString, captured);
    QFETCH(int, fitMode);
    QFETCH(Sheet, sheet);
    QFETCH(QString, counted);
    QFETCH(QString, model);
    QFETCH(QString, closing);
    QFETCH(QString, mismatch);
    QFETCH(QStringList, labels);

    start(SetUp, marks);
    controller->setFitMode(fitMode);
    capture(captured, sheet);

    const QStringList lines = statusLines();
    const QString details = page->diagnosticsLabel()->text();
    // A failed fit leaves the status with its count alone, and the details list the captured
    // letters. That list may be built from the row's string because each of those letters has a
    // mark in this row.
    if (model.isEmpty()) {
        QCOMPARE(lines, QStringList{counted});
        QCOMPARE(details, QStringLiteral("Need at least 3 matched markers, found %1\nNeed 3 or 4 marks on the mark "
                                         "layer that are captured. Matched: %2")
                              .arg(captured.size())
                              .arg(QStringList(captured.split(QString(), Qt::SkipEmptyParts)).join(", ")));
    } else {
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), counted);
        // Only the start is compared; the RMS figure after it depends on rounding in the fit.
        QVERIFY2(lines.at(1).startsWith(model + QStringLiteral(": RMS ")), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), closing);
        // The details give each fitted mark with the document's centre and
        // the capture's head and target, which are one point here.
        QVERIFY2(details.startsWith(QStringLiteral("Fit: ")), qPrintable(details));
        for (const QChar letter : captured) {
            const DesignMark *mark = controller->designMark(QString(letter));
            if (!mark->valid)
                continue;
            const QPointF target = targetOf(QString(letter), sheet);
            // For A on the plain sheet the line begins "A  D(20.00,20.00)  H(54.52,44.84)
            // T(54.52,44.84)  M(". What follows the last bracket is left unchecked. The
            // four-string arg fills its places in one pass, so %4 and %5 may appear twice.
            const QString line = QStringLiteral("\n%1  D(%2,%3)  H(%4,%5)  T(%4,%5)  M(")
                                     .arg(letter)
                                     .arg(mm(mark->centre.x()), mm(mark->centre.y()), mm(target.x()),
                                          mm(target.y()));
            QVERIFY2(details.contains(line), qPrintable(details + QStringLiteral("\nlacks") + line));
        }
    }

    if (mismatch.isEmpty()) {
        QVERIFY(page->mismatchWarning()->isHidden());
    } else {
        // anchoredPattern makes the expression cover the whole text, so a sentence too many in the
        // warning fails the row.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(mismatch));
        QVERIFY2(pattern.match(page->mismatchWarning()->text()).hasMatch(),
                 qPrintable(page->mismatchWarning()->text()));
        QVERIFY(!page->mismatchWarning()->isHidden());
    }
    // The warning and the button that overrides it come and go together; the one exception, a fit
    // already accepted, is tested in useThisFitAnyway.
    QCOMPARE(page->useFitAnywayButton()->isHidden(), mismatch.isEmpty());

    for (int i = 0; i < 4; ++i) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(labels.at(i)));
        QVERIFY2(pattern.match(captureLabel(i)).hasMatch(), qPrintable(captureLabel(i)));
        const QString letter(kLetters.at(i));
        const QString tip = page->markCaptureLabels().at(i)->toolTip();
        // A mark without a capture has no position to show, so its tooltip must be empty and not
        // hold zeros or an old place.
        if (!captured.contains(letter)) {
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
            continue;
        }
        const QPointF target = targetOf(letter, sheet);
        QCOMPARE(tip, QStringLiteral("Head (%1, %2), laser target (%1, %2)").arg(mm(target.x()), mm(target.y())));
    }
}

// Follows one mismatch through its whole course: refused, accepted by the button, used for the
// alignment, and refused again once B is captured anew.
void TestCameraGuidance::useThisFitAnyway()
{
    start(SetUp, 4);
    controller->setFitMode(2);
    capture(kLetters, bOff());
    QCOMPARE(page->mismatchWarning()->text(), kFindBAgainLabel);
    QCOMPARE(controller->registrationAlignment().error,
             QStringLiteral("Mark B doesn't match the others: it is 2.00 mm from where they put it.\n\nIn the Camera "
                            "window press Find B Again, or Use This Fit Anyway."));

    QTest::mouseClick(page->useFitAnywayButton(), Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("The fit is used although a mark does not match the others"));
    QCOMPARE(page->mismatchWarning()->text(), kUsingAnyway);
    QVERIFY(!page->mismatchWarning()->isHidden());
    QVERIFY(page->useFitAnywayButton()->isHidden());
    // value gives an empty string when the line is missing, so a shorter status fails the
    // comparison instead of stopping the run on a bad index.
    QCOMPARE(statusLines().value(2), kAlignedClosing);
    // B still reads as the mark that does not match.
    QCOMPARE(captureLabel(1), QStringLiteral("B: captured - does not match the others (2.00 mm)"));

    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(alignment.valid);
    QVERIFY2(alignment.error.isEmpty(), qPrintable(alignment.error));
    // The job starts at A's capture as it was read; the accepted fit does not shift it to where
    // the four marks together would put A.
    QCOMPARE(alignment.markerA, targetOf("A", bOff()));
    QCOMPARE(alignment.fitReport, statusLines().value(1));
    QCOMPARE(page->nextStepText()->text(), kAligned.arg(4));
    QCOMPARE(page->nextStepButton()->text(), QStringLiteral("Move Laser to A"));

    // Capturing B again, even where it was, asks for the choice again.
    controller->setMarkCapture("B", targetOf("B", bOff()));
    // The same document is shown again so that the panel takes in the new capture before it is
    // checked.
    controller->setScene(scene.get());
    verifyFitAskedForAgain();
    QCOMPARE(page->nextStepButton()->text(), QStringLiteral("Find B Again"));
}

void TestCameraGuidance::markFoundTwiceInTheSamePlace()
{
    // A machine that cannot tell where the head is and a live camera: Find
    // Marks starts, and waits for the position until it is stopped.
    start(SetUp, 4, [] { return QStringLiteral("Connect a machine to read the head position."); });
    // The server is a local of this test, so the camera has to be stopped at the end, before the
    // server goes out of scope.
    CameraTestServer camera;
    QVERIFY(camera.start());
    QImage grey(64, 48, QImage::Format_RGB32);
    grey.fill(Qt::lightGray);
    camera.setAnswer(CameraTestServer::picture(grey));
    page->streamUrlEdit()->setText(camera.url());
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    controller->setFitMode(2);
    capture(kLetters, bOff());
    QCOMPARE(page->nextStepButton()->text(), QStringLiteral("Find B Again"));

    // With a live picture and a way to ask for the position, the press really starts the search,
    // where in guidance() it ended at the missing machine.
    QTest::mouseClick(page->nextStepButton(), Qt::LeftButton);
    QCOMPARE(controller->findMarksState(), int(CameraController::AwaitingPosition));
    // B's old capture is dropped as the search begins, so the position under doubt cannot be used
    // while the head is on its way.
    QVERIFY(!controller->markCapture("B")->captured);
    QCOMPARE(captureLabel(1), QStringLiteral("B: not captured"));
    QCOMPARE(page->nextStepText()->text(), QStringLiteral("Finding mark B. Keep clear of the machine."));
    // The Next button itself becomes Stop during a search: enabled, but under the name of a
    // secondary button.
    QPushButton *stop = page->nextStepButton();
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QVERIFY(stop->isEnabled());
    QCOMPARE(stop->objectName(), QStringLiteral("cameraSecondaryBtn"));
    QCOMPARE(controller->nextStepAction(), int(CameraController::Stop));

    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(controller->findMarksState(), int(CameraController::Idle));
    QCOMPARE(page->statusLabel()->text(),
             QStringLiteral("Find Marks stopped: stopped. A move already sent still finishes"));
    QCOMPARE(page->nextStepButton()->objectName(), QStringLiteral("cameraPrimaryBtn"));

    // B is read in the same wrong place again.
    controller->setMarkCapture("B", targetOf("B", bOff()));
    // B was searched again and came back with the same position, so repeating the search would not
    // help. The warning now points to the sheet itself and to accepting the fit, while Find B
    // Again remains on offer.
    controller->setScene(scene.get());
    QCOMPARE(page->mismatchWarning()->text(),
             QStringLiteral("Mark B is 2.00 mm from where the other marks put it, and was found there twice. Check "
                            "that mark on the sheet (smudged, or printed off?). If it looks right, Use This Fit "
                            "Anyway."));
    QVERIFY(!page->useFitAnywayButton()->isHidden());
    QCOMPARE(page->nextStepText()->text(),
             QStringLiteral("Mark B was found twice in the same place, away from where the other marks put it. Look "
                            "at it on the sheet: if it is fine, press Use This Fit Anyway below."));
    QCOMPARE(page->nextStepButton()->text(), QStringLiteral("Find B Again"));
    QCOMPARE(controller->nextStepAction(), int(CameraController::FindAgain));

    // A new sheet starts with no mark searched again.
    QTest::mouseClick(page->newSheetButton(), Qt::LeftButton);
    // The same captures as before, B again 2 mm off. The text must be the one for a first finding,
    // since New Sheet also forgets which mark was searched again.
    capture(kLetters, bOff());
    QCOMPARE(page->mismatchWarning()->text(), kFindBAgainLabel);
    QCOMPARE(page->nextStepText()->text(),
             QStringLiteral("Mark B does not match the others. Find it again: the head goes back to it by itself."));
    // Ends the stream while the server still exists; the page itself lives on until cleanup.
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
}

void TestCameraGuidance::fitModeIsClamped_data()
{
    // Each row starts from another fit than the one it should end in, so a call without effect
    // cannot pass. Values above 3 end as 3 and those below 0 as 0: 7 gives Resize and stretch, -2
    // gives Auto.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("model");
    QTest::newRow("7") << 0 << 7 << "Resize and stretch with 4 marks";
    QTest::newRow("4") << 1 << 4 << "Resize and stretch with 4 marks";
    QTest::newRow("-2") << 3 << -2 << "Resize evenly (Auto) with 4 marks";
    QTest::newRow("1") << 0 << 1 << "Keep size with 4 marks";
    QTest::newRow("2") << 3 << 2 << "Resize evenly with 4 marks";
}

void TestCameraGuidance::fitModeIsClamped()
{
    QFETCH(int, from);
    QFETCH(int, mode);
    QFETCH(QString, model);
    start(SetUp, 4);
    // Captured before the fit is chosen, unlike in most tests here, so the status has to follow
    // setFitMode without the document being shown again.
    capture(kLetters, lying());
    controller->setFitMode(from);
    controller->setFitMode(mode);
    // The status follows the Fit box at once.
    QVERIFY2(statusLines().value(1).startsWith(model + QStringLiteral(": RMS ")), qPrintable(statusLines().value(1)));
    QVERIFY(controller->registrationAlignment().fitReport.startsWith(model + QStringLiteral(": RMS ")));
}

void TestCameraGuidance::sameFitModeKeepsTheFitInUse()
{
    start(SetUp, 4);
    // Resize and stretch can bring any three marks exactly into place, so leaving out any one of
    // the four looks equally good. The warning can therefore say that they disagree but cannot
    // name B.
    controller->setFitMode(3);
    capture(kLetters, bOff());
    QVERIFY2(page->mismatchWarning()->text().startsWith(QStringLiteral("The 4 marks don't agree: by up to ")),
             qPrintable(page->mismatchWarning()->text()));
    QVERIFY(page->mismatchWarning()->text().endsWith(
        QStringLiteral("With Fit set to Resize evenly, four marks show which one.")));
    // The number is taken from the warning before the fit is accepted; afterwards the text must go
    // on giving the same one.
    const QString usingAnyway =
        QStringLiteral("Using this fit anyway: the marks disagree by up to %1 mm.").arg(shownDisagreement());
    controller->acceptMismatchedFit();
    QCOMPARE(page->mismatchWarning()->text(), usingAnyway);

    // 7 is the stretch already chosen.
    for (const int same : {3, 7}) {
        controller->setFitMode(same);
        QCOMPARE(page->mismatchWarning()->text(), usingAnyway);
        QVERIFY(page->useFitAnywayButton()->isHidden());
        QVERIFY(controller->registrationAlignment().valid);
    }

    // Another fit is another result, so the consent given to the stretch does not carry over.
    // Under Resize evenly B can be named again.
    controller->setFitMode(2);
    verifyFitAskedForAgain();
}

void TestCameraGuidance::choosingTheMarkLayerEndsTheFitInUse()
{
    startWithBOffUsedAnyway();

    // The layer Automatic found, now chosen by name: the same marks, but
    // the user picked again, so the fit is no longer taken as it is.
    QComboBox *box = page->markLayerCombo();
    const int entry = box->findData(kMarkLayer);
    // findData gives -1 for a layer that is not in the box, and 0 would be its first entry; the
    // mark layer must be listed after that.
    QVERIFY(entry > 0);
    box->setCurrentIndex(entry);
    // Setting the index from code does not send activated, which Qt keeps for a choice made by the
    // user, so it is sent by hand.
    emit box->activated(entry);
    // The marks were read again from the chosen layer and all four are still there, so what ended
    // the accepted fit is the choice and not a lost mark.
    QVERIFY(controller->designMark("D")->valid);
    verifyFitAskedForAgain();
}

void TestCameraGuidance::newSheetClearsEveryCapture()
{
    // Begins with captures and an accepted mismatch, so New Sheet has both to clear.
    startWithBOffUsedAnyway();
    QVERIFY(!page->newSheetButton()->isHidden());

    QTest::mouseClick(page->newSheetButton(), Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(), kCleared);
    QVERIFY(!controller->hasCapturedMarks());
    for (const QChar letter : kLetters)
        QVERIFY(!controller->markCapture(QString(letter))->captured);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(captureLabel(i), QStringLiteral("%1: not captured").arg(kLetters.at(i)));
    QVERIFY(page->mismatchWarning()->isHidden());
    QVERIFY(page->useFitAnywayButton()->isHidden());
    QVERIFY(page->capturedCountLabel()->isHidden());
    QVERIFY(page->newSheetButton()->isHidden());
    QCOMPARE(page->nextStepText()->text(), kJogToA);
    QCOMPARE(controller->nextStepAction(), int(CameraController::FindFromA));

    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(!alignment.valid);
    // Not valid and without an error means that there is nothing to align to. An error, as in
    // alignmentBlocked, means that marks were captured but cannot be used.
    QVERIFY(alignment.error.isEmpty());
}

void TestCameraGuidance::notAligned_data()
{
    // The numbers choose the set-up in notAligned. Each lacks one of the things an alignment
    // needs: captures, marks, marks with Output off, or a document.
    QTest::addColumn<int>("fixture");
    QTest::newRow("marks, nothing captured") << 0;
    QTest::newRow("captures, no marks") << 1;
    QTest::newRow("captures, marks on a layer set to output") << 2;
    QTest::newRow("captures, no document") << 3;
}

void TestCameraGuidance::notAligned()
{
    QFETCH(int, fixture);
    start(SetUp, fixture == 0 ? 4 : 0);
    if (fixture == 2) {
        // Squares alone on a layer that is cut are no marks.
        addMarks(*scene, 4);
        CutLayer layer = *scene->cutLayer(kMarkLayer);
        // addMarks has switched Output off, so it is switched on again here. The layer then
        // differs from a real mark layer in this one setting.
        layer.output = true;
        scene->setCutLayer(kMarkLayer, layer);
    }
    if (fixture == 3)
        controller->setScene(nullptr);
    if (fixture != 0) {
        // Three well-placed captures would be enough for a fit, so a missing alignment must come
        // from the document's side. They are set directly, without capture, which would show the
        // scene again and undo the row without a document.
        for (int i = 0; i < 3; ++i)
            controller->setMarkCapture(QString(kLetters.at(i)), lyingAt().map(kCorners.at(i)));
    }
    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(!alignment.valid);
    QVERIFY2(alignment.error.isEmpty(), qPrintable(alignment.error));
    // A record that is not valid must also be neutral: no mapping, no start point and no head on
    // A, so nothing left from an earlier fit can reach the job.
    QVERIFY(alignment.documentToMachine.isIdentity());
    QCOMPARE(alignment.markerA, QPointF());
    QVERIFY(!alignment.headOnMarkerA);
}

void TestCameraGuidance::alignmentBlocked_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<QString>("error"); // %1: the disagreement the mismatch label shows

    // B, C and D solve the fit, yet the job is held back: its coordinates are counted from A, and
    // A's place has not been read.
    QTest::newRow("A not captured")
        << 4 << "BCD" << 0 << lying()
        << "Capture marker A before running. An aligned job starts from marker A, so A is its origin.";
    QTest::newRow("two captures")
        << 4 << "AB" << 0 << lying()
        << "Need at least 3 matched markers, found 2.\n\nThis document has registration marks, so the job is aligned "
           "to the printed sheet once three or four of them are found on it: press Find Marks in the Camera window. "
           "To start again on a new sheet, press New Sheet there.";
    QTest::newRow("B off, Resize evenly")
        << 4 << "ABCD" << 2 << bOff()
        << "Mark B doesn't match the others: it is 2.00 mm from where they put it.\n\nIn the Camera window press "
           "Find B Again, or Use This Fit Anyway.";
    // Here the panel offers New Sheet while the message speaks of finding the marks again, as no
    // single mark can be named.
    QTest::newRow("three marks disagree")
        << 3 << "ABC" << 0 << bOff()
        << "The registration marks don't agree: by up to %1 mm.\n\nIn the Camera window press Find Marks Again, or "
           "Use This Fit Anyway.";
    QTest::newRow("printed larger, Keep size")
        << 4 << "ABCD" << 1 << lying(1.02, 1.02)
        << "The registration marks disagree by up to %1 mm. " + kKeepSizeNote
               + "\n\nChange Fit in the Camera window (Show advanced settings), or press Use This Fit Anyway there.";
}

void TestCameraGuidance::alignmentBlocked()
{
    QFETCH(int, marks);
    QFETCH(QString, captured);
    QFETCH(int, fitMode);
    QFETCH(Sheet, sheet);
    QFETCH(QString, error);
    start(SetUp, marks);
    controller->setFitMode(fitMode);
    capture(captured, sheet);
    // Only some rows have a number to fill in. It comes from the warning on the panel, so the
    // label and the message that stops the job must give the same figure.
    if (error.contains(QLatin1String("%1"))) {
        QVERIFY2(!shownDisagreement().isEmpty(), qPrintable(page->mismatchWarning()->text()));
        error = error.arg(shownDisagreement());
    }
    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(!alignment.valid);
    QCOMPARE(alignment.error, error);
}

void TestCameraGuidance::alignmentMapsTheDesign_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<Sheet>("sheet");
    QTest::newRow("four marks, Auto") << 4 << "ABCD" << 0 << lying();
    QTest::newRow("three marks, Auto") << 3 << "ABC" << 0 << lying();
    // B has a mark but no capture, so the check that it lands in the right place rests entirely on
    // the fit of the other three.
    QTest::newRow("three of four") << 4 << "ACD" << 0 << lying();
    QTest::newRow("printed 1 % larger, Auto") << 4 << "ABCD" << 0 << lying(1.01, 1.01);
    QTest::newRow("Keep size") << 4 << "ABCD" << 1 << lying();
    // Larger in one direction only, which an even resize cannot follow; it takes separate scales
    // for the two axes.
    QTest::newRow("printed 1 % wider, Resize and stretch") << 4 << "ABCD" << 3 << lying(1.01, 1.0);
}

void TestCameraGuidance::alignmentMapsTheDesign()
{
    QFETCH(int, marks);
    QFETCH(QString, captured);
    QFETCH(int, fitMode);
    QFETCH(Sheet, sheet);
    start(SetUp, marks);
    controller->setFitMode(fitMode);
    capture(captured, sheet);

    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(alignment.valid);
    QVERIFY2(alignment.error.isEmpty(), qPrintable(alignment.error));
    QVERIFY(!alignment.headOnMarkerA);
    // The start point is A's laser target as captured, not a point worked out from the fit.
    QCOMPARE(alignment.markerA, controller->markCapture("A")->laserTarget);
    QCOMPARE(alignment.fitReport, statusLines().value(1));
    // Every mark, captured or not, and the middle of the sheet land where
    // the sheet puts them.
    QList<QPointF> points = markCentres(marks);
    // A point that is no mark, so the mapping is also tested where the fit had nothing to hold on
    // to.
    points << QPointF(120, 70);
    for (const QPointF &p : qAsConst(points)) {
        // documentToMachine counts from marker A: it takes A to (0, 0), and the bed position is
        // A's target plus the result. On the plain sheet B is mapped to (198.05, 27.83), and with
        // A at (54.52, 44.84) it lands at (252.58, 72.67).
        const QPointF onBed = alignment.markerA + alignment.documentToMachine.map(p);
        const QPointF expected = sheet.placement.map(p);
        QVERIFY2(distance(onBed, expected) < 0.01,
                 qPrintable(pointText(p) + " lands at " + pointText(onBed) + ", not " + pointText(expected)));
    }
}

void TestCameraGuidance::alignmentReadsTheDocumentAsItIsNow()
{
    start(SetUp, 4);
    controller->setFitMode(2);
    capture(kLetters, lying());
    // Valid before the move, so the refusal that follows can come from the moved square alone.
    QVERIFY(controller->registrationAlignment().valid);
    // B's square moves 3 mm down; the scene tells nobody before the event
    // loop runs, but Frame, Run and Send must align to the document as it is.
    markItems.at(1)->moveBy(0.0, 3.0);
    // No event is processed between the move and this call, so the marks have to be read from the
    // scene inside it. A result kept from the call above would still be valid here.
    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(!alignment.valid);
    // The capture stays where it was while the design's mark moved 3 mm. At the design's own size
    // the other marks now put B 3.00 mm from its capture.
    QCOMPARE(alignment.error, QStringLiteral("Mark B doesn't match the others: it is 3.00 mm from where they put "
                                             "it.\n\nIn the Camera window press Find B Again, or Use This Fit "
                                             "Anyway."));
    // The panel follows the marks read for it.
    QCOMPARE(page->markFoundLabels().at(1)->text(), QStringLiteral("B: 5.0 mm mark, layer 02  (220.00, 23.00)"));
    // registrationAlignment also refreshed the panel, so the labels show the moved mark and not
    // the agreement from before.
    QCOMPARE(captureLabel(1), QStringLiteral("B: captured - does not match the others (3.00 mm)"));
}

INKVANE_TEST_MAIN(TestCameraGuidance)
#include "tst_cameraguidance.moc"
