/*
 * Checks the interface fonts before and after the embedded Inter faces are registered. The order
 * matters: Qt Test runs the slots as declared and registration lasts for the process, so the first
 * test must stay ahead of registersEmbeddedInter() and the others behind it.
 */
#include "app/UiFonts.h"

#include "common/TestMain.h"

#include <QFontDatabase>
#include <QFontInfo>

class TestUiFonts : public QObject
{
    Q_OBJECT

private slots:
    void factoriesBeforeRegistration();
    void registersEmbeddedInter();
    void interFactories();
    void headingFallsBackToBoldInter();
};

void TestUiFonts::factoriesBeforeRegistration()
{
    // Before registration the default font keeps Qt's default family.
    const QFont font = defaultUiFont();
    QCOMPARE(font.family(), QFont().family());
    QCOMPARE(font.pixelSize(), 13);
    // A QFont returns the family it was asked for, whether or not it is installed.
    QCOMPARE(uiFont(12).family(), QStringLiteral("Inter"));
}

void TestUiFonts::registersEmbeddedInter()
{
    QVERIFY(registerUiFonts());
    // The embedded faces are registered as application fonts of family Inter.
    bool interRegistered = false;
    // Qt numbers application fonts from 0 and returns an empty list for an unknown id, so unused
    // numbers do no harm.
    for (int id = 0; id < 8; ++id)
        interRegistered |= QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Inter"));
    QVERIFY(interRegistered);
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("Inter")));
}

void TestUiFonts::interFactories()
{
    const QFont font = defaultUiFont();
    QCOMPARE(font.family(), QStringLiteral("Inter"));
    QCOMPARE(font.pixelSize(), 13);
    QCOMPARE(font.styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias);
    QCOMPARE(font.hintingPreference(), QFont::PreferVerticalHinting);

    const QFont bold = uiFont(18, true);
    // QFontInfo describes the font really matched, so a substitute would be noticed here.
    const QFontInfo info(bold);
    QCOMPARE(info.family(), QStringLiteral("Inter"));
    QCOMPARE(info.pixelSize(), 18);
    QCOMPARE(bold.weight(), 75);
    QVERIFY(info.bold());
    QCOMPARE(uiFont(11).weight(), 50);
}

void TestUiFonts::headingFallsBackToBoldInter()
{
    // No semi-bold heading face is embedded: headings take bold Inter.
    QVERIFY(headingFamily().isEmpty());
    QCOMPARE(uiFontSemiBold(16), uiFont(16, true));
}

INKVANE_TEST_MAIN(TestUiFonts)
#include "tst_uifonts.moc"
