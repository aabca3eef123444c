// The camera's calibration files in the test's application data folder: what
// the controller takes from them at start, the orientation chosen on the
// page and the typed offset written back, and a file that cannot be written
// reported as such while the values stay in use; files shipped beside a
// program folder of the test's own serve until the first save.

#include "common/TestMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// Writing, reading and removing all go through this one path, so they cannot drift apart. It is
// worked out afresh at each call and creates nothing; writeFile makes the folder itself.
QString dataPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

const QString scaleName = QStringLiteral("camera_scale_calibration.txt");
const QString offsetName = QStringLiteral("camera_offset.txt");

// The folder is made first, because QFile does not create missing folders, and truncating leaves
// no tail of a longer earlier file. A failed check marks the test as failed but returns from this
// helper alone, not from the test that called it.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QFile file(dataPath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// An absent file and an empty one both come back as an empty array, so a test that must tell them
// apart asks QFile::exists instead.
QByteArray readPath(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFile(const QString &name)
{
    return readPath(dataPath(name));
}

// programFolderFilesServeUntilSaved points this environment variable at a temporary folder before
// it makes the controller; cleanup unsets it, so the setting does not carry over into the next
// test.
const char *const programFolderVariable = "INKVANE_TEST_PROGRAM_FOLDER";

// Each name is removed both as a file and as a folder, because unwritableFilesAreReported puts
// folders where the files belong and QFile::remove does not delete a folder. For a path that does
// not exist both calls change nothing.
void removeAll()
{
    for (const QString &name : {scaleName, offsetName}) {
        QFile::remove(dataPath(name));
        QDir(dataPath(name)).removeRecursively();
    }
}

} // namespace

// The tests share one course: init empties the data folder and makes a bare page, the test lays
// out its files, and makeController builds the controller, which reads them while it is being
// built. From there the page's widgets serve as input and read-out, and the files are compared
// byte for byte. Neither a machine nor a network link takes part.
class TestCameraCalibration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scaleFileIsRead_data();
    void scaleFileIsRead();
    void offsetFileIsRead_data();
    void offsetFileIsRead();
    void orientationIsSavedInPlace();
    void entryInForceSavesNothing_data();
    void entryInForceSavesNothing();
    void programFolderFilesServeUntilSaved();
    void typedOffsetIsWrittenWhole();
    void unwritableFilesAreReported();

private:
    void makeController();

    // Declared before the controller, which is given a plain pointer to it, so that the controller
    // is destroyed first when the members go.
    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;
};

// The controller is not made here, since it reads the files at construction and each test has to
// place its own first. Clearing here as well as in cleanup covers files left by a run that was cut
// short.
void TestCameraCalibration::init()
{
    removeAll();
    page = std::make_unique<CameraPage>();
}

// The controller goes before the page it points to. The files are removed once nothing is left
// that could still save.
void TestCameraCalibration::cleanup()
{
    controller.reset();
    page.reset();
    removeAll();
    qunsetenv(programFolderVariable);
}

// Call this after the files and the environment variable are in place, as later changes to them
// would come too late for the start. The null machine, panel and network pointers and the empty
// requester leave a controller that works on the page and the files.
void TestCameraCalibration::makeController()
{
    controller = std::make_unique<CameraController>(page.get(), nullptr, nullptr, nullptr,
                                                    CameraController::PositionRequester());
}

// The combo index stands for 0°, 90° clockwise, 180° and 90° anticlockwise, counted from 0. A flag
// missing from the file counts as 0 and a missing diameter as 6 mm, shown with two decimals.
void TestCameraCalibration::scaleFileIsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QString>("diameter");
    // swap 1, invert X 0, invert Y 0 is "90° clockwise" mirrored.
    QTest::newRow("blanks and TRUE") << QByteArray(" swap_axes = TRUE \ninvert_x=0\n") << 1 << true << "6.00";
    // "1" and "true" in small or capital letters switch a flag on, while "yes" leaves it off, so
    // the result is 0° without the mirror.
    QTest::newRow("yes clears") << QByteArray("swap_axes=yes\n") << 0 << false << "6.00";
    // Dropping the malformed first line leaves swap 0, invert X 1 and invert Y 1, which is 180°.
    // Had swap been taken as 1, the page would show index 3, mirrored.
    QTest::newRow("two equals signs ignored") << QByteArray("swap_axes=1=1\ninvert_x=1\ninvert_y=1\n") << 2 << false
                                              << "6.00";
    QTest::newRow("keys are case-sensitive") << QByteArray("Swap_Axes=1\n") << 0 << false << "6.00";
    // Swap 1 and invert Y 1, with invert X 0 by its absence, give 90° anticlockwise without the
    // mirror.
    QTest::newRow("diameter") << QByteArray("calibration_diameter_mm=4.5\nswap_axes=1\ninvert_y=true\n") << 3 << false
                              << "4.50";
    QTest::newRow("no diameter") << QByteArray("calibration_diameter_mm=abc\n") << 0 << false << "6.00";
}

void TestCameraCalibration::scaleFileIsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, orientation);
    QFETCH(bool, mirror);
    QFETCH(QString, diameter);
    // The file has to be there before the controller is made, because the values are checked
    // straight after construction with no further prompt to load.
    writeFile(scaleName, file);
    makeController();
    QCOMPARE(page->orientationCombo()->currentIndex(), orientation);
    QCOMPARE(page->mirrorCheck()->isChecked(), mirror);
    QCOMPARE(page->markDiameterEdit()->text(), diameter);
    // Reading writes nothing back.
    QCOMPARE(readFile(scaleName), file);
}

// Blanks around a number and empty parts between commas are passed over. A file that does not give
// two numbers counts as no offset at all: "1.5" gives 0.00 for both axes, not 1.50 for X.
void TestCameraCalibration::offsetFileIsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::newRow("comma and blank") << QByteArray("1.5, -2.25") << "1.50" << "-2.25";
    QTest::newRow("two commas") << QByteArray("1.5,,-2.25\n") << "1.50" << "-2.25";
    QTest::newRow("one number") << QByteArray("1.5") << "0.00" << "0.00";
    QTest::newRow("not numbers") << QByteArray("a,b") << "0.00" << "0.00";
}

void TestCameraCalibration::offsetFileIsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, x);
    QFETCH(QString, y);
    writeFile(offsetName, file);
    makeController();
    QCOMPARE(page->offsetXEdit()->text(), x);
    QCOMPARE(page->offsetYEdit()->text(), y);
    // The read-out is compared as well as the two fields, since both have to follow the file.
    QCOMPARE(page->offsetValue()->text(), QStringLiteral("X: %1  Y: %2").arg(x, y));
}

// Follows two saves through the same file and then a restart, so the written text is checked once
// for its bytes and once by reading it back.
void TestCameraCalibration::orientationIsSavedInPlace()
{
    // A key twice: both lines replaced; the other keys and lines kept; the
    // missing flags appended.
    writeFile(scaleName, "swap_axes=0\nmm_per_pixel_x=0.05000000\nswap_axes = 0\n");
    makeController();
    // Changing the index emits the combo's signal at once, so the save is done when this call
    // returns. 90° clockwise unmirrored is swap 1, invert X 1, invert Y 0.
    page->orientationCombo()->setCurrentIndex(1);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Camera orientation saved: 90° clockwise"));
    QCOMPARE(readFile(scaleName),
             QByteArray("swap_axes=1\nmm_per_pixel_x=0.05000000\nswap_axes=1\ninvert_x=1\ninvert_y=0\n"));
    // Mirroring 90° clockwise turns invert X from 1 to 0 and leaves the other two flags alone. The
    // flags now have their lines, so this save replaces them and appends nothing.
    page->mirrorCheck()->setChecked(true);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Camera orientation saved: 90° clockwise, mirrored"));
    QCOMPARE(readFile(scaleName),
             QByteArray("swap_axes=1\nmm_per_pixel_x=0.05000000\nswap_axes=1\ninvert_x=0\ninvert_y=0\n"));

    // The next start shows what was saved.
    controller.reset();
    // A new page starts with its own defaults, so what it shows next must come from the file. The
    // controller was released first because it pointed to the old page.
    page = std::make_unique<CameraPage>();
    makeController();
    QCOMPARE(page->orientationCombo()->currentIndex(), 1);
    QVERIFY(page->mirrorCheck()->isChecked());
}

// One row for each of the four orientations, two of them mirrored. Flags left out of a file would
// be appended by a save, which is a further way to notice one.
void TestCameraCalibration::entryInForceSavesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("mirror");
    // Blanks around "=" and "true" would both be rewritten by a save.
    QTest::newRow("0°") << QByteArray("swap_axes = 0\ninvert_x = 0\n") << 0 << false;
    QTest::newRow("90° clockwise, mirrored") << QByteArray("swap_axes = true\n") << 1 << true;
    QTest::newRow("180°") << QByteArray("invert_x = true\ninvert_y = 1\n") << 2 << false;
    QTest::newRow("90° anticlockwise, mirrored")
        << QByteArray("swap_axes = 1\ninvert_x = TRUE\ninvert_y = 1\nmm_per_pixel_x = 0.05\n") << 3 << true;
}

// Sends the signals of the entry already shown and expects no trace: the same bytes in the file,
// the same status text and the same choice on the page.
void TestCameraCalibration::entryInForceSavesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(int, orientation);
    QFETCH(bool, mirror);
    writeFile(scaleName, file);
    makeController();
    QCOMPARE(page->orientationCombo()->currentIndex(), orientation);
    QCOMPARE(page->mirrorCheck()->isChecked(), mirror);
    // Taken before the signals are sent, so that a "saved" message appearing afterwards would show
    // up as a difference.
    const QString status = page->statusLabel()->text();
    // Picking the shown entry again does not change the combo's index, so the
    // signals the controller listens to are sent as a re-pick would.
    emit page->orientationCombo()->currentIndexChanged(orientation);
    emit page->mirrorCheck()->toggled(mirror);
    // A save would turn "swap_axes = true" into "swap_axes=1", so comparing the bytes reveals a
    // rewrite even where the meaning stays the same.
    QCOMPARE(readFile(scaleName), file);
    QCOMPARE(page->statusLabel()->text(), status);
    QCOMPARE(page->orientationCombo()->currentIndex(), orientation);
    QCOMPARE(page->mirrorCheck()->isChecked(), mirror);
}

// Goes through three stages: shipped files alone, the first save of each into the data folder, and
// a restart with both sets present. The shipped copies have to stay as they were throughout.
void TestCameraCalibration::programFolderFilesServeUntilSaved()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    // Set before the controller is made, since that is when the files are looked up.
    qputenv(programFolderVariable, program.path().toUtf8());
    const QString shippedScalePath = QDir(program.path()).filePath(scaleName);
    const QString shippedOffsetPath = QDir(program.path()).filePath(offsetName);
    // 90° clockwise, mirrored.
    const QByteArray shippedScale("mm_per_pixel_x=0.05000000\ncalibration_diameter_mm=4.500\nswap_axes=1\n"
                                  "invert_x=0\ninvert_y=0\n");
    const QByteArray shippedOffset("1.50,-2.25");
    const auto ship = [](const QString &path, const QByteArray &bytes) {
        QFile shipped(path);
        QVERIFY(shipped.open(QIODevice::WriteOnly));
        QCOMPARE(shipped.write(bytes), qint64(bytes.size()));
    };
    ship(shippedScalePath, shippedScale);
    ship(shippedOffsetPath, shippedOffset);

    // The data folder holds neither file at this point, as init removed them, so the shipped pair
    // is what the controller finds.
    makeController();
    QCOMPARE(page->orientationCombo()->currentIndex(), 1);
    QVERIFY(page->mirrorCheck()->isChecked());
    QCOMPARE(page->markDiameterEdit()->text(), QStringLiteral("4.50"));
    QCOMPARE(page->offsetValue()->text(), QStringLiteral("X: 1.50  Y: -2.25"));
    // Reading creates nothing in the data folder.
    QVERIFY(!QFile::exists(dataPath(scaleName)));
    QVERIFY(!QFile::exists(dataPath(offsetName)));

    // The first save takes the shipped lines along into the data folder.
    page->orientationCombo()->setCurrentIndex(2);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Camera orientation saved: 180°, mirrored"));
    // 180° mirrored is swap 0, invert X 0, invert Y 1. The scale and diameter lines were never in
    // the data folder before, so they can only have come from the shipped file.
    QCOMPARE(readFile(scaleName), QByteArray("mm_per_pixel_x=0.05000000\ncalibration_diameter_mm=4.500\nswap_axes=0\n"
                                             "invert_x=0\ninvert_y=1\n"));
    page->offsetXEdit()->setText(QStringLiteral("3"));
    page->offsetYEdit()->setText(QStringLiteral("4"));
    QTest::mouseClick(page->applyOffsetButton(), Qt::LeftButton);
    QCOMPARE(readFile(offsetName), QByteArray("3.00,4.00"));
    QCOMPARE(readPath(shippedScalePath), shippedScale);
    QCOMPARE(readPath(shippedOffsetPath), shippedOffset);

    // From now on the data folder's files win over the shipped ones.
    controller.reset();
    page = std::make_unique<CameraPage>();
    makeController();
    // The shipped files still say index 1 and 1.50, -2.25, so these values show which folder was
    // read.
    QCOMPARE(page->orientationCombo()->currentIndex(), 2);
    QVERIFY(page->mirrorCheck()->isChecked());
    QCOMPARE(page->offsetValue()->text(), QStringLiteral("X: 3.00  Y: 4.00"));
}

// Covers an accepted entry with its read-outs and then a refused one, which must leave the earlier
// file whole.
void TestCameraCalibration::typedOffsetIsWrittenWhole()
{
    makeController();
    page->offsetXEdit()->setText(QStringLiteral(" 17.3 "));
    page->offsetYEdit()->setText(QStringLiteral("26.8"));
    // The head position is put straight into its label, as no machine is there to report one; the
    // laser start is worked out from that text.
    page->headValue()->setText(QStringLiteral("X: 120.00  Y: 80.00"));
    QTest::mouseClick(page->applyOffsetButton(), Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Camera offset applied: X 17.30 mm, Y 26.80 mm"));
    QCOMPARE(readFile(offsetName), QByteArray("17.30,26.80"));
    QCOMPARE(page->offsetValue()->text(), QStringLiteral("X: 17.30  Y: 26.80"));
    // Laser start is the head less the offset: 120.00 - 17.30 = 102.70 and 80.00 - 26.80 = 53.20.
    QCOMPARE(page->laserStartValue()->text(), QStringLiteral("X: 102.70  Y: 53.20"));

    // One bad field refuses the pair, though X still holds a number; nothing is written by halves.
    page->offsetYEdit()->setText(QStringLiteral("north"));
    QTest::mouseClick(page->applyOffsetButton(), Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Enter valid numeric X/Y offsets"));
    QCOMPARE(readFile(offsetName), QByteArray("17.30,26.80"));
}

void TestCameraCalibration::unwritableFilesAreReported()
{
    // A folder where the file should be: nothing can replace it.
    QVERIFY(QDir().mkpath(dataPath(scaleName)));
    QVERIFY(QDir().mkpath(dataPath(offsetName)));
    makeController();
    // Announced before the change that raises it, because the warning comes during the call.
    // QtTest also fails the test if an announced message does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Camera\\] Could not save the camera orientation: "));
    page->orientationCombo()->setCurrentIndex(2);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Camera orientation changed, but it could not be saved"));
    // The failed save must not put the combo back to the old entry.
    QCOMPARE(page->orientationCombo()->currentIndex(), 2);

    page->offsetXEdit()->setText(QStringLiteral("1"));
    page->offsetYEdit()->setText(QStringLiteral("2"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Camera\\] Could not save the camera offset: "));
    QTest::mouseClick(page->applyOffsetButton(), Qt::LeftButton);
    QCOMPARE(page->statusLabel()->text(),
             QStringLiteral("Camera offset applied: X 1.00 mm, Y 2.00 mm, but it could not be saved. It is used "
                            "until Inkvane closes."));
    // The offset is in use all the same.
    QCOMPARE(page->offsetValue()->text(), QStringLiteral("X: 1.00  Y: 2.00"));
}

INKVANE_TEST_MAIN(TestCameraCalibration)
#include "tst_cameracalibration.moc"
