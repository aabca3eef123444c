/*
 * Checks how Preferences travels between memory and QSettings: the defaults an empty store yields,
 * a full save and load, and which stored svgPixelsPerInch values load() accepts. The tests share
 * one persistent store, so initTestCase() fixes its location and init() empties it.
 */
#include "common/TestMain.h"

#include "job/Preferences.h"

#include <QFile>
#include <QSettings>

class TestPreferences : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void emptyStoreGivesDefaults();
    void savedRecordLoadsBack();
    void storedPixelSize_data();
    void storedPixelSize();
};

void TestPreferences::initTestCase()
{
    // Default-constructed QSettings objects find their store through these two names, so they must
    // be set before init() opens it for the first time.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
}

void TestPreferences::init()
{
    // Qt Test runs this before each data row as well, so a pixel size written by one row can't
    // reach the next.
    QSettings().clear();
}

void TestPreferences::emptyStoreGivesDefaults()
{
    const Preferences record = Preferences::load();
    QCOMPARE(record, Preferences());
    QVERIFY(record.engraveFirst);
    QVERIFY(record.innerFirst);
    QVERIFY(record.reduceTravel);
    QVERIFY(!record.orderByGroup);
    QCOMPARE(record.svgPixelsPerInch, 96.0);
    QVERIFY(record.importCleanup);
    QVERIFY(!record.svgDistinctColours);
}

void TestPreferences::savedRecordLoadsBack()
{
    // Each field gets a value other than its default (96 becomes 72, true becomes false), so a
    // field skipped by save() or load() would come back as its default and fail the comparison.
    Preferences record;
    record.engraveFirst = false;
    record.innerFirst = false;
    record.reduceTravel = false;
    record.orderByGroup = true;
    record.svgPixelsPerInch = 72.0;
    record.importCleanup = false;
    record.svgDistinctColours = true;
    record.save();

    const Preferences loaded = Preferences::load();
    QCOMPARE(loaded, record);
    QVERIFY(loaded != Preferences());

    // The job builder's share is the four job-order switches, in order.
    const Preferences::JobOrder order = loaded.jobOrder();
    QCOMPARE(order.engraveFirst, false);
    QCOMPARE(order.innerFirst, false);
    QCOMPARE(order.reduceTravel, false);
    QCOMPARE(order.orderByGroup, true);
    QVERIFY(order != Preferences().jobOrder());

    const char *const switches[] = {"engraveFirst", "innerFirst", "reduceTravel", "orderByGroup",
                                    "importCleanup", "svgDistinctColours"};
    QSettings store;
    for (const char *name : switches) {
        // Compares the stored type, not the value: a switch saved as the text "false" would fail
        // here.
        const QVariant value = store.value(QStringLiteral("Preferences/") + QLatin1String(name));
        QCOMPARE(value.userType(), int(QMetaType::Bool));
    }
    QCOMPARE(store.value(QStringLiteral("Preferences/svgPixelsPerInch")).userType(), int(QMetaType::Double));
    // Flushes pending changes to disk, because the file is read directly below.
    store.sync();

    QFile file(store.fileName());
    // Text mode turns "\r\n" into "\n", so the patterns below match on Windows too.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QByteArray ini = file.readAll();
    QVERIFY(ini.contains("[Preferences]\n"));
    // The closing newline pins the whole value: "svgPixelsPerInch=72\n" doesn't match a line
    // holding 72.5.
    for (const QByteArray &line : {QByteArray("engraveFirst=false\n"), QByteArray("innerFirst=false\n"),
                                  QByteArray("reduceTravel=false\n"), QByteArray("orderByGroup=true\n"),
                                  QByteArray("svgPixelsPerInch=72\n"), QByteArray("importCleanup=false\n"),
                                  QByteArray("svgDistinctColours=true\n")}) {
        QVERIFY2(ini.contains(line), line.constData());
    }
}

void TestPreferences::storedPixelSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("72") << QVariant(72.0) << 72.0;
    QTest::newRow("72 as text") << QVariant(QStringLiteral("72")) << 72.0;
    // These two rows bracket the tolerance: 5e-11 away still counts as 72, while 1e-10 away falls
    // back to 96.
    QTest::newRow("72 + 5e-11") << QVariant(72.0 + 5e-11) << 72.0;
    QTest::newRow("72 + 1e-10") << QVariant(72.0 + 1e-10) << 96.0;
    // A readable number isn't enough: 90 and 100 fall back to 96 just as unreadable text does.
    QTest::newRow("90") << QVariant(90.0) << 96.0;
    QTest::newRow("100") << QVariant(100) << 96.0;
    QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << 96.0;
}

void TestPreferences::storedPixelSize()
{
    QFETCH(QVariant, stored);
    QFETCH(double, expected);
    // Written past save(), so load() meets values a Preferences record couldn't hold, such as
    // "abc".
    QSettings().setValue(QStringLiteral("Preferences/svgPixelsPerInch"), stored);
    QCOMPARE(Preferences::load().svgPixelsPerInch, expected);
}

INKVANE_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
