// The themed boxes on a real X display, where the platform's style adds
// icons to dialog buttons that the offscreen platform leaves bare.

#include "common/TestMain.h"

#include "MessageBoxTestSupport.h"
#include "app/AppStartup.h"

class TestThemedMessageBoxesXvfb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void buttonsWholeWithoutIcons_data();
    void buttonsWholeWithoutIcons();
};

void TestThemedMessageBoxesXvfb::initTestCase()
{
    // On X the platform's style gives dialog buttons icons of its own.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(qApp->style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons));
    AppStartup::initialiseApplication(*qApp);
}

void TestThemedMessageBoxesXvfb::buttonsWholeWithoutIcons_data()
{
    MessageBoxTest::addRows();
}

void TestThemedMessageBoxesXvfb::buttonsWholeWithoutIcons()
{
    MessageBoxTest::verifyRow();
}

INKVANE_TEST_MAIN(TestThemedMessageBoxesXvfb)
#include "tst_themedmessageboxes_xvfb.moc"
