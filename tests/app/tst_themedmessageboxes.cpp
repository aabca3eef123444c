/*
 * Runs the shared message box rows under the look the program starts with; the start-up code is
 * applied once, before the first row, so that every row's boxes are built with it.
 */
#include "common/TestMain.h"

#include "MessageBoxTestSupport.h"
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
    MessageBoxTest::addRows();
}

void TestThemedMessageBoxes::buttonsWholeWithoutIcons()
{
    MessageBoxTest::verifyRow();
}

INKVANE_TEST_MAIN(TestThemedMessageBoxes)
#include "tst_themedmessageboxes.moc"
