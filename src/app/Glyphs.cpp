/*
 * Turns a glyph id, a colour and a size into something Qt can show. Vector drawing goes through
 * paint, which scales a 24-unit grid onto the target rectangle and leaves the strokes to
 * drawGlyph. The pixmap functions try the embedded SVG artwork first and fall back to paint, and
 * both icon builders are made from pixmap. glyphFile takes the paint route directly and remembers
 * the written paths in one process-wide cache, which has no lock, so its callers must stay on one
 * thread.
 */
#include "app/Glyphs.h"

#include "app/GlyphCatalogue.h"
#include "app/GlyphDrawing.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace Glyphs {

namespace {

bool isKnown(int glyph)
{
    return glyph >= 0 && glyph < glyphCount;
}

// Style sheets name glyph files by path; each glyph, colour and size is
// written once per run. The files go to the user's own cache folder (or, if
// that cannot be made, to a private folder of this run), never to a shared
// folder under a predictable name.
struct GlyphFileCache {
    QHash<QString, QString> paths;
    std::unique_ptr<QTemporaryDir> fallback;

    QString folder()
    {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!cache.isEmpty()) {
            const QString path = QDir(cache).filePath(QStringLiteral("glyphs"));
            if (QDir().mkpath(path))
                return path;
        }
        // Made at most once and kept, since destroying a QTemporaryDir removes its folder together
        // with the files in it. The cache object lives until the program ends, so paths handed out
        // earlier stay usable for the whole run.
        if (!fallback)
            fallback = std::make_unique<QTemporaryDir>();
        return fallback->isValid() ? fallback->path() : QString();
    }
};

GlyphFileCache &fileCache()
{
    static GlyphFileCache cache;
    return cache;
}

QImage renderedArtwork(const QString &resource, const QColor &colour, int px)
{
    // A null image tells pixmap to use the painted form instead.
    if (!QFile::exists(resource))
        return QImage();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return QImage();
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, px, px));
    // Grey requests (disabled and neutral states) show the artwork's
    // silhouette; coloured requests keep the artwork's own colours.
    if (colour.toHsv().hsvSaturation() <= 39) {
        // SourceIn keeps the alpha already drawn and replaces the colour. The test above reads
        // saturation on a scale of 0 to 255: #9CA3AF comes to about 28 and gives a silhouette,
        // #1A73E8 to about 226 and keeps the artwork as drawn.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    // Ended by hand, because the painter must let go of the image before it is returned.
    painter.end();
    return image;
}

} // namespace

void paint(QPainter &painter, int glyph, const QRectF &rect, const QColor &colour)
{
    if (!isKnown(glyph))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(rect.topLeft());
    // A 48 by 48 rectangle gives a factor of 2 in both directions; a rectangle that is not square
    // stretches the drawing.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(colour, 1.7));
    drawGlyph(painter, glyph, colour);
    painter.restore();
}

QPixmap pixmap(int glyph, const QColor &colour, int size)
{
    return pixmap(glyph, colour, size, qApp ? qApp->devicePixelRatio() : 1.0);
}

QPixmap pixmap(int glyph, const QColor &colour, int size, qreal devicePixelRatio)
{
    // Rounds to the nearest whole pixel: size 18 at a ratio of 1.25 is 22.5 and gives 23. A
    // negative size is held at 0, which yields a null pixmap.
    const int px = std::max(0, static_cast<int>(std::floor(devicePixelRatio * size + 0.5)));
    QPixmap result(px, px);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);

    const QString resource = svgResource(glyph);
    if (!resource.isEmpty() && px > 0) {
        const QImage artwork = renderedArtwork(resource, colour, px);
        if (!artwork.isNull()) {
            QPixmap art = QPixmap::fromImage(artwork);
            art.setDevicePixelRatio(devicePixelRatio);
            return art;
        }
    }
    if (isKnown(glyph) && px > 0) {
        // The painter works in logical units because the pixmap already carries its ratio, hence
        // the rectangle uses size and not px.
        QPainter painter(&result);
        paint(painter, glyph, QRectF(0, 0, size, size), colour);
    }
    return result;
}

QIcon icon(int glyph, const QColor &colour, int size)
{
    QIcon result;
    result.addPixmap(pixmap(glyph, colour, size));
    return result;
}

QIcon stateIcon(int glyph, const QColor &normal, const QColor &active, const QColor &disabled,
                int size)
{
    QIcon result;
    result.addPixmap(pixmap(glyph, normal, size), QIcon::Normal, QIcon::Off);
    result.addPixmap(pixmap(glyph, active, size), QIcon::Active, QIcon::Off);
    result.addPixmap(pixmap(glyph, active, size), QIcon::Selected, QIcon::On);
    result.addPixmap(pixmap(glyph, active, size), QIcon::Normal, QIcon::On);
    result.addPixmap(pixmap(glyph, disabled, size), QIcon::Disabled, QIcon::Off);
    return result;
}

QString glyphFile(int glyph, const QColor &colour, int size)
{
    // The colour goes in as eight hex digits without the leading #, alpha included, so two
    // opacities of one colour get separate files. Glyph 5 in opaque #1A73E8 at size 16 has the key
    // 5_ff1a73e8_16 and a picture of 32 by 32 pixels.
    const QString key = QStringLiteral("%1_%2_%3")
                            .arg(glyph)
                            .arg(colour.name(QColor::HexArgb).mid(1))
                            .arg(size);
    GlyphFileCache &cache = fileCache();
    const auto found = cache.paths.constFind(key);
    if (found != cache.paths.constEnd())
        return found.value();

    const QString path =
        QDir(cache.folder()).filePath(QStringLiteral("inkvane_glyph_%1.png").arg(key));
    const int px = std::max(0, 2 * size);
    QPixmap picture(px, px);
    picture.fill(Qt::transparent);
    if (px > 0) {
        QPainter painter(&picture);
        paint(painter, glyph, QRectF(0, 0, px, px), colour);
    }
    // Written through a save file: a stale file or a link of that name is
    // replaced, never written through. A failed write is not reported; the
    // style sheet then shows no image.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG"))
        file.commit();
    // Remembered whether or not the write succeeded, so a repeated request returns the path
    // without drawing again.
    cache.paths.insert(key, path);
    return path;
}

QString svgResource(int glyph)
{
    switch (glyph) {
    case 31: return QStringLiteral(":/topPanel_light/simplifyPathsIcon.svg");
    case 32: return QStringLiteral(":/topPanel_light/joinOpenPathsIcon.svg");
    case 64: return QStringLiteral(":/topPanel_light/moveToOriginIcon.svg");
    case 69: return QStringLiteral(":/topPanel_light/flipHorizontalIcon.svg");
    case 70: return QStringLiteral(":/topPanel_light/flipVerticalIcon.svg");
    case 71: return QStringLiteral(":/topPanel_light/alignLeftIcon.svg");
    case 72: return QStringLiteral(":/topPanel_light/alignHCenterIcon.svg");
    case 73: return QStringLiteral(":/topPanel_light/alignRightIcon.svg");
    case 74: return QStringLiteral(":/topPanel_light/alignTopIcon.svg");
    case 75: return QStringLiteral(":/topPanel_light/alignVCenterIcon.svg");
    case 76: return QStringLiteral(":/topPanel_light/alignBottomIcon.svg");
    case 77: return QStringLiteral(":/topPanel_light/alignCenterIcon.svg");
    case 78: return QStringLiteral(":/topPanel_light/rotateLeftIcon.svg");
    case 79: return QStringLiteral(":/topPanel_light/rotateRightIcon.svg");
    default: return QString();
    }
}

} // namespace Glyphs
