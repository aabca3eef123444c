#include "common/TestMain.h"

#include "document/PlotProperties.h"

class TestPlotProperties : public QObject
{
    Q_OBJECT
private slots:
    void defaultRecord();
};

void TestPlotProperties::defaultRecord()
{
    QCOMPARE(defaultPlotProperties->name, QStringLiteral("Default"));
}

INKVANE_TEST_MAIN(TestPlotProperties)
#include "tst_plotproperties.moc"
