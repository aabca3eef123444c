/*
 * Loads font files from the application's resources and hands out QFont objects set up for the
 * interface. registerUiFonts records what loaded in one shared FontState, so it has to run before
 * defaultUiFont, uiFontSemiBold and headingFamily, which read that state. uiFont does not consult
 * it and asks for Inter by name.
 */
#include "app/UiFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

struct FontState {
    bool interLoaded = false;
    QString headingFamily;
};

FontState &state()
{
    static FontState fonts;
    return fonts;
}

QFont tuned(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

} // namespace

bool registerUiFonts()
{
    FontState &fonts = state();
    fonts.interLoaded = QFontDatabase::addApplicationFont(QStringLiteral(":/Inter-Regular.ttf")) != -1;
    QFontDatabase::addApplicationFont(QStringLiteral(":/Inter-Bold.ttf"));
    const int heading = QFontDatabase::addApplicationFont(QStringLiteral(":/Montserrat-SemiBold.ttf"));
    // The family name comes from the loaded file itself. A failed load returns -1 and leaves
    // headingFamily empty, which sends uiFontSemiBold to bold Inter.
    if (heading != -1) {
        const QStringList families = QFontDatabase::applicationFontFamilies(heading);
        if (!families.isEmpty())
            fonts.headingFamily = families.first();
    }
    return fonts.interLoaded;
}

QFont defaultUiFont()
{
    return tuned(state().interLoaded ? QFont(QStringLiteral("Inter")) : QFont(), 13);
}

QFont uiFont(int pixelSize, bool bold)
{
    QFont font = tuned(QFont(QStringLiteral("Inter")), pixelSize);
    font.setWeight(bold ? 75 : 50);
    return font;
}

QFont uiFontSemiBold(int pixelSize)
{
    const QString family = state().headingFamily;
    if (family.isEmpty())
        return uiFont(pixelSize, true);
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(63);
    font.setStyleName(QStringLiteral("SemiBold"));
    return font;
}

QString headingFamily()
{
    return state().headingFamily;
}
