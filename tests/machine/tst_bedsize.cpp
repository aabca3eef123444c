/*
 * Checks that a machine model's bed comes from the stored width and height when these are readable
 * and in range, and from the model's factory values otherwise. The tests write through setBedSize
 * or straight into QSettings, then read the outcome back through bedWidthForModel and
 * bedHeightForModel. The settings are shared state, so init empties them before each test function
 * and each data row. The closest-point tests are plain geometry and use no settings.
 */
#include "common/TestMain.h"

#include "machine/BedSize.h"

#include <QSettings>

class TestBedSize : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void defaults_data();
    void defaults();
    void storedOutOfRange_data();
    void storedOutOfRange();
    void setBedSizeRange();
    void clear();
    void closestPoint_data();
    void closestPoint();
};

void TestBedSize::initTestCase()
{
    // A default-constructed QSettings finds its store by these two names, so they must be set
    // before init first clears it.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
}

void TestBedSize::init()
{
    QSettings().clear();
}

void TestBedSize::defaults_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("1") << 1 << 610.0 << 458.0;
    QTest::newRow("2") << 2 << 1300.0 << 920.0;
    QTest::newRow("3") << 3 << 1500.0 << 2600.0;
    // Models 0 and 9 have no bed of their own and get the one of model 1.
    QTest::newRow("0") << 0 << 610.0 << 458.0;
    QTest::newRow("9") << 9 << 610.0 << 458.0;
}

void TestBedSize::defaults()
{
    QFETCH(int, model);
    QFETCH(double, width);
    QFETCH(double, height);
    // Both reads must come before setBedSize below, after which they would no longer show the
    // factory values.
    QCOMPARE(bedWidthForModel(model), width);
    QCOMPARE(bedHeightForModel(model), height);
    // A stored bed changes what the model uses, never its factory bed.
    QVERIFY(setBedSize(model, 900, 800));
    QCOMPARE(factoryBedSize(model).width, width);
    QCOMPARE(factoryBedSize(model).height, height);
}

void TestBedSize::storedOutOfRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("width");
    // The limits are 50 and 5000, both included. A value outside them gives model 2's factory
    // width of 1300, as does text that is no number.
    QTest::newRow("20") << QVariant(20.0) << 1300.0;
    QTest::newRow("40") << QVariant(40) << 1300.0;
    QTest::newRow("6000") << QVariant(6000.0) << 1300.0;
    QTest::newRow("text") << QVariant(QStringLiteral("wide")) << 1300.0;
    QTest::newRow("50") << QVariant(50.0) << 50.0;
    QTest::newRow("5000") << QVariant(5000.0) << 5000.0;
    QTest::newRow("number as text") << QVariant(QStringLiteral("777.5")) << 777.5;
}

void TestBedSize::storedOutOfRange()
{
    QFETCH(QVariant, stored);
    QFETCH(double, width);
    QSettings().setValue(QStringLiteral("MachineBed/2/width"), stored);
    QCOMPARE(bedWidthForModel(2), width);
    // The out-of-range value stays stored; it is only ignored.
    QCOMPARE(QSettings().value(QStringLiteral("MachineBed/2/width")), stored);
}

void TestBedSize::setBedSizeRange()
{
    QVERIFY(setBedSize(1, 5000, 50));
    QCOMPARE(bedWidthForModel(1), 5000.0);
    QCOMPARE(bedHeightForModel(1), 50.0);

    // A pair is taken or refused as a whole: the width 4000 is valid, but the height 30 is not, so
    // neither key is written.
    QVERIFY(!setBedSize(3, 4000, 30));
    QVERIFY(!setBedSize(3, 5000.5, 600));
    QVERIFY(!QSettings().contains(QStringLiteral("MachineBed/3/width")));
    QVERIFY(!QSettings().contains(QStringLiteral("MachineBed/3/height")));
    QCOMPARE(bedSizeKey(3, QStringLiteral("height")), QStringLiteral("MachineBed/3/height"));
}

void TestBedSize::clear()
{
    QVERIFY(setBedSize(2, 800, 700));
    clearBedSize(2);
    QCOMPARE(bedWidthForModel(2), 1300.0);
    QCOMPARE(bedHeightForModel(2), 920.0);
}

void TestBedSize::closestPoint_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<QPointF>("expected");
    QTest::newRow("on segment") << QPointF(0, 0) << QPointF(10, 0) << QPointF(5, 5) << QPointF(5, 0);
    // The line has no ends: p projects to twice the length of a-b, and the result is (20, 0), not
    // b.
    QTest::newRow("beyond b") << QPointF(0, 0) << QPointF(10, 0) << QPointF(20, 3) << QPointF(20, 0);
    QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(2, 2) << QPointF(2, 0) << QPointF(1, 1);
    // Equal points give no direction to project on, so the result is the point itself.
    QTest::newRow("a equals b") << QPointF(3, 4) << QPointF(3, 4) << QPointF(9, 9) << QPointF(3, 4);
}

void TestBedSize::closestPoint()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(QPointF, p);
    QFETCH(QPointF, expected);
    QCOMPARE(closestPointOnLine(a, b, p), expected);
}

INKVANE_TEST_MAIN(TestBedSize)
#include "tst_bedsize.moc"
