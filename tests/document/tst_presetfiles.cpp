/*
 * Checks saving and loading of preset files, including files in older layouts and files that
 * cannot be read, and the choice of folder for presets. A current file is a 4-byte tag, a 2-byte
 * version and the streamed record; the older form is the record alone. Loading an unreadable file
 * gives a fresh copy of the default record, which the caller must delete. Reads may switch the
 * process-wide stream version, so cleanup() checks after each test that it is 1 again. The
 * older-form writer relies on that too, as it needs the full record to cut from.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "document/PlotProperties.h"
#include "document/PresetFiles.h"

#include <QDataStream>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// The older form: the record alone, optionally without the infill's last field.
QByteArray olderFormBytes(const PlotProperties &p, bool withAirAssist)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(17);
    out << p;
    if (!withAirAssist) {
        // Cut the 4 bytes of the last infill field out (offset 56 of the infill part).
        const int nameBytes = p.name.isNull() ? 4 : 4 + 2 * p.name.size();
        // For "Walnut" the name takes 4 + 12 = 16 bytes, so the cut falls at offset 72 and the
        // record shrinks from 124 to 120 bytes.
        bytes.remove(nameBytes + 56, 4);
    }
    return bytes;
}

// The name, speed, air assist, dot time, passes and power differ from the default record, so a
// load that quietly fell back to the defaults cannot pass as a successful read.
PlotProperties samplePreset()
{
    PlotProperties p;
    p.name = QStringLiteral("Walnut");
    p.infill.engraveSpeed = 250;
    p.infill.airAssist = 0;
    p.infill.dotTime = 80;
    p.outline.passes = 3;
    p.outline.maxPower = 65;
    return p;
}

} // namespace

class TestPresetFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void defaultPresetFile();
    void roundTrip();
    void taggedVersionZero();
    void olderForm_data();
    void olderForm();
    void olderFormNullName();
    void unreadableFiles_data();
    void unreadableFiles();
    void saveNullPreset();
    void saveFailureKeepsOldFile();
    void directories();
    void directoryFallsBackToProgramFolder();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestPresetFiles::initTestCase()
{
    // The application data path is built from these two names, so they are set before any test
    // asks for that folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QVERIFY(m_dir.isValid());
}

void TestPresetFiles::cleanup()
{
    // Every read must hand the process-wide version back.
    QCOMPARE(presetStreamVersion(), quint16(1));
}

void TestPresetFiles::defaultPresetFile()
{
    QString error;
    QVERIFY(savePlotPropertiesToFile(path("Default.ivp"), defaultPlotProperties, &error));
    const QByteArray bytes = TestSupport::readFile(path("Default.ivp"));
    // The size is 4 for the tag, 2 for the version, 4 + 14 for the name "Default", 60 for the
    // infill and 48 for the outline.
    QCOMPARE(bytes.size(), 132);
    QCOMPARE(bytes.left(4), QByteArray("IVP1"));
    QCOMPARE(bytes.mid(4, 2).toHex(), QByteArray("0001"));
    QCOMPARE(bytes.mid(6, 4).toHex(), QByteArray("0000000e"));
}

void TestPresetFiles::roundTrip()
{
    const PlotProperties written = samplePreset();
    // The error pointer is optional; null is passed here on purpose.
    QVERIFY(savePlotPropertiesToFile(path("walnut.ivp"), &written, nullptr));
    std::unique_ptr<PlotProperties> read(getPlotPropertiesFromFile(path("walnut.ivp")));
    QVERIFY(read);
    QCOMPARE(read->name, written.name);
    QVERIFY(*read == written);
    QCOMPARE(read->infill.airAssist, 0);
}

void TestPresetFiles::taggedVersionZero()
{
    QByteArray bytes("IVP1");
    // These two zero bytes are the version field. Version 0 means the infill part lacks its last 4
    // bytes, so the reader has to fill in airAssist as 2.
    bytes.append('\0').append('\0');
    bytes.append(olderFormBytes(samplePreset(), false));
    QVERIFY(TestSupport::writeFile(path("v0.ivp"), bytes));
    std::unique_ptr<PlotProperties> read(getPlotPropertiesFromFile(path("v0.ivp")));
    QCOMPARE(read->name, QStringLiteral("Walnut"));
    QCOMPARE(read->infill.airAssist, 2);
    // The outline follows the infill, so these values come out right only if the reader skipped
    // exactly 56 infill bytes and not 60.
    QCOMPARE(read->outline.passes, 3);
    QCOMPARE(read->outline.maxPower, 65.0);
}

void TestPresetFiles::olderForm_data()
{
    QTest::addColumn<bool>("withAirAssist");
    QTest::addColumn<int>("airAssist");
    // An untagged file carries no version, so the two forms differ only in length: 56 + 48 = 104
    // bytes after the name, or 60 + 48 = 108. The stored airAssist is 0, so a 2 shows that the
    // field was filled in.
    QTest::newRow("104 bytes after the name") << false << 2;
    QTest::newRow("108 bytes after the name") << true << 0;
}

void TestPresetFiles::olderForm()
{
    QFETCH(bool, withAirAssist);
    QFETCH(int, airAssist);
    QVERIFY(TestSupport::writeFile(path("old.ivp"), olderFormBytes(samplePreset(), withAirAssist)));
    std::unique_ptr<PlotProperties> read(getPlotPropertiesFromFile(path("old.ivp")));
    QCOMPARE(read->name, QStringLiteral("Walnut"));
    QCOMPARE(read->infill.airAssist, airAssist);
    QCOMPARE(read->infill.engraveSpeed, 250.0);
    QCOMPARE(read->outline.passes, 3);
}

void TestPresetFiles::olderFormNullName()
{
    // A null name's length field (0xFFFFFFFF) must not be taken for a length.
    PlotProperties p = samplePreset();
    p.name = QString();
    QVERIFY(TestSupport::writeFile(path("nullname.ivp"), olderFormBytes(p, true)));
    std::unique_ptr<PlotProperties> read(getPlotPropertiesFromFile(path("nullname.ivp")));
    // QDataStream keeps null and empty strings apart, so the name must come back null and not
    // merely empty.
    QVERIFY(read->name.isNull());
    QCOMPARE(read->infill.airAssist, 0);
    QCOMPARE(read->outline.passes, 3);
    QCOMPARE(read->outline.zStepPerPass, 0.0);
}

void TestPresetFiles::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << false
                             << "getPlotPropertiesFromFile: unable to open file: \"%1\"";
    QTest::newRow("3 bytes") << QByteArray("IVP") << true
                             << "getPlotPropertiesFromFile: corrupt or truncated file, ignoring: \"%1\"";
    // The explicit length 17 is needed because the text contains zero bytes, at which the plain
    // constructor would stop. The content is the tag, version 1, a 4-byte name "AB" and 3 bytes,
    // so the data ends inside the first double.
    QTest::newRow("truncated tagged") << QByteArray("IVP1\0\1\0\0\0\4\0A\0B\1\2\3", 17) << true
                                      << "getPlotPropertiesFromFile: corrupt or truncated file, ignoring: \"%1\"";
}

void TestPresetFiles::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, message);
    // Each row uses its own file name, so the "missing" row cannot find a file written by another
    // row.
    const QString file = path(QStringLiteral("bad-%1.ivp").arg(QTest::currentDataTag()));
    if (exists)
        QVERIFY(TestSupport::writeFile(file, content));

    // Must be set before the load. QtTest fails the row if the expected warning never arrives, so
    // this also checks the message text.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message.arg(file)));
    std::unique_ptr<PlotProperties> read(getPlotPropertiesFromFile(file));
    QVERIFY(read);
    QCOMPARE(read->name, QStringLiteral("Default"));
    QVERIFY(*read == *defaultPlotProperties);
    // The caller deletes the result, so handing out the shared default record itself would destroy
    // it for the rest of the program.
    QVERIFY(read.get() != defaultPlotProperties);
}

void TestPresetFiles::saveNullPreset()
{
    QString error;
    QVERIFY(!savePlotPropertiesToFile(path("null.ivp"), nullptr, &error));
    QVERIFY(!QFile::exists(path("null.ivp")));
}

void TestPresetFiles::saveFailureKeepsOldFile()
{
    // A folder that does not exist cannot take the save file.
    QString error;
    const PlotProperties p = samplePreset();
    // Saving does not create missing parent folders; it returns false and fills in the error text.
    QVERIFY(!savePlotPropertiesToFile(path("no/such/folder/x.ivp"), &p, &error));
    QVERIFY(!error.isEmpty());

    // A path that is a folder: the save cannot replace it; the folder stays.
    QVERIFY(QDir().mkpath(path("afolder.ivp")));
    QVERIFY(!savePlotPropertiesToFile(path("afolder.ivp"), &p, &error));
    QVERIFY(QFileInfo(path("afolder.ivp")).isDir());
}

void TestPresetFiles::directories()
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/savedPlotProperties");
    QCOMPARE(plotPropertiesDirectory(), expected);
    // Asking for the path must also leave the folder in place, so callers can write to it at once.
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(programPresetDirectory(), QCoreApplication::applicationDirPath() + "/savedPlotProperties");
}

void TestPresetFiles::directoryFallsBackToProgramFolder()
{
    // A plain file where the data folder should be makes it impossible to create.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The whole application data folder goes, with all its contents, because the plain file has to
    // take its exact path.
    QVERIFY(QDir(dataFolder).removeRecursively());
    QVERIFY(TestSupport::writeFile(dataFolder, "not a folder"));

    const QString programFolder = programPresetDirectory();
    // Noted before the call, which may create the folder, so that the clean-up at the end removes
    // it only if this test brought it into being.
    const bool existedBefore = QFileInfo::exists(programFolder);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("plotPropertiesDirectory: cannot use \"%1/savedPlotProperties\" "
                                                   "- keeping presets beside the program").arg(dataFolder)));
    QCOMPARE(plotPropertiesDirectory(), programFolder);
    QVERIFY(QFileInfo(programFolder).isDir());

    // Takes the blocking file away so that the data folder can be created again later.
    QFile::remove(dataFolder);
    if (!existedBefore)
        QDir(programFolder).removeRecursively();
}

INKVANE_TEST_MAIN(TestPresetFiles)
#include "tst_presetfiles.moc"
