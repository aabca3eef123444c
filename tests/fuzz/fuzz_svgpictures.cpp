// Any bytes as a picture an SVG places, imported the way File > Import reads
// an SVG: the walker's bounded read of the picture, the measure of what the
// renderer would decode, and the blank-page test of a picture that covers
// the page beside a shape. The first byte picks how the picture is placed,
// and as what: linked, the name's suffix decides what the file must hold
// to be handed to the reader at all (an XBM's defines, a WBMP's header
// and size, a page's root).
#include "FuzzApplication.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PictureSize.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const char *const mediaTypes[] = {"image/png",       "image/jpeg",         "image/gif",     "image/bmp",
                                  "image/svg+xml",   "image/tiff",         "image/webp",    "image/x-icon",
                                  "image/x-xbitmap", "image/vnd.wap.wbmp", "image/x-tga",   "text/html",
                                  "image/svg+xml",   "image/x-xpixmap",    "image/x-icns",  "image/x-portable-pixmap"};
const char *const fileNames[] = {"picture.png", "picture.jpg",  "picture.gif", "picture.bmp",
                                 "picture.svg", "picture.tif",  "picture.webp", "picture.ico",
                                 "picture.xbm", "picture.wbmp", "picture.tga", "page.html",
                                 "page.svgz",   "picture.xpm",  "picture.icns", "picture.ppm"};

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    if (size < 1)
        return 0;
    static QTemporaryDir *folder = new QTemporaryDir;
    const int kind = (data[0] & 7) | (data[0] & 32 ? 8 : 0);
    const bool linked = data[0] & 8;
    const bool asPicture = data[0] & 16;
    const QByteArray picture(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QByteArray link;
    if (linked) {
        if (!writeBytes(folder->filePath(QLatin1String(fileNames[kind])), picture))
            return 0;
        link = fileNames[kind];
    } else {
        link = QByteArray("data:") + mediaTypes[kind] + ";base64," + picture.toBase64();
    }
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">\n"
                           "<image x=\"0\" y=\"0\" width=\"100\" height=\"100\" preserveAspectRatio=\"none\" "
                           "xlink:href=\""
        + link + "\"/>\n<path d=\"M10 50 L90 50\" stroke=\"#000\" fill=\"none\"/>\n</svg>\n";
    const QString path = folder->filePath(QStringLiteral("drawing.svg"));
    if (!writeBytes(path, svg))
        return 0;

    (void)PictureSize::placedInSvg(svg, folder->path());
    ImportOptions options;
    options.asPicture = asPicture;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    (void)result;
    return 0;
}
