/*
 * Asks fontconfig's current configuration where its fonts, caches and settings are, and returns
 * decoded paths. Both functions drain fontconfig's string lists through one helper, then follow
 * links to add the real places behind them.
 */
#include "platform/FontFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fontconfig/fontconfig.h>

namespace Platform {

namespace {

// Takes the list over: it is freed here, so a caller must not use it again. A null list gives no
// paths.
QStringList listed(FcStrList *list)
{
    QStringList paths;
    if (!list)
        return paths;
    while (FcChar8 *path = FcStrListNext(list))
        paths << QFile::decodeName(reinterpret_cast<const char *>(path));
    FcStrListDone(list);
    return paths;
}

} // namespace

QStringList fontFolders()
{
    QStringList folders = listed(FcConfigGetFontDirs(nullptr));
    folders += listed(FcConfigGetCacheDirs(nullptr));
    FcPattern *any = FcPatternCreate();
    FcObjectSet *file = FcObjectSetBuild(FC_FILE, nullptr);
    // The empty pattern matches every font, and the object set asks for its file name alone.
    FcFontSet *fonts = any && file ? FcFontList(nullptr, any, file) : nullptr;
    QSet<QString> seen;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8 *path = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch)
            continue;
        const QString real = QFileInfo(QFile::decodeName(reinterpret_cast<const char *>(path))).canonicalFilePath();
        if (real.isEmpty())
            continue;
        const QString folder = QFileInfo(real).path();
        // Fonts sharing a folder add it once; it may still repeat one fontconfig listed above.
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders << folder;
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    if (file)
        FcObjectSetDestroy(file);
    if (any)
        FcPatternDestroy(any);
    return folders;
}

QStringList fontSettings()
{
    QStringList paths = listed(FcConfigGetConfigFiles(nullptr));
    // A settings file is often a link into the folder of the settings
    // offered (conf.avail): the rule holds for what it names.
    for (const QString &path : QStringList(paths)) {
        // The loop walks a copy, since appending to the walked list could invalidate its
        // iterators.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty() && real != path)
            paths << real;
    }
    return paths;
}

} // namespace Platform
