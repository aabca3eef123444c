/*
 * Pins down the lookup functions for machine models, connection types and dashboard versions,
 * including what they return for unknown input. They are called directly with table rows, with no
 * device and no state shared between tests. Where two functions are inverse to each other, a test
 * also feeds one result back through the other, so that changing a label on one side alone is
 * noticed.
 */
#include "common/TestMain.h"

#include "machine/MachineModels.h"

class TestMachineModels : public QObject
{
    Q_OBJECT
private slots:
    void ids();
    void names_data();
    void names();
    void idOfName_data();
    void idOfName();
    void connectionTypes_data();
    void connectionTypes();
    void connectionTypeNames_data();
    void connectionTypeNames();
    void dashboardLabel_data();
    void dashboardLabel();
    void normaliseDashboard_data();
    void normaliseDashboard();
};

void TestMachineModels::ids()
{
    // The extra parentheses keep the commas of the list from being read as macro arguments. Ids
    // and names are listed in the same order.
    QCOMPARE(machineModelIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(machineModelNames(), (QStringList{QStringLiteral("Inkvane Brio"), QStringLiteral("Inkvane Tarn"),
                                               QStringLiteral("Inkvane Fjell")}));
}

void TestMachineModels::names_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << QStringLiteral("Inkvane Brio");
    QTest::newRow("2") << 2 << QStringLiteral("Inkvane Tarn");
    QTest::newRow("3") << 3 << QStringLiteral("Inkvane Fjell");
    // An id outside the list falls back to the first model, so a caller gets a usable name and no
    // error.
    QTest::newRow("unknown") << 7 << QStringLiteral("Inkvane Brio");
    QTest::newRow("zero") << 0 << QStringLiteral("Inkvane Brio");
}

void TestMachineModels::names()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QCOMPARE(machineModelName(id), name);
}

void TestMachineModels::idOfName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("Fjell") << QStringLiteral("Inkvane Fjell") << 3;
    // Blanks around the name are ignored, but its case is not: the next row, in lower case, finds
    // no match and gives 1 instead of 3.
    QTest::newRow("trimmed") << QStringLiteral(" Inkvane Tarn ") << 2;
    QTest::newRow("case matters") << QStringLiteral("inkvane fjell") << 1;
    QTest::newRow("empty") << QString() << 1;
    // A miss gives the same 1 as a real match on the first model, so the result cannot tell a
    // caller whether the name was known.
    QTest::newRow("unknown") << QStringLiteral("Inkvane Vidde") << 1;
}

void TestMachineModels::idOfName()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QCOMPARE(machineModelId(name), id);
}

void TestMachineModels::connectionTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("ETHERNET") << QStringLiteral("ETHERNET") << 1;
    // Case does not matter here, unlike for model names. Punctuation does: "Wi-Fi" below is not
    // recognised and ends up as 0.
    QTest::newRow("wifi") << QStringLiteral("wifi") << 2;
    QTest::newRow("WiFi") << QStringLiteral("WiFi") << 2;
    QTest::newRow("Wi-Fi") << QStringLiteral("Wi-Fi") << 0;
    // 0 is both the number of this type and the answer for any name that is not recognised.
    QTest::newRow("USB/UART") << QStringLiteral("USB/UART") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestMachineModels::connectionTypes()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QCOMPARE(connectionTypeFromName(name), type);
}

void TestMachineModels::connectionTypeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("USB/UART");
    QTest::newRow("1") << 1 << QStringLiteral("Ethernet");
    QTest::newRow("2") << 2 << QStringLiteral("WiFi");
    QTest::newRow("5") << 5 << QStringLiteral("USB/UART");
    QTest::newRow("-1") << -1 << QStringLiteral("USB/UART");
}

// The round trip starts from the name because a number need not survive it: 5 gives "USB/UART",
// which leads back to 0, yet the name stays the same.
void TestMachineModels::connectionTypeNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(connectionTypeName(type), name);
    // A name round-trips to its own number.
    QCOMPARE(connectionTypeName(connectionTypeFromName(name)), name);
}

void TestMachineModels::dashboardLabel_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty") << QString() << QStringLiteral("Not detected yet");
    QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("Not detected yet");
    // Only the exact lower-case words get a label. The comparison comes before trimming, so " new"
    // further down is shown as typed, merely without its blank.
    QTest::newRow("old") << QStringLiteral("old") << QStringLiteral("Old (Frame, Run and Send only)");
    QTest::newRow("new") << QStringLiteral("new") << QStringLiteral("New (jog, Z, speed and laser over the network)");
    QTest::newRow("NEW is typed text") << QStringLiteral("NEW") << QStringLiteral("NEW");
    QTest::newRow("new with blanks is typed text") << QStringLiteral(" new") << QStringLiteral("new");
    QTest::newRow("typed") << QStringLiteral("  3.2 ") << QStringLiteral("3.2");
}

void TestMachineModels::dashboardLabel()
{
    QFETCH(QString, version);
    QFETCH(QString, label);
    QCOMPARE(dashboardVersionLabel(version), label);
}

void TestMachineModels::normaliseDashboard_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("version");
    QTest::newRow("new label") << QStringLiteral("New (jog, Z, speed and laser over the network)")
                               << QStringLiteral("new");
    QTest::newRow("old label, blanks") << QStringLiteral("  Old (Frame, Run and Send only) ")
                                       << QStringLiteral("old");
    // Typed versions are matched in any case here, while dashboardVersionLabel() insists on lower
    // case. What this function returns is therefore in the form the label function expects.
    QTest::newRow("OLD") << QStringLiteral("OLD") << QStringLiteral("old");
    QTest::newRow("NEW") << QStringLiteral("NEW") << QStringLiteral("new");
    // The label shown for an empty version must turn back into an empty one; otherwise the text
    // itself would be stored as a version.
    QTest::newRow("unknown label") << QStringLiteral("Not detected yet") << QString();
    QTest::newRow("blanks") << QStringLiteral("  ") << QString();
    QTest::newRow("typed") << QStringLiteral(" 3.2") << QStringLiteral("3.2");
    // Labels, in contrast to the two short words, must match in case to be recognised.
    QTest::newRow("label in another case is typed text") << QStringLiteral("not detected yet")
                                                         << QStringLiteral("not detected yet");
}

// For "NEW" the chain runs from "new" to the long label and back to "new"; for " 3.2" the trimmed
// text passes through unchanged. Editing a label in one function but not the other breaks this.
void TestMachineModels::normaliseDashboard()
{
    QFETCH(QString, text);
    QFETCH(QString, version);
    const QString normalised = normaliseDashboardVersion(text);
    QCOMPARE(normalised, version);
    QCOMPARE(normalised.isEmpty(), version.isEmpty());
    // What is stored shows again as a label that normalises to itself.
    QCOMPARE(normaliseDashboardVersion(dashboardVersionLabel(normalised)), normalised);
}

INKVANE_TEST_MAIN(TestMachineModels)
#include "tst_machinemodels.moc"
