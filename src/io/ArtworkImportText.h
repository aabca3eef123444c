#pragma once

#include <QCoreApplication>
#include <QString>

// Every reader and converter of an artwork import words its messages in one
// translation context, whichever source file they come from.
namespace ArtworkImportText {

inline QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("ArtworkImport", text, nullptr, n);
}

} // namespace ArtworkImportText
