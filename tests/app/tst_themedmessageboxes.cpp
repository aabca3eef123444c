#include "common/TestMain.h"

#include "ThemedMessageBoxChecks.h"
#include "app/AppStartup.h"

class TestThemedMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void buttonsWholeWithoutIcons_data();
    void buttonsWholeWithoutIcons();
};

void TestThemedMessageBoxes::initTestCase()
{
    // Fonts, style and dialog theme as the program starts with them.
    AppStartup::initialiseApplication(*qApp);
}

void TestThemedMessageBoxes::buttonsWholeWithoutIcons_data()
{
    ThemedBoxes::addRows();
}

void TestThemedMessageBoxes::buttonsWholeWithoutIcons()
{
    QFETCH(int, standardButtons);
    QFETCH(QStringList, namedButtons);
    QFETCH(QString, detailedText);
    const QStringList faults =
        ThemedBoxes::faultsOfShownBox(ThemedBoxes::requestOfRow(standardButtons, namedButtons, detailedText));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

INKVANE_TEST_MAIN(TestThemedMessageBoxes)
#include "tst_themedmessageboxes.moc"
