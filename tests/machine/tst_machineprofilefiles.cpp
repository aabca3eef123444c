/*
 * Checks the bytes of the two files that hold the machine profile and the advanced motion
 * settings, and how they are read back. Expected bytes are packed by the helpers here, so a
 * mistake shared by the program's reader and writer cannot cancel out as it could in a plain round
 * trip. The cases work on the real paths under ProgramData, cleared before and after each one, so
 * two runs must not share that folder. Besides the layout they cover short and damaged files,
 * fallback values and failing writes.
 */
#include "common/FileSizeLimit.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "machine/AdvanceConfigProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineProfileFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Big-endian packing of the file fields, written here from the file layout
// rather than through the stream the program uses.
QByteArray be32(quint32 value)
{
    QByteArray bytes;
    // Shifting from the top byte down makes the result independent of the host's byte order: 300
    // gives 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

// Packs the IEEE 754 bits of the value, high byte first, so -0.25 becomes BF D0 followed by six
// zero bytes.
QByteArray beDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((bits >> shift) & 0xFF));
    return bytes;
}

// Mirrors the QDataStream form of a QString: a length in bytes, not characters, then UTF-16 units
// with the high byte first. "new" gives 00 00 00 06 and six bytes. A null string is the length
// 0xFFFFFFFF alone, while an empty one that is not null has length 0.
QByteArray beString(const QString &text)
{
    if (text.isNull())
        return be32(0xFFFFFFFFu);
    QByteArray bytes = be32(quint32(text.size() * 2));
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

QByteArray beDoubles(std::initializer_list<double> values)
{
    QByteArray bytes;
    for (const double value : values)
        bytes += beDouble(value);
    return bytes;
}

// Model 2's factory settings in file order, from the factory table.
QByteArray goldenAdvanceConfigOfModel2()
{
    // The size is 4 + 14 * 8 + 12 * 8 + 8 + 4 + 8 = 232 bytes. The second integer sits at offset
    // 220, between the last two doubles, so the doubles are not one unbroken run.
    return be32(2)
        + beDoubles({16, 10, 1300.1, 920.1, 72, 72, 5, 5000, 5000, 5000, 0.8, 22, 50, 50})
        + beDoubles({300, 3000, 30000, 400, 3000, 30000, 800, 10000, 100000, 150, 3000, 30000})
        + beDouble(0.08) + be32(0) + beDouble(1.0);
}

ConfigProperties fjellProfile()
{
    ConfigProperties config;
    config.model = QStringLiteral("Inkvane Fjell");
    config.machineSpeed = 1;
    config.machinePower = 2;
    config.engravingSpeed = 3;
    config.cuttingSpeed = 4;
    config.reverseOffset = -0.25;
    config.ethernetIp = QStringLiteral("192.168.1.7");
    config.wifiIp = QStringLiteral("10.42.0.1");
    config.communication = QString();
    config.runPlan = QStringLiteral("Modern");
    config.dashboardVersion = QStringLiteral("new");
    return config;
}

// The communication name lies between the two addresses. fjellProfile() leaves it null, and the
// writer has to put USB/UART in its place. The whole record takes 164 bytes.
QByteArray goldenFjellProfile()
{
    return beString(QStringLiteral("Inkvane Fjell")) + beDoubles({1, 2, 3, 4, -0.25})
        + beString(QStringLiteral("192.168.1.7")) + beString(QStringLiteral("USB/UART"))
        + beString(QStringLiteral("10.42.0.1")) + beString(QStringLiteral("Modern"))
        + beString(QStringLiteral("new"));
}

// Compares the eleven fields that fjellProfile() sets; a field added to the record goes unchecked
// until it is listed here too. Doubles are compared exactly, which works because the file carries
// their full bits. Null and empty strings count as equal.
bool sameConfig(const ConfigProperties &a, const ConfigProperties &b)
{
    return a.model == b.model && a.machineSpeed == b.machineSpeed && a.machinePower == b.machinePower
        && a.engravingSpeed == b.engravingSpeed && a.cuttingSpeed == b.cuttingSpeed
        && a.reverseOffset == b.reverseOffset && a.ethernetIp == b.ethernetIp && a.wifiIp == b.wifiIp
        && a.communication == b.communication && a.runPlan == b.runPlan
        && a.dashboardVersion == b.dashboardVersion;
}

} // namespace

class TestMachineProfileFiles : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after every test function, and around each row of
    // a data-driven one, so no row sees files left by another.
    void init();
    void cleanup();

    void filesLieInSharedDataFolder();

    void configGoldenBytes();
    void configReadsIntoDefaultRecord();
    void configOlderFileStopsAfterDoubles();
    void configEmptyCommunicationReadsAsSerial();
    void configUnopenableLeavesRecord();
    void configNullRecord();
    void configDefaultReverseOffsetIsNotSet();
    void storedModel_data();
    void storedModel();

    void advanceGoldenBytes();
    void advanceRejected_data();
    void advanceRejected();
    void advanceExtraBytesStillRead();
    void advanceNullRecordAndMissingFile();

    void factoryValues_data();
    void factoryValues();

    void writeFailureKeepsOldFile_data();
    void writeFailureKeepsOldFile();
    void writeOntoFolderFails();

private:
    static void removeProfileFiles();
};

// Some cases put a folder at a profile path to make opening fail. QFile::remove() does not delete
// folders, so without the recursive removal the next case would start with a blocked path.
void TestMachineProfileFiles::removeProfileFiles()
{
    for (const QString &path : {configPropertiesPath(), advanceConfigPath()}) {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

void TestMachineProfileFiles::init()
{
    removeProfileFiles();
}

void TestMachineProfileFiles::cleanup()
{
    removeProfileFiles();
}

void TestMachineProfileFiles::filesLieInSharedDataFolder()
{
    const QString programData = qEnvironmentVariable("ProgramData");
    QVERIFY2(!programData.isEmpty(), "the test runner sets a private ProgramData");
    QCOMPARE(QFileInfo(configPropertiesPath()).fileName(), QStringLiteral("configProperties.txt"));
    QCOMPARE(QFileInfo(advanceConfigPath()).fileName(), QStringLiteral("advanceConfig.log"));
    // The added slash keeps a sibling folder, whose name merely begins with the same text, from
    // passing as the ProgramData folder.
    QVERIFY(configPropertiesPath().startsWith(programData + QLatin1Char('/')));
    QCOMPARE(QFileInfo(advanceConfigPath()).path(), QFileInfo(configPropertiesPath()).path());
}

void TestMachineProfileFiles::configGoldenBytes()
{
    QVERIFY(writeConfigProperties(fjellProfile()));
    QCOMPARE(readFile(configPropertiesPath()), goldenFjellProfile());
    QCOMPARE(storedMachineModel(), 3);
}

void TestMachineProfileFiles::configReadsIntoDefaultRecord()
{
    QVERIFY(writeFile(configPropertiesPath(), goldenFjellProfile()));
    ConfigProperties read;
    QVERIFY(readConfigProperties(&read));
    ConfigProperties expected = fjellProfile();
    expected.communication = QStringLiteral("USB/UART");
    QVERIFY(sameConfig(read, expected));
}

// A file that ends after the five doubles, 68 bytes here, still counts as read. The missing
// strings come back empty, except the communication, which falls back to USB/UART.
void TestMachineProfileFiles::configOlderFileStopsAfterDoubles()
{
    QVERIFY(writeFile(configPropertiesPath(),
                      beString(QStringLiteral("Inkvane Tarn")) + beDoubles({10, 20, 30, 40, 0.5})));
    // Values left in the record from before do not survive where the file has nothing.
    ConfigProperties read;
    read.ethernetIp = QStringLiteral("1.2.3.4");
    read.wifiIp = QStringLiteral("5.6.7.8");
    read.runPlan = QStringLiteral("Classic");
    read.dashboardVersion = QStringLiteral("old");
    QVERIFY(readConfigProperties(&read));
    QCOMPARE(read.model, QStringLiteral("Inkvane Tarn"));
    QCOMPARE(read.cuttingSpeed, 40.0);
    QCOMPARE(read.reverseOffset, 0.5);
    QVERIFY(read.ethernetIp.isEmpty());
    QVERIFY(read.wifiIp.isEmpty());
    QVERIFY(read.runPlan.isEmpty());
    QVERIFY(read.dashboardVersion.isEmpty());
    QCOMPARE(read.communication, QStringLiteral("USB/UART"));
    QCOMPARE(storedMachineModel(), 2);
}

// The three strings are the Ethernet address, the communication and the Wi-Fi address, in file
// order. The communication is empty but not null, so its stored length is 0 and not 0xFFFFFFFF.
void TestMachineProfileFiles::configEmptyCommunicationReadsAsSerial()
{
    // An empty communication stored by an older writer also reads as the serial link.
    QVERIFY(writeFile(configPropertiesPath(),
                      beString(QStringLiteral("Inkvane Brio")) + beDoubles({0, 0, 0, 0, 1e8})
                          + beString(QString()) + beString(QString(QLatin1String(""))) + beString(QString())));
    ConfigProperties read;
    QVERIFY(readConfigProperties(&read));
    QCOMPARE(read.communication, QStringLiteral("USB/UART"));

    // A link that has a name must come back unchanged. The record from the first read is reused,
    // so its old values have to be overwritten.
    ConfigProperties wifi = fjellProfile();
    wifi.communication = QStringLiteral("WiFi");
    QVERIFY(writeConfigProperties(wifi));
    QVERIFY(readConfigProperties(&read));
    QVERIFY(sameConfig(read, wifi));
}

void TestMachineProfileFiles::configUnopenableLeavesRecord()
{
    // A folder in the file's place makes opening fail. The filled record then has to stay as it
    // was, unlike with a short file, and the model falls back to 1.
    QVERIFY(QDir().mkpath(configPropertiesPath()));
    ConfigProperties read = fjellProfile();
    QVERIFY(!readConfigProperties(&read));
    QVERIFY(sameConfig(read, fjellProfile()));
    QCOMPARE(storedMachineModel(), 1);
}

void TestMachineProfileFiles::configNullRecord()
{
    QVERIFY(writeConfigProperties(fjellProfile()));
    QVERIFY(!readConfigProperties(nullptr));
}

// The default of 1e8 marks an offset that was not set. Zero and 1000000 count as not set too,
// while 0.35 is a real offset; the exact upper bound is not pinned down here.
void TestMachineProfileFiles::configDefaultReverseOffsetIsNotSet()
{
    const ConfigProperties config;
    QCOMPARE(config.reverseOffset, 100000000.0);
    QVERIFY(!config.hasReverseOffset());
    ConfigProperties set;
    set.reverseOffset = 0.35;
    QVERIFY(set.hasReverseOffset());
    set.reverseOffset = 0;
    QVERIFY(!set.hasReverseOffset());
    set.reverseOffset = 1000000;
    QVERIFY(!set.hasReverseOffset());
}

void TestMachineProfileFiles::storedModel_data()
{
    QTest::addColumn<bool>("writeProfile");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("id");
    QTest::newRow("no file") << false << QString() << 1;
    QTest::newRow("Tarn") << true << QStringLiteral("Inkvane Tarn") << 2;
    QTest::newRow("empty name") << true << QString() << 1;
    QTest::newRow("unknown name") << true << QStringLiteral("Inkvane Vidde") << 1;
}

void TestMachineProfileFiles::storedModel()
{
    QFETCH(bool, writeProfile);
    QFETCH(QString, model);
    QFETCH(int, id);
    if (writeProfile) {
        ConfigProperties config;
        config.model = model;
        QVERIFY(writeConfigProperties(config));
    }
    QCOMPARE(storedMachineModel(), id);
}

void TestMachineProfileFiles::advanceGoldenBytes()
{
    const AdvanceConfigProperties factory = defaultAdvanceConfig(2);
    QVERIFY(writeAdvanceConfig(factory));
    const QByteArray golden = goldenAdvanceConfigOfModel2();
    QCOMPARE(golden.size(), 232);
    QCOMPARE(readFile(advanceConfigPath()), golden);

    AdvanceConfigProperties read;
    QVERIFY(readAdvanceConfig(&read));
    QVERIFY(read == factory);

    // A firmware's own values travel through the file unchanged.
    AdvanceConfigProperties carried = factory;
    // Both values need more than one byte: narrowed to eight bits, 258 would come back as 2 and
    // 300 as 44.
    carried.machineKind = 258;
    carried.firmwareFlag = 300;
    QVERIFY(writeAdvanceConfig(carried));
    QCOMPARE(readFile(advanceConfigPath()).mid(220, 4), be32(300));
    QVERIFY(readAdvanceConfig(&read));
    QVERIFY(read == carried);
}

void TestMachineProfileFiles::advanceRejected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray golden = goldenAdvanceConfigOfModel2();
    // Offsets of single doubles: travel speed is the 18th double after the int.
    const int travelSpeed = 4 + 17 * 8;
    // Fourteen single doubles come first, then the jog, travel, fill and cutting triples, so
    // cutting jerk is the 26th double, at byte 204.
    const int cuttingJerk = 4 + 25 * 8;
    QByteArray zeroTravel = golden;
    zeroTravel.replace(travelSpeed, 8, beDouble(0));
    QByteArray negativeJerk = golden;
    negativeJerk.replace(cuttingJerk, 8, beDouble(-1));
    QByteArray zeroJerk = golden;
    zeroJerk.replace(cuttingJerk, 8, beDouble(0));
    QTest::newRow("travel speed 0") << zeroTravel;
    QTest::newRow("cutting jerk 0") << zeroJerk;
    QTest::newRow("cutting jerk negative") << negativeJerk;
    QTest::newRow("one byte short") << golden.left(231);
    // This cut falls in the middle of the cutting acceleration, which occupies bytes 196 to 203.
    QTest::newRow("200 bytes") << golden.left(200);
    QTest::newRow("empty") << QByteArray();
}

void TestMachineProfileFiles::advanceRejected()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(advanceConfigPath(), bytes));
    // Model 1 values with a keypad power of 42 match neither the file nor a factory set, so a
    // record that was partly filled or reset to defaults would differ from the copy.
    AdvanceConfigProperties held = defaultAdvanceConfig(1);
    held.keypadLaserPower = 42;
    const AdvanceConfigProperties before = held;
    QVERIFY(!readAdvanceConfig(&held));
    QVERIFY(held == before);
}

// The file is 240 bytes long here, so 232 is a lower limit for the reader and not an exact length.
void TestMachineProfileFiles::advanceExtraBytesStillRead()
{
    QVERIFY(writeFile(advanceConfigPath(), goldenAdvanceConfigOfModel2() + QByteArray(8, '\x7f')));
    AdvanceConfigProperties read;
    QVERIFY(readAdvanceConfig(&read));
    QVERIFY(read == defaultAdvanceConfig(2));
}

void TestMachineProfileFiles::advanceNullRecordAndMissingFile()
{
    AdvanceConfigProperties read;
    QVERIFY(!readAdvanceConfig(&read)); // no file yet
    QVERIFY(read == AdvanceConfigProperties());
    QVERIFY(writeAdvanceConfig(defaultAdvanceConfig(1)));
    QVERIFY(!readAdvanceConfig(nullptr));
    QVERIFY(readAdvanceConfig(&read));
    QVERIFY(read == defaultAdvanceConfig(1));
}

void TestMachineProfileFiles::factoryValues_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("machineKind");
    QTest::addColumn<QVector<double>>("values"); // every double field in declaration order

    const QVector<double> small{7, 5, 610.1, 458.1, 72, 72, 5, 5000, 5000, 800, 0.85, 16, 30, 50,
                                100, 3000, 30000, 200, 3000, 30000, 500, 10000, 100000,
                                100, 10000, 100000, 0.08, 1.0};
    const QVector<double> large{16, 10, 1300.1, 920.1, 72, 72, 5, 5000, 5000, 5000, 0.8, 22, 50, 50,
                                300, 3000, 30000, 400, 3000, 30000, 800, 10000, 100000,
                                150, 3000, 30000, 0.08, 1.0};
    QTest::newRow("1") << 1 << 1 << small;
    QTest::newRow("2") << 2 << 2 << large;
    // Numbers without a factory set of their own, here 3, 0 and 7, get the values and machine kind
    // of model 2.
    QTest::newRow("3") << 3 << 2 << large;
    QTest::newRow("0") << 0 << 2 << large;
    QTest::newRow("7") << 7 << 2 << large;
}

void TestMachineProfileFiles::factoryValues()
{
    QFETCH(int, model);
    QFETCH(int, machineKind);
    QFETCH(QVector<double>, values);
    const AdvanceConfigProperties c = defaultAdvanceConfig(model);
    // The order must match the value lists in the data function. The two integers are compared on
    // their own below, so the rotary ratio directly follows the positional error, although the
    // file has the flag between them.
    const QVector<double> actual{c.initialOffsetX, c.initialOffsetY, c.workspaceSizeX, c.workspaceSizeY,
                                 c.mmPerRotationX, c.mmPerRotationY, c.mmPerRotationZ,
                                 c.stepsPerRotationX, c.stepsPerRotationY, c.stepsPerRotationZ,
                                 c.maxLaserPowerMultiplier, c.keypadLaserPower, c.keypadTravelSpeed,
                                 c.homePositionSpeed, c.jog.speed, c.jog.acceleration, c.jog.jerk,
                                 c.travel.speed, c.travel.acceleration, c.travel.jerk,
                                 c.fillImage.speed, c.fillImage.acceleration, c.fillImage.jerk,
                                 c.cutting.speed, c.cutting.acceleration, c.cutting.jerk,
                                 c.maxPositionalError, c.rotaryReductionRatio};
    QCOMPARE(actual, values);
    QCOMPARE(c.machineKind, machineKind);
    QCOMPARE(c.firmwareFlag, 0);
    QVERIFY(c.hasValidMotionLimits());
}

void TestMachineProfileFiles::writeFailureKeepsOldFile_data()
{
    QTest::addColumn<bool>("advance");
    QTest::newRow("configProperties.txt") << false;
    QTest::newRow("advanceConfig.log") << true;
}

void TestMachineProfileFiles::writeFailureKeepsOldFile()
{
    QFETCH(bool, advance);
    const QString path = advance ? advanceConfigPath() : configPropertiesPath();
    ConfigProperties config = fjellProfile();
    AdvanceConfigProperties settings = defaultAdvanceConfig(1);
    const auto write = [&] { return advance ? writeAdvanceConfig(settings) : writeConfigProperties(config); };
    QVERIFY(write());
    const QByteArray previous = readFile(path);
    // Both files are well above the limit of 48 set below, with 164 and 232 bytes, so the second
    // write cannot fit.
    QVERIFY(previous.size() > 100);

    config.ethernetIp = QStringLiteral("192.168.200.201");
    config.communication = QStringLiteral("Ethernet");
    settings = defaultAdvanceConfig(2);
    bool written = true;
    {
        // The limit object lives in this block alone, so the checks and the final write below run
        // without it.
        const FileSizeLimit limit(48);
        QVERIFY(limit.isActive());
        written = write();
    }
    QVERIFY(!written);
    // The folder listing after this expects a single name, which relies on init() having removed
    // the other profile file from the same folder.
    QCOMPARE(readFile(path), previous);
    // No half-written temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

    // With the limit gone the same call succeeds, so the failed attempt left nothing behind that
    // blocks later writes.
    QVERIFY(write());
    QVERIFY(readFile(path) != previous);
}

// With a folder at the target path a write has to report failure and leave the folder standing,
// not replace it with a file.
void TestMachineProfileFiles::writeOntoFolderFails()
{
    QVERIFY(QDir().mkpath(configPropertiesPath()));
    QVERIFY(QDir().mkpath(advanceConfigPath()));
    QVERIFY(!writeConfigProperties(fjellProfile()));
    QVERIFY(!writeAdvanceConfig(defaultAdvanceConfig(2)));
    QVERIFY(QFileInfo(configPropertiesPath()).isDir());
    QVERIFY(QFileInfo(advanceConfigPath()).isDir());
}

// The test class is declared in this source file, so the moc output has to be included after it
// for Q_OBJECT to work.
INKVANE_TEST_MAIN(TestMachineProfileFiles)
#include "tst_machineprofilefiles.moc"
