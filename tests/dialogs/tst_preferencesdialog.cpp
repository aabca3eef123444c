/*
 * Drives PreferencesDialog through its child widgets, looked up by object name, and checks what it
 * shows, returns and writes. The shared state is the application's QSettings store, which init()
 * empties before each test function and each data row. A test seeds that store first, then builds
 * the dialog, fills it with setPreferences() or loadBedSizes(), works the widgets, and compares
 * preferences(), bedSizes() or the store. Calling preferences() is itself the step that stores the
 * page's settings outside the record, so a test that looks for them in the store must call it
 * beforehand.
 */
#include "dialogs/PreferencesDialog.h"

#include "app/ToggleSwitch.h"
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"
#include "job/Preferences.h"
#include "machine/BedSize.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

// QTest::addColumn and QFETCH carry the record as a metatype in roundTrip(). The macro has to
// stand outside any namespace, and so sits above the anonymous one.
Q_DECLARE_METATYPE(Preferences)

namespace {

// Takes a snapshot of the whole store. QMap keeps its keys sorted, so two snapshots compare equal
// whatever order allKeys() lists them in.
QMap<QString, QVariant> storeContents()
{
    QSettings settings;
    QMap<QString, QVariant> contents;
    for (const QString &key : settings.allKeys())
        contents.insert(key, settings.value(key));
    return contents;
}

// Searches all descendants of the dialog, and both the type and the object name have to match. The
// warning names the widget, because a null pointer alone would not tell which lookup had failed.
template <typename T>
T *child(QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Every switch and button of the page in one fixed order, so that a test can
// turn them all.
const char *const switchNames[] = {
    "innerFirstSwitch",  "reduceTravelSwitch",    "orderByGroupSwitch",     "importCleanupSwitch",
    "distinctColoursSwitch", "nativeOpenSwitch",  "alwaysPreviewSwitch",    "zAxisSwitch",
    "showGridSwitch",    "previewGridSwitch",     "animateSelectionSwitch", "rulersTopLeftSwitch",
    "rulersBottomRightSwitch"};

// Shows the page and clicks each switch, scrolled into view, once.
bool clickEverySwitch(PreferencesDialog &dialog)
{
    // The page needs a real layout before anything can be scrolled into view or clicked at its
    // centre, so the window must be exposed first.
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    auto *scroll = child<QScrollArea>(dialog, "preferencesScroll");
    for (const char *name : switchNames) {
        auto *toggle = child<ToggleSwitch>(dialog, name);
        // The state is compared switch by switch, so a click that does not toggle its switch ends
        // the helper with false instead of going unnoticed.
        const bool before = toggle->isChecked();
        scroll->ensureWidgetVisible(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        if (toggle->isChecked() == before)
            return false;
    }
    return true;
}

// qFuzzyCompare works with a relative tolerance and is of no use against zero. The expected beds
// here are all hundreds of millimetres wide and high.
bool sameBed(const BedSize &a, const BedSize &b)
{
    return qFuzzyCompare(a.width, b.width) && qFuzzyCompare(a.height, b.height);
}

} // namespace

// Qt Test pairs a slot ending in _data with the slot of the same name without that ending, and
// runs the latter once per row. Rename the two together, or the test loses its rows.
class TestPreferencesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void page();
    void roundTrip_data();
    void roundTrip();
    void otherSettingsShownAndWritten();
    void cancelWritesNothing();
    void svgPixelSize_data();
    void svgPixelSize();
    void insertMode_data();
    void insertMode();

    void bedEdits();
    void bedReset();
    void modelOutsideList();

    void wheelScrollsPage_data();
    void wheelScrollsPage();
    void heightLimit_data();
    void heightLimit();
};

// Runs once before all tests. A default-constructed QSettings finds its store by these two names,
// so they must be set before the first one is made.
void TestPreferencesDialog::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
}

// Runs before every data row too, so that no row sees what the previous one stored. The "unset"
// row of svgPixelSize() depends on this, because the row before it stores a value under the same
// key.
void TestPreferencesDialog::init()
{
    QSettings().clear();
}

// Checks the fixed structure of a dialog that has been given no record: headings, switches, radio
// buttons, combo entries, spin box range, default button and page height.
void TestPreferencesDialog::page()
{
    PreferencesDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("preferencesDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
    QStringList headings;
    // The headings share one object name and come back in the order of the widget tree. That says
    // nothing about where they appear, so the positions are compared separately.
    for (QLabel *label : dialog.findChildren<QLabel *>(QStringLiteral("sectionHeading")))
        headings << label->text();
    QCOMPARE(headings, (QStringList{"JOB ORDER", "CUT ORDER WITHIN A LAYER", "IMPORT", "MACHINE",
                                    "CANVAS", "LIBRARY"}));
    // ... and laid out in that order from the top.
    QList<QLabel *> labels = dialog.findChildren<QLabel *>(QStringLiteral("sectionHeading"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Each heading is mapped to this common ancestor, so the y values stay comparable even if
    // headings have different parent widgets.
    auto *sections = child<QWidget>(dialog, "preferencesSections");
    for (int i = 1; i < labels.size(); ++i)
        QVERIFY(labels.at(i)->mapTo(sections, QPoint()).y() > labels.at(i - 1)->mapTo(sections, QPoint()).y());

    // The count matches the thirteen entries of switchNames. A new switch has to be added to both,
    // or clickEverySwitch() leaves it out.
    QCOMPARE(dialog.findChildren<ToggleSwitch *>().size(), 13);
    const QList<QRadioButton *> radios = dialog.findChildren<QRadioButton *>();
    QCOMPARE(radios.size(), 2);
    // Both radio buttons must share one exclusive group. That is what makes the click on the last
    // one clear the first.
    QButtonGroup *group = radios.first()->group();
    QVERIFY(group && group->exclusive());
    QCOMPARE(radios.last()->group(), group);
    QTest::mouseClick(radios.last(), Qt::LeftButton);
    QVERIFY(radios.last()->isChecked() && !radios.first()->isChecked());

    QCOMPARE(child<QComboBox>(dialog, "machineModelCombo")->count(), 3);
    QCOMPARE(child<QComboBox>(dialog, "machineModelCombo")->itemText(2), QStringLiteral("Inkvane Fjell"));
    auto *width = child<QDoubleSpinBox>(dialog, "bedWidthSpin");
    QCOMPARE(width->minimum(), 50.0);
    QCOMPARE(width->maximum(), 5000.0);
    QCOMPARE(width->suffix(), QStringLiteral(" mm"));
    QVERIFY(child<QPushButton>(dialog, "saveButton")->isDefault());
    // The expected limit is worked out from the screen the test runs on, so the check holds on any
    // display. heightLimit() tests the function itself with fixed numbers.
    const int limit = PreferencesDialog::scrollHeightLimit(
        QGuiApplication::primaryScreen()->availableGeometry().height());
    QCOMPARE(child<QScrollArea>(dialog, "preferencesScroll")->maximumHeight(), limit);
}

void TestPreferencesDialog::roundTrip_data()
{
    QTest::addColumn<Preferences>("prefs");
    QTest::newRow("defaults") << Preferences();
    Preferences flipped;
    flipped.engraveFirst = false;
    flipped.innerFirst = false;
    flipped.reduceTravel = false;
    flipped.orderByGroup = true;
    // Of the values other than 96, 72 is the one that survives the dialog. Any other, such as 90,
    // would come back as 96 and fail the round trip.
    flipped.svgPixelsPerInch = 72;
    flipped.importCleanup = false;
    flipped.svgDistinctColours = true;
    QTest::newRow("every field changed") << flipped;
    // Catches fields read from each other's switches. With innerFirst and reduceTravel both false,
    // as in the row above, a mix-up of the two stays hidden; here reduceTravel is false while
    // innerFirst keeps its default, and the record read back would differ.
    Preferences mixed;
    mixed.reduceTravel = false;
    mixed.svgDistinctColours = true;
    QTest::newRow("mixed") << mixed;
}

// The dialog is never shown, so the record passes through widget state alone. The check is as
// strict as the record's own operator==, and a new field has to be part of that to be covered.
void TestPreferencesDialog::roundTrip()
{
    QFETCH(Preferences, prefs);
    PreferencesDialog dialog;
    dialog.setPreferences(prefs);
    QVERIFY(dialog.preferences() == prefs);
    // Showing the record again after another one changes it back.
    dialog.setPreferences(Preferences());
    dialog.setPreferences(prefs);
    QVERIFY(dialog.preferences() == prefs);
}

// Covers the settings that the page shows but the Preferences record does not hold. They are read
// from the store and go back to it when preferences() is called.
void TestPreferencesDialog::otherSettingsShownAndWritten()
{
    // The store is filled before the dialog exists, so the test holds whether the dialog reads it
    // on construction or in setPreferences().
    QSettings settings;
    settings.setValue(QStringLiteral("import/alwaysPreview"), true);
    settings.setValue(QStringLiteral("fileDialog/nativeOpen"), false);
    settings.setValue(QStringLiteral("canvas/showGrid"), true);
    settings.setValue(QStringLiteral("canvas/rulersTopLeft"), false);
    settings.setValue(QStringLiteral("machine/zAxisEnabled"), false);
    settings.setValue(QStringLiteral("library/insertMode"), 1);
    PreferencesDialog dialog;
    dialog.setPreferences(Preferences::load());
    QVERIFY(child<ToggleSwitch>(dialog, "alwaysPreviewSwitch")->isChecked());
    QVERIFY(!child<ToggleSwitch>(dialog, "nativeOpenSwitch")->isChecked());
    QVERIFY(child<ToggleSwitch>(dialog, "showGridSwitch")->isChecked());
    QVERIFY(!child<ToggleSwitch>(dialog, "rulersTopLeftSwitch")->isChecked());
    QVERIFY(!child<ToggleSwitch>(dialog, "zAxisSwitch")->isChecked());
    // This key was left unset, so the check covers its default, which is off. The animation and
    // bottom right ruler switches are unset as well, and one click each has to turn them to true
    // below.
    QVERIFY(!child<ToggleSwitch>(dialog, "previewGridSwitch")->isChecked());
    QCOMPARE(child<QComboBox>(dialog, "insertModeCombo")->currentText(), QStringLiteral("Double-click only"));

    // The user turns every switch over and picks the first insert mode.
    QVERIFY(clickEverySwitch(dialog));
    child<QComboBox>(dialog, "insertModeCombo")->setCurrentIndex(0);

    // This call has to come before the snapshot, since it is what writes the switches and the
    // insert mode to the store.
    const Preferences prefs = dialog.preferences();
    QCOMPARE(prefs.innerFirst, false);
    QCOMPARE(prefs.orderByGroup, true);
    QCOMPARE(prefs.importCleanup, false);
    QCOMPARE(prefs.svgDistinctColours, true);
    // Writes out pending changes and picks up those made elsewhere before storeContents() reads
    // the store through another QSettings object.
    settings.sync();
    const QMap<QString, QVariant> written = storeContents();
    QCOMPARE(written.value("import/alwaysPreview").toBool(), false);
    QCOMPARE(written.value("fileDialog/nativeOpen").toBool(), true);
    QCOMPARE(written.value("canvas/showGrid").toBool(), false);
    QCOMPARE(written.value("canvas/showPreviewGrid").toBool(), true);
    QCOMPARE(written.value("canvas/animateSelection").toBool(), true);
    QCOMPARE(written.value("canvas/rulersTopLeft").toBool(), true);
    QCOMPARE(written.value("canvas/rulersBottomRight").toBool(), true);
    QCOMPARE(written.value("machine/zAxisEnabled").toBool(), true);
    QCOMPARE(written.value("library/insertMode").toInt(), 0);
    // The record itself is the caller's to store.
    QVERIFY(!written.contains(QStringLiteral("Preferences/innerFirst")));
}

// Makes every kind of edit the page offers without ever calling preferences(), then cancels.
void TestPreferencesDialog::cancelWritesNothing()
{
    QSettings().setValue(QStringLiteral("canvas/showGrid"), true);
    // Stores a bed that differs from the reset size of model 2, 1300 x 920, so an edit or a reset
    // that leaked into the store would change the snapshot.
    QVERIFY(setBedSize(2, 1000, 700));
    const QMap<QString, QVariant> before = storeContents();

    PreferencesDialog dialog;
    dialog.setPreferences(Preferences::load());
    dialog.loadBedSizes(2);
    QVERIFY(clickEverySwitch(dialog));
    child<QComboBox>(dialog, "insertModeCombo")->setCurrentIndex(2);
    child<QDoubleSpinBox>(dialog, "bedWidthSpin")->setValue(3000);
    child<QPushButton>(dialog, "bedResetButton")->click();
    child<QComboBox>(dialog, "machineModelCombo")->setCurrentIndex(0);
    // Comparing before the cancel as well tells apart a widget that writes at once from a cancel
    // button that writes.
    QCOMPARE(storeContents(), before);

    QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.isHidden());
    QCOMPARE(storeContents(), before);
}

void TestPreferencesDialog::svgPixelSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("readBack");
    QTest::newRow("72") << QVariant(72.0) << "72 per inch" << 72.0;
    QTest::newRow("90") << QVariant(90.0) << "96 per inch" << 96.0;
    QTest::newRow("96") << QVariant(96.0) << "96 per inch" << 96.0;
    // The invalid QVariant stands for a key that was never written.
    QTest::newRow("unset") << QVariant() << "96 per inch" << 96.0;
}

void TestPreferencesDialog::svgPixelSize()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(double, readBack);
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("Preferences/svgPixelsPerInch"), stored);
    PreferencesDialog dialog;
    dialog.setPreferences(Preferences::load());
    QCOMPARE(child<QComboBox>(dialog, "svgPixelsCombo")->currentText(), shown);
    // Exact comparison is fine here, because 72 and 96 have exact double values.
    QCOMPARE(dialog.preferences().svgPixelsPerInch, readBack);

    // A record holding a value other than 72 shows, and saves, 96.
    Preferences odd;
    // Setting the field directly goes round Preferences::load(), so this checks the dialog's own
    // handling of a value such as 90, whatever load() does with it.
    odd.svgPixelsPerInch = 90;
    dialog.setPreferences(odd);
    QCOMPARE(dialog.preferences().svgPixelsPerInch, 96.0);
}

// Stored modes outside 0 to 2 are expected to move to the nearest end: 7 shows and saves 2, and -4
// shows and saves 0.
void TestPreferencesDialog::insertMode_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("saved");
    QTest::newRow("0") << 0 << "Insert button or double-click" << 0;
    QTest::newRow("1") << 1 << "Double-click only" << 1;
    QTest::newRow("2") << 2 << "Single click" << 2;
    QTest::newRow("7") << 7 << "Single click" << 2;
    QTest::newRow("-4") << -4 << "Insert button or double-click" << 0;
}

void TestPreferencesDialog::insertMode()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, saved);
    QSettings().setValue(QStringLiteral("library/insertMode"), stored);
    PreferencesDialog dialog;
    dialog.setPreferences(Preferences::load());
    QCOMPARE(child<QComboBox>(dialog, "insertModeCombo")->currentText(), shown);
    // Called for its side effect alone, which is to write the insert mode shown in the combo box
    // back to the store.
    dialog.preferences();
    QCOMPARE(QSettings().value(QStringLiteral("library/insertMode")).toInt(), saved);
}

// Edits two models in one session and checks that each edit stays with its own model, in the
// dialog only.
void TestPreferencesDialog::bedEdits()
{
    QVERIFY(setBedSize(2, 1000, 700));
    QVERIFY(setBedSize(3, 1400, 2500));
    PreferencesDialog dialog;
    dialog.loadBedSizes(3);
    auto *model = child<QComboBox>(dialog, "machineModelCombo");
    auto *width = child<QDoubleSpinBox>(dialog, "bedWidthSpin");
    auto *height = child<QDoubleSpinBox>(dialog, "bedHeightSpin");
    QCOMPARE(model->currentData().toInt(), 3);
    QCOMPARE(width->value(), 1400.0);
    QCOMPARE(height->value(), 2500.0);

    // Switching the model must file this edit under model 3 and load the size of model 1. Model 3
    // goes from 1400 x 2500 to 1400 x 2000; model 1 has nothing stored, shows 610 x 458, and then
    // becomes 700 x 458.
    height->setValue(2000);
    model->setCurrentIndex(model->findData(1));
    QCOMPARE(width->value(), 610.0);
    QCOMPARE(height->value(), 458.0);
    width->setValue(700);

    // The result covers all three models, including model 2, which was never selected and keeps
    // its stored 1000 x 700.
    const QHash<int, BedSize> beds = dialog.bedSizes();
    QCOMPARE(beds.size(), 3);
    QVERIFY(sameBed(beds.value(1), {700, 458}));
    QVERIFY(sameBed(beds.value(2), {1000, 700}));
    QVERIFY(sameBed(beds.value(3), {1400, 2000}));

    // Back on model 3 the edit made there is shown again.
    model->setCurrentIndex(model->findData(3));
    QCOMPARE(height->value(), 2000.0);
    // Nothing was stored meanwhile.
    QCOMPARE(bedHeightForModel(3), 2500.0);
    QCOMPARE(bedWidthForModel(1), 610.0);
}

// The reset button acts on the model being shown and on the dialog's working sizes. Model 2 goes
// from the stored 1000 x 700 to 1300 x 920, while model 1 stays at 610 x 458.
void TestPreferencesDialog::bedReset()
{
    QVERIFY(setBedSize(2, 1000, 700));
    PreferencesDialog dialog;
    dialog.loadBedSizes(1);
    auto *model = child<QComboBox>(dialog, "machineModelCombo");
    model->setCurrentIndex(model->findData(2));
    QCOMPARE(child<QDoubleSpinBox>(dialog, "bedWidthSpin")->value(), 1000.0);
    QTest::mouseClick(child<QPushButton>(dialog, "bedResetButton"), Qt::LeftButton);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "bedWidthSpin")->value(), 1300.0);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "bedHeightSpin")->value(), 920.0);
    QVERIFY(sameBed(dialog.bedSizes().value(2), {1300, 920}));
    QVERIFY(sameBed(dialog.bedSizes().value(1), {610, 458}));
    // The stored width is unchanged, because nothing has saved the reset.
    QCOMPARE(bedWidthForModel(2), 1000.0);
}

// A model number that is not in the list selects the first entry. Model 1 is given 800 x 600 so
// that the spin boxes prove its stored size was loaded, not its usual 610 x 458, and model 9 must
// add no entry of its own.
void TestPreferencesDialog::modelOutsideList()
{
    QVERIFY(setBedSize(1, 800, 600));
    PreferencesDialog dialog;
    dialog.loadBedSizes(9);
    QCOMPARE(child<QComboBox>(dialog, "machineModelCombo")->currentIndex(), 0);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "bedWidthSpin")->value(), 800.0);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "bedHeightSpin")->value(), 600.0);
    QCOMPARE(dialog.bedSizes().size(), 3);
}

// Spin boxes and combo boxes normally use the wheel to change their value, which on a scrolling
// page would alter settings by accident.
void TestPreferencesDialog::wheelScrollsPage_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("spin box") << "bedWidthSpin";
    QTest::newRow("combo box") << "svgPixelsCombo";
    QTest::newRow("model combo box") << "machineModelCombo";
}

void TestPreferencesDialog::wheelScrollsPage()
{
    QFETCH(QString, control);
    PreferencesDialog dialog;
    dialog.loadBedSizes(1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *scroll = child<QScrollArea>(dialog, "preferencesScroll");
    QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the page must be taller than its window");
    // The type varies by row, so the lookup asks for a plain QWidget. The casts below leave the
    // pointer of the kind that does not apply null.
    auto *widget = dialog.findChild<QWidget *>(control);
    QVERIFY(widget);
    // Strong focus accepts the Tab key and clicks but not the wheel, so rolling over the control
    // cannot focus it.
    QCOMPARE(widget->focusPolicy(), Qt::StrongFocus);
    auto *spin = qobject_cast<QDoubleSpinBox *>(widget);
    auto *combo = qobject_cast<QComboBox *>(widget);
    // 1000 lies well inside the range of 50 to 5000, so a wheel step in either direction would
    // show.
    if (spin)
        spin->setValue(1000);
    if (combo)
        combo->setCurrentIndex(1);
    scroll->ensureWidgetVisible(widget);
    // Read only after the control has been scrolled into view, or that jump would count as the
    // effect of the wheel.
    const int before = bar->value();
    // Towards the end that still has room.
    const int angle = before < bar->maximum() ? -120 : 120;
    // One notch is 120, and a negative angle scrolls down. The event goes to the control, yet the
    // page must move and the control keep its value.
    sendWindowWheel(widget, angle);
    QVERIFY(bar->value() != before);
    if (spin)
        QCOMPARE(spin->value(), 1000.0);
    if (combo)
        QCOMPARE(combo->currentIndex(), 1);
}

// The rows agree with 62 percent of the available height, rounded down and held between 320 and
// 560. 700 gives 434, 701 gives 434.62 and so 434 again, 400 would give 248 and is raised to 320,
// and 1200 would give 744 and is cut to 560.
void TestPreferencesDialog::heightLimit_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("limit");
    QTest::newRow("700") << 700 << 434;
    QTest::newRow("400") << 400 << 320;
    QTest::newRow("1200") << 1200 << 560;
    QTest::newRow("701") << 701 << 434;
}

void TestPreferencesDialog::heightLimit()
{
    QFETCH(int, available);
    QFETCH(int, limit);
    QCOMPARE(PreferencesDialog::scrollHeightLimit(available), limit);
}

// The .moc include that follows brings in the meta-object code of the Q_OBJECT class defined in
// this source file. Without it the program would not link.
INKVANE_TEST_MAIN(TestPreferencesDialog)
#include "tst_preferencesdialog.moc"
