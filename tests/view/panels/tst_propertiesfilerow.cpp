/*
 * Checks the preset row, a name box with save and delete buttons, against a temporary folder of
 * .ivp files that is new for each test. A test fills the folder first and builds the row
 * afterwards, then works it through its public calls or through child widgets found by object
 * name. The outcome is read in up to three places: the combo's entries, the records behind them
 * and the files on disk. The record behind defaultPlotProperties is shared by the whole program
 * and a row can change it, so init() copies it and cleanup() puts it back. Signal spies tell a
 * user's choice from a change made by code.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "document/PlotProperties.h"
#include "document/PresetFiles.h"
#include "view/panels/ComboPopupDelegate.h"
#include "view/panels/PropertiesFileRow.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

// Lets a QVariant carry the pointer, so that choosingEntryEmitsPreset() can take the argument of
// presetSelected out of its spy again.
Q_DECLARE_METATYPE(PlotProperties *)

namespace {

// Copies the default record as it stands at the call, then sets the name, one speed and the
// passes. Two presets made in one test thus differ in these fields alone. If a Default.ivp has
// been loaded or saved before, its values are the starting point.
PlotProperties preset(const QString &name, double engraveSpeed, int passes = 1)
{
    PlotProperties p = *defaultPlotProperties;
    p.name = name;
    p.infill.engraveSpeed = engraveSpeed;
    p.outline.passes = passes;
    return p;
}

// The file's name and the name inside the record are independent here, which
// listsPresetsAndTakesDefaultFile() uses to show which of them counts.
bool writePreset(const QString &path, const PlotProperties &p)
{
    return savePlotPropertiesToFile(path, &p, nullptr);
}

// Reads the names from the combo itself and in its order, so a comparison fails on a wrong order
// or a doubled entry as well as on a missing one.
QStringList entries(const PropertiesFileRow &row)
{
    auto *combo = row.findChild<QComboBox *>(QStringLiteral("presetCombo"));
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemText(i);
    return names;
}

QComboBox *comboOf(const PropertiesFileRow &row)
{
    return row.findChild<QComboBox *>(QStringLiteral("presetCombo"));
}

// Gives null for an unknown object name, so the names passed in must match those the row sets on
// its buttons.
QToolButton *buttonOf(const PropertiesFileRow &row, const char *name)
{
    return row.findChild<QToolButton *>(QString::fromLatin1(name));
}

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data. The class has Q_OBJECT inside a .cpp, which is why the .moc file is included at the end.
class TestPropertiesFileRow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyFolder();
    void listsPresetsAndTakesDefaultFile();
    void presetNames_data();
    void presetNames();
    void saveTwiceKeepsOneRecord();
    void saveUnderDefaultUpdatesDefaultRecord();
    void saveFailures();
    void deleteRemovesEntryAndFile();
    void deleteRefusals();
    void deleteOfVanishedFile();
    void upperCaseExtensionKeepsItsFile();
    void buttonsFollowTypedName();
    void shownNameHoldsItsEntry();
    void clickOnCustomSelectsAll();
    void leavingFieldWithListedNameSelectsNothing();
    void choosingEntryEmitsPreset();
    void labelForValues();
    void delegateMinimumHeight_data();
    void delegateMinimumHeight();

private:
    // Replaced in each init(). The QTemporaryDir that goes away deletes its folder with the files
    // in it, so no preset reaches the next test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A copy of the values, not of the pointer, because rows overwrite the default record in
    // place.
    PlotProperties m_savedDefault;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

// Runs before each test function and before each row of a data table. The copy of the default
// record has to be taken here, before a test builds a row that may load Default.ivp into it.
void TestPropertiesFileRow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_savedDefault = *defaultPlotProperties;
    // QSignalSpy can record an argument only if its type is registered at run time. Registering it
    // again for a later test does no harm.
    qRegisterMetaType<PlotProperties *>();
}

// QtTest calls this after a failed test too, so a test that stops halfway cannot pass changed
// defaults on. The assignment writes into the existing record and leaves the pointer as it was.
void TestPropertiesFileRow::cleanup()
{
    // A "Default.ivp" replaces the program-wide record; give the next test the original.
    *defaultPlotProperties = m_savedDefault;
}

// Without any files the row still offers "Default", which can be saved but not deleted.
void TestPropertiesFileRow::emptyFolder()
{
    PropertiesFileRow row(nullptr, m_dir->path());
    QCOMPARE(entries(row), QStringList{QStringLiteral("Default")});
    QCOMPARE(row.currentText(), QStringLiteral("Default"));
    QVERIFY(!buttonOf(row, "presetDeleteBtn")->isEnabled());
    QVERIFY(buttonOf(row, "presetSaveBtn")->isEnabled());
    QCOMPARE(buttonOf(row, "presetSaveBtn")->toolTip(), QStringLiteral("Save settings as 'Default'"));
    // Compares pointers: the "Default" entry stands for the program-wide record itself, not for a
    // copy of it.
    QCOMPARE(row.findPreset(QStringLiteral("Default")), defaultPlotProperties);

    // A folder that does not exist counts as an empty one, and the row can still be built.
    PropertiesFileRow missing(nullptr, path(QStringLiteral("not/there")));
    QCOMPARE(entries(missing), QStringList{QStringLiteral("Default")});
}

// The names stored in the files differ from the file names on purpose. "Acrylic" must come from
// Acrylic.ivp although the record inside says "Other".
void TestPropertiesFileRow::listsPresetsAndTakesDefaultFile()
{
    QVERIFY(writePreset(path(QStringLiteral("Default.ivp")), preset(QStringLiteral("Stored name"), 123)));
    QVERIFY(writePreset(path(QStringLiteral("Acrylic.ivp")), preset(QStringLiteral("Other"), 77)));
    QVERIFY(writePreset(path(QStringLiteral("birch 3.5mm.ivp")), preset(QStringLiteral("x"), 55)));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("broken.ivp")), "junk"));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("notes.txt")), "text"));

    PropertiesFileRow row(nullptr, m_dir->path());
    // "Default" stands first although "Acrylic" sorts before it; the rest follow in alphabetical
    // order. The extension is cut off at the last dot, so "birch 3.5mm" keeps its own dot, and
    // notes.txt is left out.
    QCOMPARE(entries(row), (QStringList{QStringLiteral("Default"), QStringLiteral("Acrylic"),
                                        QStringLiteral("birch 3.5mm"), QStringLiteral("broken")}));
    // Loading Default.ivp changes the program-wide record: the speed of 123 is taken over, while
    // "Stored name" gives way to "Default".
    QCOMPARE(defaultPlotProperties->name, QStringLiteral("Default"));
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, 123.0);

    PlotProperties *acrylic = row.findPreset(QStringLiteral("Acrylic"));
    QVERIFY(acrylic);
    QCOMPARE(acrylic->name, QStringLiteral("Acrylic"));
    QCOMPARE(acrylic->infill.engraveSpeed, 77.0);
    QCOMPARE(row.findPreset(QStringLiteral("birch 3.5mm"))->infill.engraveSpeed, 55.0);
    // An unreadable file still gives an entry, holding the defaults.
    QCOMPARE(*row.findPreset(QStringLiteral("broken")), *defaultPlotProperties);
    // The lookup minds upper and lower case, so "acrylic" does not find "Acrylic".
    QVERIFY(!row.findPreset(QStringLiteral("acrylic")));
    QCOMPARE(row.currentText(), QStringLiteral("Default"));
}

// Windows reserves its device names in any case and also with an extension, hence "nul", "con.txt"
// and "lpt9.x" are refused. The rule covers the digits 1 to 9 and whole names, so "COM0", "COM10"
// and "console" pass.
void TestPropertiesFileRow::presetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("COM1") << QStringLiteral("COM1") << false;
    QTest::newRow("lpt9.x") << QStringLiteral("lpt9.x") << false;
    QTest::newRow("nul") << QStringLiteral("nul") << false;
    QTest::newRow("con.txt") << QStringLiteral("con.txt") << false;
    // Windows drops a trailing dot from a file name, so the file would not end up under the name
    // that was entered.
    QTest::newRow("a.") << QStringLiteral("a.") << false;
    QTest::newRow("a/b") << QStringLiteral("a/b") << false;
    QTest::newRow("a\\b") << QStringLiteral("a\\b") << false;
    QTest::newRow("question mark") << QStringLiteral("why?") << false;
    QTest::newRow("control character") << QStringLiteral("a\tb") << false;
    // The row shows this word when no preset matches, so a preset may not take it. The check minds
    // case, which is why "custom" is accepted further down.
    QTest::newRow("Custom") << QStringLiteral("Custom") << false;
    QTest::newRow("..") << QStringLiteral("..") << false;
    QTest::newRow("empty") << QString() << false;
    // The check itself does not trim. The row trims typed text before using it, as
    // buttonsFollowTypedName() shows.
    QTest::newRow("leading blank") << QStringLiteral(" Oak") << false;
    // This row and the next fix the limit: 120 characters are the longest name allowed.
    QTest::newRow("121 characters") << QString(121, QLatin1Char('x')) << false;
    QTest::newRow("120 characters") << QString(120, QLatin1Char('x')) << true;
    QTest::newRow("COM0") << QStringLiteral("COM0") << true;
    QTest::newRow("COM10") << QStringLiteral("COM10") << true;
    QTest::newRow("console") << QStringLiteral("console") << true;
    QTest::newRow("Default") << QStringLiteral("Default") << true;
    QTest::newRow("custom") << QStringLiteral("custom") << true;
    QTest::newRow("Birch 3.5mm") << QStringLiteral("Birch 3.5mm") << true;
}

void TestPropertiesFileRow::presetNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(PropertiesFileRow::isValidPresetName(name), valid);
}

void TestPropertiesFileRow::saveTwiceKeepsOneRecord()
{
    PropertiesFileRow row(nullptr, m_dir->path());
    // Saving makes the saved preset the current one, but must not look like a choice from the
    // list. The count is checked after both saves of "Oak".
    QSignalSpy selected(&row, &PropertiesFileRow::presetSelected);
    QString error;
    PlotProperties *first = row.savePreset(preset(QStringLiteral("Oak"), 210), &error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(row.currentText(), QStringLiteral("Oak"));
    QVERIFY(buttonOf(row, "presetDeleteBtn")->isEnabled());

    PlotProperties *second = row.savePreset(preset(QStringLiteral("Oak"), 330, 4), &error);
    // The second save has to fill the existing record, so that a pointer handed out by the first
    // save stays valid and shows the new values.
    QCOMPARE(second, first);
    QCOMPARE(second->infill.engraveSpeed, 330.0);
    QCOMPARE(second->outline.passes, 4);
    QCOMPARE(entries(row), (QStringList{QStringLiteral("Default"), QStringLiteral("Oak")}));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("Oak.ivp")});
    // The loaded record belongs to the caller, so the unique_ptr deletes it. Reading the file back
    // shows that the second save reached the disk, not just the record in memory.
    std::unique_ptr<PlotProperties> stored(getPlotPropertiesFromFile(path(QStringLiteral("Oak.ivp"))));
    QCOMPARE(stored->infill.engraveSpeed, 330.0);
    QCOMPARE(selected.count(), 0);

    // A new preset is appended, not sorted in.
    QVERIFY(row.savePreset(preset(QStringLiteral("Ash"), 90), &error));
    // "Ash" would come before "Oak" if sorted. Appending it leaves the indexes of the present
    // entries unchanged; a row built later reads the folder and sorts again.
    QCOMPARE(entries(row),
             (QStringList{QStringLiteral("Default"), QStringLiteral("Oak"), QStringLiteral("Ash")}));
}

// Saving as "Default" has to write through the global pointer and not replace it, since other code
// may hold the same pointer. The values also go to Default.ivp, from which a later row loads them.
void TestPropertiesFileRow::saveUnderDefaultUpdatesDefaultRecord()
{
    PropertiesFileRow row(nullptr, m_dir->path());
    PlotProperties *const before = defaultPlotProperties;
    QString error;
    PlotProperties values = preset(QStringLiteral("Default"), 444);
    QCOMPARE(row.savePreset(values, &error), before);
    QCOMPARE(defaultPlotProperties, before);
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, 444.0);
    QCOMPARE(entries(row), QStringList{QStringLiteral("Default")});
    QVERIFY(QFileInfo::exists(path(QStringLiteral("Default.ivp"))));
}

// Goes through three reasons for a failed save: no folder, a bad name and a file that cannot be
// written. In each case savePreset() returns null with a message, and the checks on the list show
// that no entry is left behind.
void TestPropertiesFileRow::saveFailures()
{
    QString error;
    {
        // "plain" is a file, so a folder "plain/presets" cannot be created beneath it.
        QVERIFY(TestSupport::writeFile(path(QStringLiteral("plain")), "a file"));
        PropertiesFileRow row(nullptr, path(QStringLiteral("plain/presets")));
        QVERIFY(!row.savePreset(preset(QStringLiteral("Oak"), 100), &error));
        QCOMPARE(error, QStringLiteral("Cannot create the preset folder."));
        QCOMPARE(entries(row), QStringList{QStringLiteral("Default")});
    }
    PropertiesFileRow row(nullptr, m_dir->path());
    QVERIFY(!row.savePreset(preset(QStringLiteral("a/b"), 100), &error));
    QCOMPARE(error, QStringLiteral("Enter a valid preset name without path separators or reserved characters."));

    // A folder in the way of the preset's file.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Oak.ivp")));
    // The name is valid and the folder exists, so the save gets as far as opening the file. That
    // fails because a directory cannot be opened for writing.
    QVERIFY(!row.savePreset(preset(QStringLiteral("Oak"), 100), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Could not save preset 'Oak': ")), qPrintable(error));
    // The reason after the colon may differ between systems, so the test asks only that there is
    // one.
    QVERIFY(error.size() > QStringLiteral("Could not save preset 'Oak': ").size());
    QCOMPARE(entries(row), QStringList{QStringLiteral("Default")});
    QVERIFY(!row.findPreset(QStringLiteral("Oak")));
}

void TestPropertiesFileRow::deleteRemovesEntryAndFile()
{
    QVERIFY(writePreset(path(QStringLiteral("Oak.ivp")), preset(QStringLiteral("Oak"), 210)));
    QVERIFY(writePreset(path(QStringLiteral("Pine.ivp")), preset(QStringLiteral("Pine"), 220)));
    PropertiesFileRow row(nullptr, m_dir->path());
    // The second argument becomes the answer of nameEdited(); false means the name was set by code
    // and not entered by the user.
    row.setCurrentPresetName(QStringLiteral("Oak"), false);
    QVERIFY(buttonOf(row, "presetDeleteBtn")->isEnabled());

    QString error;
    QVERIFY(row.deletePreset(QStringLiteral("Oak"), &error));
    QVERIFY(error.isEmpty());
    // The deleted preset was the one shown. Its name may not stay in the field as if it were still
    // listed, so the text falls back to "Custom".
    QCOMPARE(row.currentText(), QStringLiteral("Custom"));
    QCOMPARE(entries(row), (QStringList{QStringLiteral("Default"), QStringLiteral("Pine")}));
    QVERIFY(!buttonOf(row, "presetDeleteBtn")->isEnabled());
    QVERIFY(!row.findPreset(QStringLiteral("Oak")));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("Oak.ivp"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("Pine.ivp"))));
}

// "Default" is protected even when its file exists, " Oak" is not trimmed, "oak" differs in case
// and "Birch" is unknown. The call returns false and leaves the error empty, so a caller can tell
// a refusal from a file that could not be deleted.
void TestPropertiesFileRow::deleteRefusals()
{
    QVERIFY(writePreset(path(QStringLiteral("Oak.ivp")), preset(QStringLiteral("Oak"), 210)));
    QVERIFY(writePreset(path(QStringLiteral("Default.ivp")), preset(QStringLiteral("Default"), 210)));
    PropertiesFileRow row(nullptr, m_dir->path());
    for (const QString &name : {QStringLiteral("Default"), QStringLiteral(" Oak"), QStringLiteral("oak"),
                                QStringLiteral("Birch")}) {
        QString error;
        QVERIFY2(!row.deletePreset(name, &error), qPrintable(name));
        QVERIFY(error.isEmpty());
    }
    QVERIFY(QFileInfo::exists(path(QStringLiteral("Oak.ivp"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("Default.ivp"))));
    QCOMPARE(entries(row), (QStringList{QStringLiteral("Default"), QStringLiteral("Oak")}));
}

void TestPropertiesFileRow::deleteOfVanishedFile()
{
    QVERIFY(writePreset(path(QStringLiteral("Oak.ivp")), preset(QStringLiteral("Oak"), 210)));
    PropertiesFileRow row(nullptr, m_dir->path());
    // The file goes after the row has listed it, as when another program deletes it. Since the
    // wanted result is already there, deletePreset() reports success and still removes the entry.
    QVERIFY(QFile::remove(path(QStringLiteral("Oak.ivp"))));
    QString error;
    QVERIFY(row.deletePreset(QStringLiteral("Oak"), &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(entries(row), QStringList{QStringLiteral("Default")});
}

// Where file names are case-sensitive, saving to "Oak.ivp" would put a second file beside
// "Oak.IVP". The row therefore has to go on using the file name it found, for saving as well as
// for deleting.
void TestPropertiesFileRow::upperCaseExtensionKeepsItsFile()
{
    QVERIFY(writePreset(path(QStringLiteral("Oak.IVP")), preset(QStringLiteral("Oak"), 210)));
    QString error;
    {
        PropertiesFileRow row(nullptr, m_dir->path());
        QCOMPARE(entries(row), (QStringList{QStringLiteral("Default"), QStringLiteral("Oak")}));
        QVERIFY(row.savePreset(preset(QStringLiteral("Oak"), 345), &error));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("Oak.IVP")});
        std::unique_ptr<PlotProperties> stored(getPlotPropertiesFromFile(path(QStringLiteral("Oak.IVP"))));
        QCOMPARE(stored->infill.engraveSpeed, 345.0);
    }
    // A new row has nothing but the folder to go by, so the speed of 345 found below must have
    // come from the file.
    PropertiesFileRow row(nullptr, m_dir->path());
    QCOMPARE(entries(row), (QStringList{QStringLiteral("Default"), QStringLiteral("Oak")}));
    QCOMPARE(row.findPreset(QStringLiteral("Oak"))->infill.engraveSpeed, 345.0);
    QVERIFY2(row.deletePreset(QStringLiteral("Oak"), &error), qPrintable(error));
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

void TestPropertiesFileRow::buttonsFollowTypedName()
{
    QVERIFY(writePreset(path(QStringLiteral("Oak.ivp")), preset(QStringLiteral("Oak"), 210)));
    PropertiesFileRow row(nullptr, m_dir->path());
    QLineEdit *edit = comboOf(row)->lineEdit();
    QToolButton *save = buttonOf(row, "presetSaveBtn");
    QToolButton *remove = buttonOf(row, "presetDeleteBtn");
    QVERIFY(!row.nameEdited());

    // With the old text selected, the first key typed replaces "Default" instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral(" Oak"));
    QCOMPARE(row.currentText(), QStringLiteral(" Oak"));
    QVERIFY(row.nameEdited());
    // The field keeps the leading blank, but the buttons work with the trimmed name. "Oak" is
    // listed and can be deleted.
    QVERIFY(remove->isEnabled());
    QCOMPARE(save->toolTip(), QStringLiteral("Save settings as 'Oak'"));

    // The text is now " Oaks", which matches no preset, so deleting is switched off while saving
    // under the new name stays possible.
    QTest::keyClicks(edit, QStringLiteral("s"));
    QVERIFY(!remove->isEnabled());
    QCOMPARE(save->toolTip(), QStringLiteral("Save settings as 'Oaks'"));

    row.setCurrentPresetName(QStringLiteral("Custom"), false);
    QVERIFY(!row.nameEdited());
    QCOMPARE(row.currentText(), QStringLiteral("Custom"));
    QCOMPARE(save->toolTip(), QStringLiteral("Enter a name in Properties and save these settings"));
    // Saving stays enabled under "Custom" although that is no valid preset name; the tooltip then
    // asks for a name.
    QVERIFY(save->isEnabled());
    QVERIFY(!remove->isEnabled());

    QSignalSpy saveSpy(&row, &PropertiesFileRow::saveRequested);
    QSignalSpy deleteSpy(&row, &PropertiesFileRow::deleteRequested);
    row.setCurrentPresetName(QStringLiteral("Oak"), true);
    QVERIFY(row.nameEdited());
    QCOMPARE(comboOf(row)->currentIndex(), 1);
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(saveSpy.count(), 1);
    QCOMPARE(deleteSpy.count(), 1);
}

void TestPropertiesFileRow::shownNameHoldsItsEntry()
{
    QVERIFY(writePreset(path(QStringLiteral("Oak.ivp")), preset(QStringLiteral("Oak"), 210)));
    QVERIFY(writePreset(path(QStringLiteral("Pine.ivp")), preset(QStringLiteral("Pine"), 220)));
    PropertiesFileRow row(nullptr, m_dir->path());
    QComboBox *combo = comboOf(row);
    QCOMPARE(entries(row), (QStringList{"Default", "Oak", "Pine"}));
    // Pairs a name with the index expected for it, -1 for a name that is not listed. The order
    // jumps about so that a stale index shows up: after "Pine" at 2, "Custom" has to bring it back
    // to -1.
    const QList<QPair<QString, int>> shown{{"Pine", 2}, {"Custom", -1}, {"Oak", 1}, {"oak", -1}, {"Default", 0}};
    for (const auto &name : shown) {
        row.setCurrentPresetName(name.first, false);
        // Changing the index of an editable combo also rewrites its text. The row has to end up
        // with the wanted text even where the index becomes -1.
        QCOMPARE(combo->currentText(), name.first);
        QCOMPARE(combo->currentIndex(), name.second);
    }
}

void TestPropertiesFileRow::clickOnCustomSelectsAll()
{
    PropertiesFileRow row(nullptr, m_dir->path());
    row.show();
    // Keyboard focus goes to widgets in the active window, and the click below is expected to give
    // the field focus.
    QApplication::setActiveWindow(&row);
    QVERIFY(QTest::qWaitForWindowActive(&row));
    row.setCurrentPresetName(QStringLiteral("Custom"), false);
    QLineEdit *edit = comboOf(row)->lineEdit();
    // Clears any selection left over, so that the one found after the click was made by the click.
    edit->deselect();

    // Four pixels from the left edge a plain click would just place the cursor before the text.
    // Typing "Pine" would then give "PineCustom".
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(4, edit->height() / 2));
    QVERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QStringLiteral("Custom"));
    QTest::keyClicks(edit, QStringLiteral("Pine"));
    QCOMPARE(row.currentText(), QStringLiteral("Pine"));

    // Once the text is no longer "Custom", clicks place the cursor as usual.
    edit->selectAll();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(4, edit->height() / 2));
    QVERIFY(edit->selectedText().isEmpty());
}

void TestPropertiesFileRow::leavingFieldWithListedNameSelectsNothing()
{
    QVERIFY(writePreset(path(QStringLiteral("Acrylic.ivp")), preset(QStringLiteral("Acrylic"), 77)));
    QWidget window;
    // The window owns both widgets and deletes them when it goes out of scope. The second field is
    // there to take the focus away from the combo.
    auto *row = new PropertiesFileRow(&window, m_dir->path());
    auto *other = new QLineEdit(&window);
    other->move(0, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QComboBox *combo = comboOf(*row);
    // In Qt 5 activated exists for int and for QString, so the overload has to be named.
    QSignalSpy activated(combo, QOverload<int>::of(&QComboBox::activated));
    QSignalSpy selected(row, &PropertiesFileRow::presetSelected);
    combo->setFocus();
    QTRY_VERIFY(combo->lineEdit()->hasFocus());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Acrylic"));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    QCOMPARE(row->currentText(), QStringLiteral("Acrylic"));
    // A plain editable combo looks up its text when editing ends, makes the matching entry current
    // and emits activated. That would count as choosing "Acrylic", although the user has only
    // typed a name and moved on, so the index must stay on "Default".
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(activated.count(), 0);
    QCOMPARE(selected.count(), 0);
}

// The down and up keys on the closed combo count as choices by the user, so each sends one signal.
// It carries the row's own record, and for "Default" the program-wide one.
void TestPropertiesFileRow::choosingEntryEmitsPreset()
{
    QVERIFY(writePreset(path(QStringLiteral("Acrylic.ivp")), preset(QStringLiteral("Acrylic"), 77)));
    PropertiesFileRow row(nullptr, m_dir->path());
    QSignalSpy selected(&row, &PropertiesFileRow::presetSelected);
    QComboBox *combo = comboOf(row);

    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).value<PlotProperties *>(), row.findPreset(QStringLiteral("Acrylic")));
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).value<PlotProperties *>(), defaultPlotProperties);
}

// Alder and Beech hold equal values, so values alone cannot tell them apart. The first argument
// gives the values to look up; the second contributes its name, which is tried first. Its speed of
// 0 matches no preset and has no effect. At the end, 180.0000004 is 0.0000004 away from Cedar's
// 180, less than a millionth, and still counts as equal.
void TestPropertiesFileRow::labelForValues()
{
    QVERIFY(writePreset(path(QStringLiteral("Alder.ivp")), preset(QString(), 150)));
    QVERIFY(writePreset(path(QStringLiteral("Beech.ivp")), preset(QString(), 150)));
    QVERIFY(writePreset(path(QStringLiteral("Cedar.ivp")), preset(QString(), 180)));
    PropertiesFileRow row(nullptr, m_dir->path());

    const PlotProperties shared = preset(QStringLiteral("Beech"), 150);
    // The record's own preset wins over an earlier preset with equal values.
    QCOMPARE(row.presetNameFor(shared, shared), QStringLiteral("Beech"));
    // A named preset holding other values gives way to the first match.
    QCOMPARE(row.presetNameFor(shared, preset(QStringLiteral("Cedar"), 0)), QStringLiteral("Alder"));
    // "Custom" names no preset, so the values decide, and 180 is found in Cedar alone.
    QCOMPARE(row.presetNameFor(preset(QString(), 180), preset(QStringLiteral("Custom"), 0)),
             QStringLiteral("Cedar"));
    QCOMPARE(row.presetNameFor(*defaultPlotProperties, preset(QStringLiteral("Oak"), 0)),
             QStringLiteral("Default"));
    // A known name does not help when the values differ: 999 matches no preset and gives "Custom".
    QCOMPARE(row.presetNameFor(preset(QString(), 999), preset(QStringLiteral("Default"), 0)),
             QStringLiteral("Custom"));
    // Values within a millionth are equal.
    QCOMPARE(row.presetNameFor(preset(QString(), 180.0000004), preset(QString(), 0)),
             QStringLiteral("Cedar"));
}

void TestPropertiesFileRow::delegateMinimumHeight_data()
{
    QTest::addColumn<int>("natural");
    QTest::addColumn<int>("shown");
    QTest::newRow("24 px raised") << 24 << 30;
    QTest::newRow("30 px kept") << 30 << 30;
    QTest::newRow("36 px kept") << 36 << 36;
}

void TestPropertiesFileRow::delegateMinimumHeight()
{
    QFETCH(int, natural);
    QFETCH(int, shown);
    QStandardItemModel model;
    auto *item = new QStandardItem(QStringLiteral("Acrylic"));
    // The base delegate returns this size as its hint, so the test sets the natural height without
    // depending on font or style.
    item->setData(QSize(70, natural), Qt::SizeHintRole);
    model.appendRow(item);
    QListView view;
    // The view does not take ownership of its delegate, so a local object will do. The argument is
    // the least height of an entry.
    ComboPopupDelegate delegate(30);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.visualRect(model.index(0, 0)).height(), shown);
    // Only the height is raised; the width of 70 passes through unchanged.
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model.index(0, 0)), QSize(70, shown));
}

INKVANE_TEST_MAIN(TestPropertiesFileRow)
#include "tst_propertiesfilerow.moc"
