#include "common/TestMain.h"

#include "machine/MachineModels.h"

class TestMachineModels : public QObject
{
    Q_OBJECT
private slots:
    void ids();
    void names_data();
    void names();
};

void TestMachineModels::ids()
{
    QCOMPARE(machineModelIds(), (QList<int>{1, 2, 3}));
}

void TestMachineModels::names_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << QStringLiteral("Inkvane Brio");
    QTest::newRow("2") << 2 << QStringLiteral("Inkvane Tarn");
    QTest::newRow("3") << 3 << QStringLiteral("Inkvane Fjell");
    QTest::newRow("unknown") << 7 << QStringLiteral("Inkvane Brio");
    QTest::newRow("zero") << 0 << QStringLiteral("Inkvane Brio");
}

void TestMachineModels::names()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QCOMPARE(machineModelName(id), name);
}

INKVANE_TEST_MAIN(TestMachineModels)
#include "tst_machinemodels.moc"
