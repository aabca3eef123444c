#pragma once

#include <QFont>
#include <QString>

// The interface typefaces: Inter for text, a semi-bold heading face when one
// is embedded. Many panels name "Inter" directly and rely on the registration.

// Registers the embedded fonts once at start-up; true when Inter Regular
// loaded.
bool registerUiFonts();

// The application's default font: Inter (or Qt's default family when it did
// not load) at 13 px.
QFont defaultUiFont();

// Inter at the pixel size, bold or normal; Qt substitutes when it is missing.
QFont uiFont(int pixelSize, bool bold = false);

// The heading font: the embedded semi-bold heading face, or bold Inter when
// there is none.
QFont uiFontSemiBold(int pixelSize);

// Family of the embedded heading face; empty when it did not load.
QString headingFamily();
