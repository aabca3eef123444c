/*
 * Checks the typed accessors for the program's settings against the raw entries below them: the
 * key each value is stored under, the default when nothing is stored, and the reading of values
 * that are out of range or of another type. The settings are emptied before each test and data
 * row, so defaults are checked before anything is set. Environment variables, Qt's test mode and
 * the separate photo store are not covered by that clearing, and the tests that change them put
 * them back themselves.
 */
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "update/DownloadServer.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

using namespace AppSettings;

namespace {

// Goes round the setters, and so round their range limits, to imitate an entry edited by hand or
// saved with another type. QSettings objects for the same store share their values within a
// process, so the accessors see the change at once.
void storeRaw(const QString &key, const QVariant &value)
{
    QSettings().setValue(key, value);
}

// A missing entry gives an invalid QVariant, which converts to false, 0 or an empty string. Where
// absence itself matters, the tests use contains() instead.
QVariant storedRaw(const QString &key)
{
    return QSettings().value(key);
}

// A getter and setter pair carried as test data, so that one test body can serve all the on/off
// settings.
struct BoolKey
{
    std::function<bool()> get;
    std::function<void(bool)> set;
};

} // namespace

// Lets BoolKey travel in a QVariant, which addColumn and QFETCH need. The macro must stand at
// global scope, after the type and ahead of its first use as a column.
Q_DECLARE_METATYPE(BoolKey)

class TestAppSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void boolKeys_data();
    void boolKeys();
    void plainValueDefaults();
    void sshLoginSettings();
    void splitSizes_data();
    void splitSizes();
    void svgPixelsPerInch_data();
    void svgPixelsPerInch();
    void planningMethod();
    void cameraBrightnessClamped_data();
    void cameraBrightnessClamped();
    void libraryModes();
    void libraryTestUrls();
    void manifestCounterOnlyRises();
    void lastCheck();
    void startFolders();
    void foreignTypesConvert();
    void photoStoreIsSeparate();
    void downloadAddressesFollowTheServer();
};

void TestAppSettings::initTestCase()
{
    // These names select the store that a default-constructed QSettings opens, so they are set
    // before the first one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
}

void TestAppSettings::init()
{
    // Runs before each data row too, so a value stored by one row can't hide the default that the
    // next one expects.
    QSettings().clear();
}

void TestAppSettings::boolKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<BoolKey>("accessor");
    // The key doubles as the row name, so a failure names the setting concerned.
    const auto row = [](const char *key, bool def, bool (*get)(), void (*set)(bool)) {
        QTest::newRow(key) << QString::fromLatin1(key) << def << BoolKey{get, set};
    };
    row("app/presetsMigrated", false, presetsMigrated, setPresetsMigrated);
    row("canvas/showGrid", false, showGrid, setShowGrid);
    row("canvas/showPreviewGrid", false, showPreviewGrid, setShowPreviewGrid);
    row("canvas/animateSelection", false, animateSelection, setAnimateSelection);
    row("canvas/rulersTopLeft", true, rulersTopLeft, setRulersTopLeft);
    row("canvas/rulersBottomRight", false, rulersBottomRight, setRulersBottomRight);
    row("machine/jogSpeedModes", false, jogSpeedModes, setJogSpeedModes);
    row("machine/zAxisEnabled", true, zAxisEnabled, setZAxisEnabled);
    // The capitalised group name is part of the stored key. Under a changed key, values that users
    // have already saved would no longer be found.
    row("Preferences/engraveFirst", true, engraveFirst, setEngraveFirst);
    row("Preferences/innerFirst", true, innerFirst, setInnerFirst);
    row("Preferences/reduceTravel", true, reduceTravel, setReduceTravel);
    row("Preferences/orderByGroup", false, orderByGroup, setOrderByGroup);
    row("Preferences/importCleanup", true, importCleanup, setImportCleanup);
    row("Preferences/svgDistinctColours", false, svgDistinctColours, setSvgDistinctColours);
    row("camera/lightMarks", false, cameraLightMarks, setCameraLightMarks);
    row("import/alwaysPreview", false, importAlwaysPreview, setImportAlwaysPreview);
    row("import/moreOptions", false, importMoreOptions, setImportMoreOptions);
    row("fileDialog/nativeOpen", true, fileDialogNativeOpen, setFileDialogNativeOpen);
    row("fileDialog/tiles", false, fileDialogTiles, setFileDialogTiles);
    row("update/autoCheck", true, updateAutoCheck, setUpdateAutoCheck);
}

void TestAppSettings::boolKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, defaultValue);
    QFETCH(BoolKey, accessor);
    // The default shows only while the key is missing, so it is read before anything is stored.
    QCOMPARE(accessor.get(), defaultValue);
    // Storing the opposite of the default makes a setter that writes nothing, or writes to another
    // key, show up. For canvas/showGrid the default is false, so true is stored and expected back.
    accessor.set(!defaultValue);
    QCOMPARE(storedRaw(key).toBool(), !defaultValue);
    QCOMPARE(accessor.get(), !defaultValue);
    // Values of another type go through Qt's variant conversion.
    storeRaw(key, QStringLiteral("false"));
    QCOMPARE(accessor.get(), false);
    // Text "false" and the number 1 give opposite results, so in each row one of the two differs
    // from the default and can't pass as a mere fallback.
    storeRaw(key, 1);
    QCOMPARE(accessor.get(), true);
}

void TestAppSettings::plainValueDefaults()
{
    // Reads the defaults ahead of the setters below, which would replace several of them.
    QCOMPARE(settingsFormat(), 0);
    QVERIFY(lastRunVersion().isEmpty());
    QVERIFY(importLastFolder().isEmpty());
    QVERIFY(fileDialogDocumentFolder().isEmpty());
    QVERIFY(fileDialogExportFolder().isEmpty());
    QCOMPARE(lastPlanningMethod(), 2);
    QCOMPARE(cameraBrightness(), 0);
    QCOMPARE(libraryInsertMode(), 0);
    QCOMPARE(libraryTileView(), false);
    QCOMPARE(updateChannel(), QStringLiteral("stable"));
    QVERIFY(updateSkippedVersion().isEmpty());
    QCOMPARE(updateManifestCounter(), qint64(0));
    // An invalid date stands for a check that has not taken place.
    QVERIFY(!updateLastCheck().isValid());
    QCOMPARE(updateUrl(), defaultUpdateUrl());
    QCOMPARE(libraryDesignsUrl(), defaultLibraryDesignsUrl());
    QCOMPARE(libraryMobileUrl(), defaultLibraryMobileUrl());

    setSettingsFormat(1);
    setLastRunVersion(QStringLiteral("6.0.0"));
    setUpdateChannel(QStringLiteral("beta"));
    setUpdateSkippedVersion(QStringLiteral("6.1.0"));
    setImportLastFolder(QStringLiteral("/data/art"));
    QCOMPARE(storedRaw("app/settingsFormat").toInt(), 1);
    QCOMPARE(storedRaw("app/lastRunVersion").toString(), QStringLiteral("6.0.0"));
    QCOMPARE(storedRaw("update/channel").toString(), QStringLiteral("beta"));
    QCOMPARE(updateSkippedVersion(), QStringLiteral("6.1.0"));
    QCOMPARE(storedRaw("import/lastFolder").toString(), QStringLiteral("/data/art"));
}

void TestAppSettings::sshLoginSettings()
{
    QCOMPARE(sshPassword(), QStringLiteral("quorzelpint"));
    setSshPassword(QStringLiteral("other"));
    QCOMPARE(storedRaw("machine/sshPassword").toString(), QStringLiteral("other"));
    QCOMPARE(sshPassword(), QStringLiteral("other"));

    // Shaped like an SSH host key fingerprint: a SHA-256 hash has 32 bytes, which take 43 Base64
    // characters without padding.
    const QString key = QStringLiteral("SHA256:") + QString(43, QLatin1Char('a'));
    QVERIFY(sshHostKey(QStringLiteral("10.42.0.1")).isEmpty());
    setSshHostKey(QStringLiteral("10.42.0.1"), key);
    // The second host is there to show that removing the first one's key leaves the others alone.
    setSshHostKey(QStringLiteral("192.168.1.20"), key);
    // The address forms the last part of the key. QSettings separates groups by slashes, so the
    // dots in it don't split it further.
    QCOMPARE(storedRaw("machine/sshHostKeys/10.42.0.1").toString(), key);
    QCOMPARE(sshHostKey(QStringLiteral("10.42.0.1")), key);
    removeSshHostKey(QStringLiteral("10.42.0.1"));
    QVERIFY(sshHostKey(QStringLiteral("10.42.0.1")).isEmpty());
    // The entry has to be gone from the store; an entry left behind with an empty value would also
    // pass the check above.
    QVERIFY(!QSettings().contains(QStringLiteral("machine/sshHostKeys/10.42.0.1")));
    QCOMPARE(sshHostKey(QStringLiteral("192.168.1.20")), key);
    // An empty address names no key, so it can never read or drop the whole group.
    removeSshHostKey(QString());
    QCOMPARE(sshHostKey(QStringLiteral("192.168.1.20")), key);
    QVERIFY(sshHostKey(QString()).isEmpty());
}

void TestAppSettings::splitSizes_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QList<int>>("expected");
    // Only a list of exactly two sizes, both above zero, is accepted. In the other rows the whole
    // list is dropped: {500, 0} gives an empty list and not {500}.
    QTest::newRow("two sizes") << QVariant(QVariantList{500, 300}) << QList<int>{500, 300};
    QTest::newRow("three sizes") << QVariant(QVariantList{500, 300, 100}) << QList<int>{};
    QTest::newRow("a zero") << QVariant(QVariantList{500, 0}) << QList<int>{};
    QTest::newRow("negative") << QVariant(QVariantList{-5, 20}) << QList<int>{};
    QTest::newRow("one size") << QVariant(QVariantList{500}) << QList<int>{};
    QTest::newRow("nothing") << QVariant() << QList<int>{};
}

void TestAppSettings::splitSizes()
{
    QFETCH(QVariant, stored);
    QFETCH(QList<int>, expected);
    // An invalid variant stands for "nothing stored", so the key is left out altogether.
    if (stored.isValid())
        storeRaw("rightPanel/splitSizes", stored);
    QCOMPARE(rightPanelSplitSizes(), expected);
}

void TestAppSettings::svgPixelsPerInch_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("expected");
    // The result is either 72 or 96. Text "72" converts and counts as 72, while 90 and even 72.001
    // fall back to 96, so the value is neither rounded nor passed through.
    QTest::newRow("unset") << QVariant() << 96.0;
    QTest::newRow("72") << QVariant(72.0) << 72.0;
    QTest::newRow("72 as text") << QVariant(QStringLiteral("72")) << 72.0;
    QTest::newRow("90") << QVariant(90.0) << 96.0;
    QTest::newRow("72.001") << QVariant(72.001) << 96.0;
}

void TestAppSettings::svgPixelsPerInch()
{
    QFETCH(QVariant, stored);
    QFETCH(double, expected);
    if (stored.isValid())
        storeRaw("Preferences/svgPixelsPerInch", stored);
    // The namespace has to be spelled out: inside this member function the plain name would find
    // the test method itself.
    QCOMPARE(AppSettings::svgPixelsPerInch(), expected);
}

void TestAppSettings::planningMethod()
{
    QCOMPARE(jobPreviewPlanningMethod(), 2);
    setLastPlanningMethod(1);
    QCOMPARE(lastPlanningMethod(), 1);
    // A last method of 1 is remembered as such, but the job preview uses 2 in its place; 0 is
    // taken over unchanged.
    QCOMPARE(jobPreviewPlanningMethod(), 2);
    setLastPlanningMethod(0);
    QCOMPARE(jobPreviewPlanningMethod(), 0);
}

void TestAppSettings::cameraBrightnessClamped_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("expected");
    // The range is -50 to 50: 80 comes back as 50 and -51 as -50, while 12 passes unchanged.
    QTest::newRow("80") << 80 << 50;
    QTest::newRow("-51") << -51 << -50;
    QTest::newRow("12") << 12 << 12;
}

void TestAppSettings::cameraBrightnessClamped()
{
    QFETCH(int, stored);
    QFETCH(int, expected);
    setCameraBrightness(stored);
    QCOMPARE(cameraBrightness(), expected);
}

void TestAppSettings::libraryModes()
{
    // The raw entry is read here to show that the setter itself limits the value to 0 to 2, so 5
    // is stored as 2 and -1 as 0.
    setLibraryInsertMode(5);
    QCOMPARE(storedRaw("library/insertMode").toInt(), 2);
    setLibraryInsertMode(-1);
    QCOMPARE(storedRaw("library/insertMode").toInt(), 0);
    setLibraryInsertMode(1);
    QCOMPARE(libraryInsertMode(), 1);
    // A value stored by hand is read within the range too.
    storeRaw("library/insertMode", 7);
    QCOMPARE(libraryInsertMode(), 2);
    storeRaw("library/insertMode", -3);
    QCOMPARE(libraryInsertMode(), 0);

    // The view is stored as a number but used as a yes or no: a stray 7 still reads as tile view,
    // while the setter writes just 1 or 0.
    storeRaw("library/viewMode", 7);
    QCOMPARE(libraryTileView(), true);
    setLibraryTileView(true);
    QCOMPARE(storedRaw("library/viewMode").toInt(), 1);
    setLibraryTileView(false);
    QCOMPARE(storedRaw("library/viewMode").toInt(), 0);
}

void TestAppSettings::libraryTestUrls()
{
    // The stored address uses port 1 and the variables use port 2, so the comparisons show which
    // source won. In test mode the variable goes ahead of the stored address.
    setLibraryDesignsUrl(QStringLiteral("http://127.0.0.1:1/stored"));
    QCOMPARE(libraryDesignsUrl(), QStringLiteral("http://127.0.0.1:1/stored"));
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", "http://127.0.0.1:2/designs");
    qputenv("INKVANE_LIBRARY_TEST_MOBILE_URL", "http://127.0.0.1:2/mobile");
    QCOMPARE(libraryDesignsUrl(), QStringLiteral("http://127.0.0.1:2/designs"));
    QCOMPARE(libraryMobileUrl(), QStringLiteral("http://127.0.0.1:2/mobile"));

    // Outside Qt's test mode the variables are ignored.
    QStandardPaths::setTestModeEnabled(false);
    // The result is only kept here and checked after the clean-up. A failing QVERIFY leaves the
    // function at once, which would carry the variables and the switched-off test mode into the
    // following tests.
    const QString outside = libraryDesignsUrl();
    QStandardPaths::setTestModeEnabled(true);
    qunsetenv("INKVANE_LIBRARY_TEST_DESIGNS_URL");
    qunsetenv("INKVANE_LIBRARY_TEST_MOBILE_URL");
    QVERIFY(outside != QLatin1String("http://127.0.0.1:2/designs"));
}

void TestAppSettings::manifestCounterOnlyRises()
{
    // Five thousand million doesn't fit in 32 bits, so this also checks that the counter is stored
    // and read as a 64-bit number.
    raiseUpdateManifestCounter(5000000000LL);
    QCOMPARE(updateManifestCounter(), 5000000000LL);
    // A lower counter is ignored without an error; the next higher one, 5000000001, is accepted
    // again.
    raiseUpdateManifestCounter(7);
    QCOMPARE(updateManifestCounter(), 5000000000LL);
    raiseUpdateManifestCounter(5000000001LL);
    QCOMPARE(updateManifestCounter(), 5000000001LL);
}

void TestAppSettings::lastCheck()
{
    // A fixed UTC time in whole seconds, so the comparison depends neither on the local time zone
    // nor on fractions of a second surviving storage.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    setUpdateLastCheck(when);
    QCOMPARE(updateLastCheck(), when);
}

void TestAppSettings::startFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Nothing stored and no standard folders: the home folder.
    const QString home = QDir::homePath();
    // Which standard folders exist depends on the machine and on earlier runs, so three answers
    // are allowed until the test creates the folders itself.
    QVERIFY(startFolder(FolderKind::Import) == home
            || startFolder(FolderKind::Import) == QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
            || startFolder(FolderKind::Import) == QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));

    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(QDir().mkpath(pictures));
    QCOMPARE(startFolder(FolderKind::Import), pictures);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    // Export falls back to the documents folder, whereas Import has just fallen back to the
    // pictures folder.
    QCOMPARE(startFolder(FolderKind::Export), documents);

    // Only the folder part of the chosen file is stored, and neither the file nor its folder has
    // to exist at that time.
    rememberChosenFile(FolderKind::Export, dir.filePath("out/design.svg"));
    QCOMPARE(fileDialogExportFolder(), dir.filePath("out"));
    // A stored folder that does not exist is passed over.
    QCOMPARE(startFolder(FolderKind::Export), documents);
    // The stored folder was skipped but not forgotten: as existence is checked on each request, it
    // is used as soon as it has been created.
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    QCOMPARE(startFolder(FolderKind::Export), dir.filePath("out"));

    rememberChosenFile(FolderKind::Import, dir.filePath("art.svg"));
    QCOMPARE(importLastFolder(), dir.path());
    QCOMPARE(startFolder(FolderKind::Import), dir.path());
    // Document keeps a folder of its own, so the choices made for Export and Import don't affect
    // it.
    QCOMPARE(startFolder(FolderKind::Document), documents);
}

void TestAppSettings::foreignTypesConvert()
{
    // Text that is no number converts to 0, which is also the default format, while the text "-20"
    // below converts to the number.
    storeRaw("app/settingsFormat", QStringLiteral("abc"));
    QCOMPARE(settingsFormat(), 0);
    storeRaw("camera/brightness", QStringLiteral("-20"));
    QCOMPARE(cameraBrightness(), -20);
}

void TestAppSettings::photoStoreIsSeparate()
{
    QCOMPARE(photoTextureFolder(), QString());
    // Other organization and application names open a different store, which init() doesn't clear.
    QSettings photoStore(QStringLiteral("Vaduvev Avuz"), QStringLiteral("Vaduvev Avuz"));
    photoStore.setValue(QStringLiteral("preview/textureFolder"), QStringLiteral("/textures"));
    photoStore.sync();
    QCOMPARE(photoTextureFolder(), QStringLiteral("/textures"));
    QVERIFY(!QSettings().contains(QStringLiteral("preview/textureFolder")));
    // Without this the entry would stay on disk, and the next run would fail at the first check,
    // which expects an empty folder.
    photoStore.clear();
}

void TestAppSettings::downloadAddressesFollowTheServer()
{
    // Without a setting, the address the program was built with (a placeholder
    // host that never resolves, or a closed port here in the tested build).
    const QString builtIn = downloadServerBase();
    QCOMPARE(QUrl(builtIn).scheme(), QStringLiteral("https"));
    QVERIFY2(!QUrl(builtIn).host().isEmpty(), qPrintable(builtIn));
    for (const QString &url : {defaultUpdateUrl(), defaultLibraryDesignsUrl(), defaultLibraryMobileUrl()})
        QVERIFY2(url.startsWith(builtIn + QLatin1String("/downloadable-files/")), qPrintable(url));
    // A plain http server is not taken over: the addresses go on starting with the built-in one.
    QSettings().setValue(QStringLiteral("update/server"), QStringLiteral("http://127.0.0.1:4443"));
    QVERIFY(defaultUpdateUrl().startsWith(builtIn + QLatin1Char('/')));
    // An https server is accepted, and its trailing slash is dropped before the path is added, so
    // no double slash appears in the result.
    QSettings().setValue(QStringLiteral("update/server"), QStringLiteral("https://127.0.0.1:4443/"));
    QCOMPARE(defaultUpdateUrl(), QStringLiteral("https://127.0.0.1:4443/downloadable-files/inkvane_v6/versions.json"));
    QCOMPARE(defaultLibraryDesignsUrl(),
             QStringLiteral("https://127.0.0.1:4443/downloadable-files/savedLibraryProperties.zip"));
    QCOMPARE(defaultLibraryMobileUrl(),
             QStringLiteral("https://127.0.0.1:4443/downloadable-files/savedMobileProperties.zip"));
    // This entry replaces the whole update address, while update/server only exchanges the part in
    // front of the fixed path. With both set, the full address wins.
    QSettings().setValue(QStringLiteral("update/url"), QStringLiteral("https://127.0.0.1:1/list.json"));
    QCOMPARE(updateUrl(), QStringLiteral("https://127.0.0.1:1/list.json"));
    QSettings().remove(QStringLiteral("update/server"));
    QSettings().remove(QStringLiteral("update/url"));
}

INKVANE_TEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
