/*
 * Runs the open, import, export and save dialogs on Qt's own file dialog, with a restyled toolbar,
 * a folder history, keys and, when opening, a preview column. The static getters build the dialog,
 * run it, then remember the folder chosen; a setting sends opening to the system's window instead.
 * A changed selection goes from onCurrentChanged through a short timer to startPreview, which
 * builds the picture on a worker thread, and onPreviewFinished shows it on the GUI thread. A
 * request number and a cancel flag, shared by these steps, keep an outdated build off the screen.
 */
#include "dialogs/InkvaneFileDialog.h"

#include "app/AppSettings.h"
#include "app/DialogTheme.h"
#include "app/Glyphs.h"
#include "dialogs/FileTileDelegate.h"
#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "document/DocumentPicture.h"
#include "io/PictureReader.h"
#include "io/PictureSize.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <new>

namespace {

// Compared with a plain greater-than, so a file of exactly 41943040 bytes still gets a preview and
// one byte more does not. Documents with the ivd suffix are answered before this test.
constexpr qint64 largestPreviewedFile = 41943040; // 40 MiB
// Counted as width times height: 7000 x 5000 is exactly 35000000 and is decoded, 8000 x 6000 is
// 48000000 and is refused.
constexpr qint64 largestDecodedPicture = 35000000; // pixels
// The wait after the last change of selection. Moving through a list faster than this builds a
// preview just for the file where the movement stops.
constexpr int previewDelayMs = 150;
constexpr quint32 documentMagic = 0x49564436; // "IVD6"

// Shared by the empty state, by entering a folder and by a selection that is no regular file, so
// that the three read alike.
QString selectFileText()
{
    return InkvaneFileDialog::tr("Select a file to preview.");
}

QString tooLargeText()
{
    return InkvaneFileDialog::tr("Too large to preview.\nIt can still be opened.");
}

// Holds the installed responder in a function-local static, which is made on first use. The
// reference lets setDialogResponder write the same object that run() tests; an empty function
// means that none is installed.
InkvaneFileDialog::DialogResponder &fileDialogResponder()
{
    static InkvaneFileDialog::DialogResponder installed;
    return installed;
}

InkvaneFileDialog::NativeResponder &nativeResponder()
{
    static InkvaneFileDialog::NativeResponder installed;
    return installed;
}

// Import and Export have start folders of their own; every other mode falls to the default and
// shares the document folder.
AppSettings::FolderKind folderKind(int mode)
{
    switch (mode) {
    case InkvaneFileDialog::Import:
        return AppSettings::FolderKind::Import;
    case InkvaneFileDialog::Export:
        return AppSettings::FolderKind::Export;
    default:
        return AppSettings::FolderKind::Document;
    }
}

// Lower-case suffixes without the dot: the caller lowers the file's suffix before it looks here. A
// suffix in this set sends the file to the picture reader, any other one to the artwork import.
const QSet<QString> &rasterSuffixes()
{
    static const QSet<QString> suffixes{
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("pbm"),
        QStringLiteral("pgm"), QStringLiteral("ppm"), QStringLiteral("xbm"),
        QStringLiteral("xpm"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("webp")};
    return suffixes;
}

// Long names without blanks get a break opportunity every 16 characters.
QString breakableName(const QString &name)
{
    // Zero-width spaces are invisible but let a word-wrapping label break the line there. A blank
    // restarts the count, since the label can break at it anyway: a name of 40 letters gets a
    // break after the 16th and the 32nd.
    static const QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(name.size() + name.size() / 16);
    int run = 0;
    for (const QChar c : name) {
        out.append(c);
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        if (++run == 16) {
            out.append(zeroWidthSpace);
            run = 0;
        }
    }
    return out;
}

// Uses steps of 1024, with one decimal below ten units and none from there on: 1536 bytes give
// "1.5 KB", 10240 give "10 KB". The limit 10239 is the last byte count below 10 KB, and 10485759
// the last below 10 MB.
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', bytes <= 10239 ? 1 : 0));
    if (bytes <= 1073741823)
        return QStringLiteral("%1 MB")
            .arg(QString::number(bytes / 1048576.0, 'f', bytes <= 10485759 ? 1 : 0));
    return QStringLiteral("%1 GB").arg(QString::number(bytes / 1073741824.0, 'f', 1));
}

// A toolbar picture drawn on a 20-unit grid at twice the resolution.
QPixmap navigationPixmap(const QString &name, const QColor &colour)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The image is 40 x 40 pixels, so with this scale the coordinates below run from 0 to 20.
    painter.scale(2, 2);
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto polyline = [&painter](std::initializer_list<QPointF> points) {
        painter.drawPolyline(QPolygonF(QVector<QPointF>(points)));
    };
    if (name == QLatin1String("backButton")) {
        polyline({{12, 5}, {7, 10}, {12, 15}});
    } else if (name == QLatin1String("forwardButton")) {
        polyline({{8, 5}, {13, 10}, {8, 15}});
    } else if (name == QLatin1String("toParentButton")) {
        polyline({{10, 15}, {10, 5}});
        polyline({{5.5, 9.5}, {10, 5}, {14.5, 9.5}});
    } else {
        // Any name not matched above ends here and gets a folder outline with a plus sign in it.
        painter.drawPolygon(QPolygonF(QVector<QPointF>{
            {3, 6}, {8, 6}, {9.5, 7.5}, {17, 7.5}, {17, 15.5}, {3, 15.5}}));
        polyline({{10, 9.5}, {10, 13.5}});
        polyline({{8, 11.5}, {12, 11.5}});
    }
    painter.end();
    // Set only now: a painter on an image of ratio 2 would scale by itself.
    image.setDevicePixelRatio(2);
    return QPixmap::fromImage(image);
}

// Three pixmaps of one drawing, for the normal, hovered and disabled button, so Qt switches the
// colour with the state and no code here has to follow it.
QIcon navigationIcon(const QString &name)
{
    QIcon icon;
    icon.addPixmap(navigationPixmap(name, QColor(0x1F, 0x29, 0x37)), QIcon::Normal);
    icon.addPixmap(navigationPixmap(name, QColor(0x1A, 0x73, 0xE8)), QIcon::Active);
    icon.addPixmap(navigationPixmap(name, QColor(0x9A, 0xA3, 0xAF)), QIcon::Disabled);
    return icon;
}

// Appended after the theme's sheet in the constructor, so at equal specificity these rules win.
// The names after # must equal the object names: Qt's own for the views and the sidebar, and those
// set in buildPreviewColumn for the panel and its labels.
QString dialogOwnStyleSheet()
{
    return QStringLiteral(
        "QFileDialog{background:#FFFFFF;font-family:'Inter';}"
        "QTreeView#treeView,QListView#listView{background:#FFFFFF;border:1px solid #DCE0E6;"
        "border-radius:8px;outline:0;padding:2px;color:#1F2937;}"
        "QTreeView#treeView::item{height:30px;border-radius:6px;}"
        "QListView#listView::item{border-radius:8px;padding:4px;}"
        "QTreeView#treeView::item:hover,QListView#listView::item:hover{background:#F1F5FB;}"
        "QTreeView#treeView::item:selected,QListView#listView::item:selected{background:#E8F0FE;"
        "border:1px solid #BFD4F6;color:#1F2937;}"
        "QTreeView#treeView QHeaderView::section{background:#FFFFFF;font-weight:bold;color:#6B7280;"
        "border:none;border-bottom:1px solid #DCE0E6;padding:4px 6px;}"
        "QAbstractItemView QLineEdit{border:1px solid #1A73E8;border-radius:4px;min-height:22px;}"
        "QListView#sidebar{border:none;background:#F6F8FB;border-radius:8px;padding:6px;}"
        "QListView#sidebar::item{height:32px;}"
        "QToolButton{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:8px;}"
        "QToolButton:hover{background:#EEF4FF;border-color:#9DBEF0;}"
        "QToolButton:pressed{background:#DCE8FB;border-color:#1A73E8;}"
        "QToolButton:disabled{background:#F6F8FB;}"
        "QWidget#inkvanePreviewPanel{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:10px;}"
        "QLabel#inkvanePreviewTitle{font-weight:bold;color:#1F2937;}"
        "QLabel#inkvanePreviewImage{background:#FAFBFD;color:#6B7280;border:1px solid #DCE0E6;"
        "border-radius:8px;padding:8px;}"
        "QLabel#inkvanePreviewDetail{color:#6B7280;}");
}

// Keyed by the object names Qt gives its toolbar buttons. An unknown name gives an empty string,
// which applyToolbarTooltips takes as a sign to leave the button's tip alone.
QString toolTipFor(const QString &objectName)
{
    static const QHash<QString, QString> tips{
        {QStringLiteral("backButton"), InkvaneFileDialog::tr("Back (Backspace / Alt+Left)")},
        {QStringLiteral("forwardButton"), InkvaneFileDialog::tr("Forward (Alt+Right)")},
        {QStringLiteral("toParentButton"), InkvaneFileDialog::tr("Up one folder (Alt+Up)")},
        {QStringLiteral("newFolderButton"), InkvaneFileDialog::tr("New folder")},
        {QStringLiteral("listModeButton"), InkvaneFileDialog::tr("List view")},
        {QStringLiteral("detailModeButton"), InkvaneFileDialog::tr("Details view")},
    };
    return tips.value(objectName);
}

// The picture of a raster file, decoded straight at the preview size by the
// picture reader: a picture that stops the reader costs its preview alone.
void buildRasterPreview(const QString &path, const QFileInfo &info, const QSize &size,
                        const std::atomic_bool *cancel, InkvaneFileDialog::Preview &preview)
{
    PictureReader reader;
    reader.setCancel(cancel);
    PictureReader::Source source;
    source.path = path;
    // The format is taken from the content, so a picture saved under another raster suffix can
    // still be shown; the suffix has done no more than choose this function.
    source.contentDecidesFormat = true;
    source.autoTransform = true;
    const PictureReader::Opened opened = reader.open(source);
    // The reader could not be started at all, which says nothing about the picture, so its own
    // explanation is shown instead of the text for an unreadable file.
    if (opened.status == PictureReader::Status::NotStarted) {
        preview.message = opened.failure;
        return;
    }
    const PictureSize::Told &told = opened.header.told;
    if (opened.status != PictureReader::Status::Done || told.unreadable) {
        preview.message = InkvaneFileDialog::tr("This picture could not be read.");
        return;
    }
    // The size the picture decodes to, not the one its reader tells: an
    // icon may tell its directory's and hold a far larger PNG.
    if (!told.known() && !PictureSize::decodesOnePicture(opened.header.format)) {
        preview.message = InkvaneFileDialog::tr("No preview.");
        return;
    }
    const QSize pixels = told.size;
    QSize scaled;
    if (pixels.isValid()) {
        // Set before the size limits are tested, so that a picture too large to preview still
        // shows its dimensions. The product in the test is taken in 64 bits: 50000 x 50000 is
        // 2500000000 and would overflow an int.
        preview.detail = InkvaneFileDialog::fileSummary(
            info, QStringLiteral("%1 x %2 px").arg(pixels.width()).arg(pixels.height()));
        // What decoding holds besides the pixels (a PNG's text) counts too.
        if (qint64(pixels.width()) * pixels.height() > largestDecodedPicture
            || told.alsoHeld > largestDecodedPicture * 4) {
            preview.message = tooLargeText();
            return;
        }
        // Keeps the proportions: 4000 x 3000 in a box of 280 x 280 becomes 280 x 210. When the
        // header told no size, scaled stays an invalid QSize and the reader is asked without a
        // target size.
        scaled = pixels.scaled(size, Qt::KeepAspectRatio);
    }
    // The reader reports failure through the status and a null image. The text about the limit
    // names the picture's dimensions, so it is used when they are known; otherwise a null image
    // gets the general text.
    const PictureReader::Picture picture = reader.read(scaled);
    preview.image = picture.image;
    if (picture.status == PictureReader::Status::PastLimit && pixels.isValid())
        preview.message = DocumentPicture::tooLargeText(info.fileName(), pixels);
    else if (preview.image.isNull())
        preview.message = InkvaneFileDialog::tr("This picture could not be read.");
}

// Artwork read as the import would read it, drawn to fit the preview with
// a margin of at least 10 px.
void buildArtworkPreview(const QString &path, const QFileInfo &info, const QSize &size,
                         const std::atomic_bool *cancel, InkvaneFileDialog::Preview &preview)
{
    // Its pictures decoded at most the preview's size, by a reader its
    // cancel stops.
    PictureReader pictures;
    pictures.setCancel(cancel);
    ImportOptions options;
    // Options hold just a pointer to the local reader, which therefore has to live until
    // importArtworkFile has returned.
    options.pictures = &pictures;
    options.pictureScaledWithin = size;
    const ImportResult result = importArtworkFile(path, cancel, options);
    // A cancelled build leaves without a message. That is not seen, because onCurrentChanged
    // raises the flag together with a new request number, and onPreviewFinished drops results of
    // an older number.
    if (cancel && cancel->load())
        return;
    if (result.cancelled || result.hasErrors() || !result.hasContent()) {
        QString problem;
        // The first note of severity Error becomes the detail line; milder notes are passed over.
        // With no such note the problem stays empty and fileSummary adds no line for it.
        for (const ImportNote &note : result.notes) {
            if (note.severity == ImportNote::Error) {
                problem = note.text;
                break;
            }
        }
        preview.message = InkvaneFileDialog::tr("No preview.");
        preview.detail = InkvaneFileDialog::fileSummary(info, problem);
        return;
    }

    const QRectF bounds = result.boundingRect();
    // A drawing without width or height, such as a single horizontal line, gets no picture and no
    // path count. Its dimensions are still written below, for instance "50.0 x 0.0 mm", with the
    // message "No preview.".
    const bool drawable = bounds.width() > 0 && bounds.height() > 0;
    const int paths = drawable ? result.pathCount() : 0;
    if (drawable) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double width = size.width();
        const double height = size.height();
        // The smaller ratio makes both sides fit. An image of 300 x 200 and a drawing of 100 x 90
        // mm give min(280 / 100, 180 / 90) = 2, so the drawing takes 200 x 180 px, with 10 px left
        // above and below and 50 px at the sides.
        const double scale = std::min((width - 20) / std::max(bounds.width(), 0.000001),
                                      (height - 20) / std::max(bounds.height(), 0.000001));
        // Painter transforms act on the points in reverse order of the calls: the drawing's centre
        // is moved to the origin, scaled there, then moved to the middle of the image. Changing
        // the order would put the drawing off centre.
        painter.translate((width - 20) / 2 + 10, (height - 20) / 2 + 10);
        painter.scale(scale, scale);
        painter.translate(-bounds.center());
        // Pictures are painted before the paths so that the outlines stay visible on top. The
        // placement is combined with the fitting transform, and save and restore keep it from
        // adding up from one picture to the next.
        for (const ImportImage &picture : result.images) {
            painter.save();
            painter.setTransform(picture.placement(), true);
            painter.drawImage(QPointF(0, 0), picture.image);
            painter.restore();
        }
        QPen pen(QColor(20, 24, 33), 1);
        // A cosmetic pen stays one pixel wide whatever the scale; otherwise a large drawing would
        // get vanishing lines and a small one thick bars.
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Bounds the drawing time of very dense artwork. The count runs across the blocks, and
        // though the break leaves just the inner loop, each later block stops at its first path
        // because drawn is already past the limit. The detail text still gives the full number of
        // paths.
        constexpr int mostPathsDrawn = 30000;
        int drawn = 0;
        for (const ImportBlock &block : result.blocks) {
            for (const QPainterPath &artworkPath : block.paths) {
                if (drawn++ >= mostPathsDrawn)
                    break;
                painter.drawPath(artworkPath);
            }
        }
        painter.end();
        preview.image = image;
    }

    // Builds a line such as "120.0 x 80.5 mm, 12 path(s), 1 picture(s)" before translation. Parts
    // with a count of zero are left out, and the import's own details follow on a new line.
    QString text = QStringLiteral("%1 x %2 mm")
                       .arg(QString::number(bounds.width(), 'f', 1), QString::number(bounds.height(), 'f', 1));
    if (paths > 0)
        text += QStringLiteral(", ") + InkvaneFileDialog::tr("%n path(s)", nullptr, paths);
    if (!result.images.isEmpty())
        text += QStringLiteral(", ") + InkvaneFileDialog::tr("%n picture(s)", nullptr, int(result.images.size()));
    if (!result.details.isEmpty())
        text += QLatin1Char('\n') + result.details;
    preview.detail = InkvaneFileDialog::fileSummary(info, text);
    if (preview.image.isNull())
        preview.message = InkvaneFileDialog::tr("No preview.");
}

} // namespace

void InkvaneFileDialog::setDialogResponder(DialogResponder responder)
{
    fileDialogResponder() = std::move(responder);
}

void InkvaneFileDialog::setNativeResponder(NativeResponder responder)
{
    nativeResponder() = std::move(responder);
}

// Both getters run their dialog through here, so an installed responder can answer in place of the
// modal loop. It gets the fully set up dialog, and its return value is treated like that of
// exec().
int InkvaneFileDialog::run(InkvaneFileDialog &dialog)
{
    if (fileDialogResponder())
        return fileDialogResponder()(dialog);
    return dialog.exec();
}

QString InkvaneFileDialog::lastFolder(int mode)
{
    return AppSettings::startFolder(folderKind(mode));
}

// Takes the path of the chosen file, not of its folder. Nothing is stored when the folder does not
// exist, which keeps a vanished place from becoming the next start folder.
void InkvaneFileDialog::rememberFolder(int mode, const QString &chosenPath)
{
    const QString folder = QFileInfo(chosenPath).absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    AppSettings::rememberChosenFile(folderKind(mode), chosenPath);
}

bool InkvaneFileDialog::nativeOpenSetting()
{
    return AppSettings::fileDialogNativeOpen();
}

void InkvaneFileDialog::setNativeOpenSetting(bool on)
{
    AppSettings::setFileDialogNativeOpen(on);
}

// Finds the full filter for a name that may come without its patterns: "SVG files" gives "SVG
// files (*.svg)". The blank and bracket are part of the comparison so that "SVG" does not match
// "SVG files (*.svg)". A name that matches nothing is returned unchanged.
QString InkvaneFileDialog::matchNameFilter(const QStringList &filters, const QString &selected)
{
    const QString withPatterns = selected + QStringLiteral(" (");
    for (const QString &filter : filters) {
        if (filter == selected || filter.startsWith(withPatterns))
            return filter;
    }
    return selected;
}

// Qt's notation for several filters in one string: "A (*.a);;B (*.b)" gives two entries. Empty
// parts are skipped, so a trailing ";;" adds no blank filter.
QStringList InkvaneFileDialog::splitNameFilters(const QString &filter)
{
    return filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
}

// Returns the chosen paths, or an empty list on cancel. The selectedFilter argument may be null;
// when given, it names the filter to start with and receives the one in use at the end, in its
// full form with patterns.
QStringList InkvaneFileDialog::getOpenFileNames(QWidget *parent, int mode, const QString &caption,
                                                const QString &filter, bool multiple,
                                                QString *selectedFilter)
{
    const QStringList filters = splitNameFilters(filter);
    if (nativeOpenSetting()) {
        // A local copy, because the caller's pointer may be null while Qt and the responder need a
        // string to work with.
        QString working = selectedFilter ? *selectedFilter : QString();
        const QString folder = lastFolder(mode);
        QStringList paths;
        if (nativeResponder()) {
            const NativeAnswer answer =
                nativeResponder()({parent, caption, folder, filter, working, multiple});
            paths = answer.paths;
            working = answer.selectedFilter;
        } else if (multiple) {
            paths = QFileDialog::getOpenFileNames(parent, caption, folder, filter, &working);
        } else {
            const QString path = QFileDialog::getOpenFileName(parent, caption, folder, filter, &working);
            if (!path.isEmpty())
                paths << path;
        }
        if (!paths.isEmpty())
            rememberFolder(mode, paths.first());
        // The system's window may report a filter without its patterns, and
        // a cancel still hands back the full form of what was asked for.
        if (selectedFilter)
            *selectedFilter = matchNameFilter(filters, working);
        return paths;
    }

    InkvaneFileDialog dialog(parent, mode, caption, true);
    dialog.useAcceptMode(AcceptOpen);
    dialog.setFileMode(multiple ? ExistingFiles : ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectFilterNamed(filters, selectedFilter);
    dialog.setLabelText(Accept, mode == Import ? tr("Import") : tr("Open"));
    // A cancel here returns before selectedFilter is written, so the caller's value stays as it
    // was.
    if (run(dialog) != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        rememberFolder(mode, files.first());
    if (selectedFilter)
        *selectedFilter = matchNameFilter(filters, dialog.selectedNameFilter());
    return files;
}

// Returns one path, or an empty string on cancel, in which case neither the remembered folder nor
// selectedFilter changes.
QString InkvaneFileDialog::getSaveFileName(QWidget *parent, int mode, const QString &caption,
                                           const QString &suggestedPath, const QString &filter,
                                           QString *selectedFilter)
{
    const QStringList filters = splitNameFilters(filter);
    InkvaneFileDialog dialog(parent, mode, caption, false);
    dialog.useAcceptMode(AcceptSave);
    dialog.setFileMode(AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectFilterNamed(filters, selectedFilter);
    dialog.setLabelText(Accept, mode == Export ? tr("Export") : tr("Save"));
    if (!suggestedPath.isEmpty()) {
        const QFileInfo suggested(suggestedPath);
        // An absolute path in an existing folder opens that folder. The history is restarted
        // because the constructor has already recorded the last used folder, and Back would
        // otherwise lead to a place the user was not shown. For any other path just the file name
        // is used, in the last folder.
        if (suggested.isAbsolute() && suggested.absoluteDir().exists()) {
            dialog.setDirectory(suggested.absolutePath());
            dialog.restartHistory(suggested.absolutePath());
        }
        dialog.selectFile(suggested.fileName());
    }
    // Called once by hand for the filter selected at the start, then by the signal when another is
    // picked, so the suffix added to a name typed without one follows the filter. The lambda holds
    // the list by value and the dialog by reference, which lives until this function returns.
    dialog.applyDefaultSuffix(filters, dialog.selectedNameFilter());
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, filters](const QString &picked) { dialog.applyDefaultSuffix(filters, picked); });

    if (run(dialog) != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return {};
    rememberFolder(mode, files.first());
    if (selectedFilter)
        *selectedFilter = matchNameFilter(filters, dialog.selectedNameFilter());
    return files.first();
}

// Without the native window Qt builds its own widgets, which the rest of the constructor finds by
// object name and restyles. These names are not part of Qt's public interface, so each lookup
// allows for a null result.
InkvaneFileDialog::InkvaneFileDialog(QWidget *parent, int mode, const QString &caption,
                                     bool withPreview)
    : QFileDialog(parent)
    , m_mode(mode)
{
    setOption(DontUseNativeDialog, true);
    setOption(DontUseCustomDirectoryIcons, true);
    // The buttons are rebuilt whenever the accept mode changes, so it is set
    // before they are styled.
    setAcceptMode(mode == Save || mode == Export ? AcceptSave : AcceptOpen);
    setViewMode(Detail);
    setWindowTitle(caption);
    setDirectory(lastFolder(mode));
    setLabelText(Reject, tr("Cancel"));

    QList<QUrl> places;
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DownloadLocation,
          QStandardPaths::DocumentsLocation, QStandardPaths::PicturesLocation,
          QStandardPaths::HomeLocation}) {
        // A location may be empty or missing on this system, and two of them may name the same
        // folder; the sidebar gets existing folders, once each, in the order listed here.
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        const QUrl url = QUrl::fromLocalFile(folder);
        if (!places.contains(url))
            places << url;
    }
    setSidebarUrls(places);

    // The filter box then shows names without their patterns. This is why filters read back from
    // the dialog pass through matchNameFilter.
    setOption(HideNameFilterDetails, true);

    for (const char *name : {"fileTypeCombo", "lookInCombo"}) {
        if (auto *combo = findChild<QComboBox *>(QLatin1String(name))) {
            // Sizes the boxes by a minimum of 20 characters instead of by their longest entry, so
            // a deep folder path cannot force the dialog wider.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            combo->setMinimumContentsLength(20);
        }
    }
    if (auto *sidebar = findChild<QWidget *>(QStringLiteral("sidebar")))
        sidebar->setMinimumWidth(130);

    if (auto *tree = findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = tree->header();
        header->setStretchLastSection(false);
        // The first column takes the spare width and the others fit their content, so no gap
        // remains at the right edge although the last section does not stretch.
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch
                                                             : QHeaderView::ResizeToContents);
    }

    // The view does not take ownership of a delegate; giving it the list as its parent is what
    // deletes it.
    if (auto *list = findChild<QListView *>(QStringLiteral("listView")))
        list->setItemDelegate(new FileTileDelegate(list));

    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    QSize size(withPreview ? 980 : 760, 580);
    if (screen) {
        const QRect available = screen->availableGeometry();
        // Limits both sides to 80 % of the usable screen, each by itself: on 1024 x 768 the size
        // 980 x 580 becomes 819 x 580.
        size = size.boundedTo(QSize(qRound(available.width() * 0.8),
                                    qRound(available.height() * 0.8)));
    }
    resize(size);

    setStyleSheet(DialogTheme::dialogStyleSheet() + dialogOwnStyleSheet());
    DialogTheme::styleButtonBox(findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")));

    restyleToolbar();

    // A save or export dialog has neither the column nor the timer, and selection changes are not
    // connected there. The slots and helpers shared by both kinds of dialog therefore test the
    // pointers.
    if (withPreview) {
        buildPreviewColumn();
        m_previewTimer = new QTimer(this);
        m_previewTimer->setObjectName(QStringLiteral("previewTimer"));
        m_previewTimer->setSingleShot(true);
        m_previewTimer->setInterval(previewDelayMs);
        connect(m_previewTimer, &QTimer::timeout, this, &InkvaneFileDialog::startPreview);
        connect(this, &QFileDialog::currentChanged, this, &InkvaneFileDialog::onCurrentChanged);
    }

    connect(this, &QFileDialog::directoryEntered, this, &InkvaneFileDialog::onDirectoryEntered);

    // The start folder was set before directoryEntered was connected, so it is recorded by hand.
    // It becomes entry 0, the place the first Back returns to.
    recordFolder(directory().absolutePath());
    applyToolbarTooltips();

    // Runs after the widgets are built, the preview column included, because a filter reaches only
    // the objects it is installed on. Keys go to the focused child first, so the dialog alone
    // would miss those the child uses up.
    installEventFilter(this);
    for (QObject *child : findChildren<QObject *>())
        child->installEventFilter(this);

    if (withPreview)
        showPreviewText(selectFileText(), QString());
}

InkvaneFileDialog::~InkvaneFileDialog()
{
    // A build still running finishes on its own; its result goes nowhere.
    if (m_cancelFlag)
        m_cancelFlag->store(true);
}

// Must come before the Accept label is set, since a change of mode makes new buttons. With an
// unchanged mode nothing is done: the constructor has already styled the buttons and given them
// the event filter.
void InkvaneFileDialog::useAcceptMode(AcceptMode acceptMode)
{
    if (this->acceptMode() == acceptMode)
        return;
    setAcceptMode(acceptMode);
    // New buttons: style them and let the keys reach the dialog from them.
    if (auto *box = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))) {
        DialogTheme::styleButtonBox(box);
        for (QAbstractButton *button : box->buttons())
            button->installEventFilter(this);
    }
}

// A null pointer or an empty name leaves the selection that setNameFilters made.
void InkvaneFileDialog::selectFilterNamed(const QStringList &filters, const QString *selectedFilter)
{
    if (selectedFilter && !selectedFilter->isEmpty())
        selectNameFilter(matchNameFilter(filters, *selectedFilter));
}

// Takes the first pattern of the filter as the suffix: "JPEG (*.jpg *.jpeg)" is cut after "*." to
// "jpg *.jpeg)" and then at the blank to "jpg". For "All files (*.*)" the rest is "*", which is no
// suffix that could be added to a name.
void InkvaneFileDialog::applyDefaultSuffix(const QStringList &filters, const QString &selected)
{
    const QString filter = matchNameFilter(filters, selected);
    const int star = filter.indexOf(QLatin1String("*."));
    if (star < 0)
        return;
    QString suffix = filter.mid(star + 2);
    for (int i = 0; i < suffix.size(); ++i) {
        const QChar c = suffix.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char(')') || c == QLatin1Char(';')) {
            suffix.truncate(i);
            break;
        }
    }
    if (!suffix.isEmpty() && suffix != QLatin1String("*"))
        setDefaultSuffix(suffix);
}

// Adds the panel to the grid that lays out Qt's dialog. Should that layout be of another kind, the
// function leaves without making the labels, and the dialog works on without a visible preview.
void InkvaneFileDialog::buildPreviewColumn()
{
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!grid)
        return;
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("inkvanePreviewPanel"));
    // Lets the style sheet paint the background and border of this plain widget.
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setFixedWidth(320);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto *title = new QLabel(tr("Preview"), panel);
    title->setObjectName(QStringLiteral("inkvanePreviewTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_previewImage = new QLabel(panel);
    m_previewImage->setObjectName(QStringLiteral("inkvanePreviewImage"));
    m_previewImage->setAlignment(Qt::AlignCenter);
    m_previewImage->setWordWrap(true);
    // The size that startPreview passes to the build is also the label's minimum. The Ignored
    // policy keeps a pixmap or a long message from asking for more room and resizing the dialog
    // with each selection.
    m_previewImage->setMinimumSize(m_previewSize);
    m_previewImage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(m_previewImage, 1);

    m_previewDetail = new QLabel(panel);
    m_previewDetail->setObjectName(QStringLiteral("inkvanePreviewDetail"));
    m_previewDetail->setAlignment(Qt::AlignCenter);
    m_previewDetail->setWordWrap(true);
    m_previewDetail->setMinimumHeight(64);
    m_previewDetail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_previewDetail);

    // The column count is read before the panel is added, so it is the index of the first free
    // column. The panel spans all rows, and stretch 0 gives the extra width to the file views.
    const int last = grid->columnCount();
    grid->addWidget(panel, 0, last, qMax(1, grid->rowCount()), 1);
    grid->setColumnStretch(last, 0);
}

void InkvaneFileDialog::restyleToolbar()
{
    for (const char *name : {"backButton", "forwardButton", "toParentButton", "newFolderButton"}) {
        auto *button = findChild<QToolButton *>(QLatin1String(name));
        if (!button)
            continue;
        button->setIcon(navigationIcon(QLatin1String(name)));
        button->setFixedSize(34, 34);
        button->setIconSize(QSize(20, 20));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(false);
    }
    if (auto *listMode = findChild<QToolButton *>(QStringLiteral("listModeButton")))
        listMode->hide();
    m_tileButton = findChild<QToolButton *>(QStringLiteral("detailModeButton"));
    if (m_tileButton) {
        // Drops the connections Qt made for its details button, so that a click runs just the
        // toggle below. The mode is switched first and m_tiles saved afterwards, which stores the
        // new state.
        m_tileButton->disconnect();
        m_tileButton->setCheckable(false);
        m_tileButton->setFixedSize(34, 34);
        m_tileButton->setIconSize(QSize(20, 20));
        m_tileButton->setCursor(Qt::PointingHandCursor);
        connect(m_tileButton, &QToolButton::clicked, this, [this] {
            setTileMode(!m_tiles);
            AppSettings::setFileDialogTiles(m_tiles);
        });
    }
    // Comes last because setTileMode also sets the icon and tip of m_tileButton, found above. The
    // stored choice is applied here without being written back.
    setTileMode(AppSettings::fileDialogTiles());
}

// Run at construction and again after each entered folder. The tile button is left out because its
// tip depends on the current mode and is set by setTileMode.
void InkvaneFileDialog::applyToolbarTooltips()
{
    for (QToolButton *button : findChildren<QToolButton *>()) {
        if (button == m_tileButton)
            continue;
        const QString tip = toolTipFor(button->objectName());
        if (!tip.isEmpty())
            button->setToolTip(tip);
    }
}

// Tiles are Qt's list view put into icon mode, the other state is its details tree. The view mode
// is changed first and the list adjusted after it, so these settings have the last word.
void InkvaneFileDialog::setTileMode(bool on)
{
    m_tiles = on;
    setViewMode(on ? List : Detail);
    if (auto *list = findChild<QListView *>(QStringLiteral("listView"))) {
        if (on) {
            list->setViewMode(QListView::IconMode);
            list->setFlow(QListView::LeftToRight);
            list->setWrapping(true);
            list->setResizeMode(QListView::Adjust);
            // Icon mode lets items be dragged about by default; Static holds them in the grid.
            list->setMovement(QListView::Static);
            list->setIconSize(QSize(40, 40));
            // Room for the icon of 40, two lines of file name and 16 more for spacing: with a line
            // spacing of 16 a tile is 132 x 88.
            list->setGridSize(QSize(132, 2 * list->fontMetrics().lineSpacing() + 56));
            list->setSpacing(2);
            list->setWordWrap(true);
            list->setTextElideMode(Qt::ElideRight);
            list->setUniformItemSizes(true);
        } else {
            // Back to the list as Qt's dialog lays it out.
            list->setViewMode(QListView::ListMode);
            list->setFlow(QListView::TopToBottom);
            list->setWrapping(true);
            list->setGridSize(QSize());
            list->setSpacing(0);
            list->setWordWrap(false);
            list->setUniformItemSizes(false);
            list->setIconSize(QSize(16, 16));
        }
    }
    if (m_tileButton) {
        // Qt's view switch presses the details button down; it is a toggle here.
        m_tileButton->setDown(false);
        m_tileButton->setIcon(Glyphs::icon(on ? 94 : 93, QColor(0x1F, 0x29, 0x37), 20));
        // The tip names what a click will do, not the view that is shown now.
        m_tileButton->setToolTip(on ? tr("Show as a list") : tr("Show as tiles"));
    }
}

// Reached when the user enters a folder through Qt's widgets and when openFolder emits the signal.
// The preview is reset because the file it showed belongs to the folder just left.
void InkvaneFileDialog::onDirectoryEntered(const QString &folder)
{
    recordFolder(folder);
    applyToolbarTooltips();
    if (m_previewImage)
        showPreviewText(selectFileText(), QString());
}

// Appends a folder to the history as a browser does. While m_navigating is set the folder comes
// from the history itself or is a reload, and recording it would cut off the way forward.
void InkvaneFileDialog::recordFolder(const QString &folder)
{
    if (m_navigating)
        return;
    const QFileInfo info(folder);
    if (!info.isDir())
        return;
    const QString path = info.absoluteFilePath();
    // Entering the folder already shown keeps the way forward.
    if (m_historyIndex >= 0 && m_history.at(m_historyIndex) == path)
        return;
    // Drops the entries after the current one: with A, B, C and the index at B, entering D leaves
    // A, B, D and index 2. In an empty history the index is -1, so zero entries are kept.
    m_history = m_history.mid(0, m_historyIndex + 1);
    m_history.append(path);
    m_historyIndex = m_history.size() - 1;
}

// Makes the given folder the sole entry. If it is not a folder, recordFolder adds nothing and the
// history stays empty with index -1.
void InkvaneFileDialog::restartHistory(const QString &folder)
{
    m_history.clear();
    m_historyIndex = -1;
    recordFolder(folder);
}

void InkvaneFileDialog::openFolder(const QString &folder)
{
    setDirectory(folder);
    // Qt announces only the folders the user enters through its own
    // widgets; the keys' folders are announced the same way.
    emit directoryEntered(directory().absolutePath());
}

// Moves by step entries, -1 for back and 1 for forward. With perform false it just tells whether
// the step is possible, which eventFilter needs before it claims a key. An end of the history or a
// folder that no longer exists gives false.
bool InkvaneFileDialog::stepHistory(int step, bool perform)
{
    const int target = m_historyIndex + step;
    if (target < 0 || target >= m_history.size() || !QFileInfo(m_history.at(target)).isDir())
        return false;
    if (!perform)
        return true;
    m_historyIndex = target;
    // The signal from openFolder is handled before the call returns, so recordFolder sees the flag
    // and leaves the entries and the index alone.
    m_navigating = true;
    openFolder(m_history.at(target));
    m_navigating = false;
    return true;
}

// At the root cdUp fails and the key is not claimed. The move is recorded like any entered folder,
// since m_navigating is not set, so Back returns to the child folder.
bool InkvaneFileDialog::openParentFolder(bool perform)
{
    QDir folder = directory();
    if (!folder.cdUp())
        return false;
    if (perform)
        openFolder(folder.absolutePath());
    return true;
}

bool InkvaneFileDialog::reopenFolder(bool perform)
{
    if (!perform)
        return true;
    // Read before the folder is left, because directory() gives another one afterwards. The flag
    // keeps this detour out of the history.
    const QString current = directory().absolutePath();
    m_navigating = true;
    // Setting the folder it shows is a no-op for Qt, so it is left first.
    setDirectory(QString());
    openFolder(current);
    m_navigating = false;
    return true;
}

bool InkvaneFileDialog::focusFolderBox(bool perform)
{
    auto *combo = findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    if (!combo)
        return false;
    if (perform) {
        combo->setFocus(Qt::ShortcutFocusReason);
        combo->showPopup();
    }
    return true;
}

// Tells whether the dialog handles this key now and, with perform true, carries it out. Both calls
// must give the same answer for the same state, so each helper makes its checks before it looks at
// perform.
bool InkvaneFileDialog::handleKey(const QKeyEvent *event, bool perform)
{
    // Arrow keys may carry the keypad flag, which would make the exact comparisons below fail.
    // These also turn away further modifiers: Ctrl+Alt+Left is not Back.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool alt = modifiers == Qt::AltModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Backspace: {
        if (!plain)
            return false;
        // In a text field, such as the file name or a name being edited in the list, Backspace has
        // to delete a character instead of leaving the folder.
        const QWidget *focus = QApplication::focusWidget();
        if (qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
            || qobject_cast<const QPlainTextEdit *>(focus))
            return false;
        return stepHistory(-1, perform);
    }
    case Qt::Key_Back:
        return stepHistory(-1, perform);
    case Qt::Key_Forward:
        return stepHistory(1, perform);
    case Qt::Key_Left:
        return alt && stepHistory(-1, perform);
    case Qt::Key_Right:
        return alt && stepHistory(1, perform);
    case Qt::Key_Up:
        return alt && openParentFolder(perform);
    case Qt::Key_F5:
        return plain && reopenFolder(perform);
    case Qt::Key_R:
        return ctrl && reopenFolder(perform);
    case Qt::Key_L:
        return ctrl && focusFolderBox(perform);
    case Qt::Key_D:
        return alt && focusFolderBox(perform);
    default:
        return false;
    }
}

// A key passes here twice. For Alt+Left with an earlier folder, ShortcutOverride asks handleKey
// with perform false and accepts, so Qt sends a KeyPress, and that one takes the step. A key that
// handleKey turns down goes on to Qt's dialog. The type is tested before the cast, as both types
// are delivered as QKeyEvent.
bool InkvaneFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's toolbar buttons carry Alt+Left, Alt+Right and Alt+Up as shortcuts
    // of their own history; a key this dialog will handle is claimed before
    // a shortcut fires, so that it arrives as a key press.
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress)
        && handleKey(static_cast<QKeyEvent *>(event), type == QEvent::KeyPress)) {
        event->accept();
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

void InkvaneFileDialog::showPreviewText(const QString &text, const QString &detail)
{
    if (m_previewImage) {
        m_previewImage->clear();
        m_previewImage->setText(text);
    }
    if (m_previewDetail)
        m_previewDetail->setText(detail);
}

// Stops the running build, makes its result outdated by raising the number, and starts the timer
// anew, so a quick run through the list keeps pushing the build back.
void InkvaneFileDialog::onCurrentChanged(const QString &path)
{
    m_currentPath = path;
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    ++m_previewRequest;
    showPreviewText(tr("Loading preview..."), QString());
    if (m_previewTimer)
        m_previewTimer->start(previewDelayMs);
}

// Lets one build run at a time. If A is still being built when C is selected, m_previewWaiting is
// set, and onPreviewFinished calls here again; the path is read at that moment, so files passed
// over in between are not built.
void InkvaneFileDialog::startPreview()
{
    if (m_currentPath.isEmpty() || !QFileInfo(m_currentPath).isFile()) {
        showPreviewText(selectFileText(), QString());
        return;
    }
    if (m_previewRunning) {
        m_previewWaiting = true;
        return;
    }
    const int request = m_previewRequest;
    // Each build has its own flag, so cancelling an old one cannot stop its successor. The
    // worker's lambda shares ownership, which keeps the flag alive even if the dialog is destroyed
    // first.
    const auto flag = std::make_shared<std::atomic_bool>(false);
    m_cancelFlag = flag;
    auto *watcher = new QFutureWatcher<Preview>(this);
    // Connected before the future is set, so that a build which ends at once is still reported.
    connect(watcher, &QFutureWatcher<Preview>::finished, this,
            [this, watcher, request] { onPreviewFinished(watcher, request); });
    const QString path = m_currentPath;
    const QSize size = m_previewSize;
    m_previewRunning = true;
    // The lambda captures copies and not the dialog, because the build may outlast it.
    watcher->setFuture(QtConcurrent::run(
        [path, size, request, flag] { return buildPreview(path, size, request, flag.get()); }));
}

void InkvaneFileDialog::onPreviewFinished(QFutureWatcher<Preview> *watcher, int request)
{
    const Preview preview = watcher->result();
    watcher->deleteLater();
    // Cleared before startPreview is called below; otherwise that call would find a build running
    // and wait again.
    m_previewRunning = false;
    if (m_previewWaiting) {
        m_previewWaiting = false;
        startPreview();
    }
    // The selection has changed since this build began. Its result is dropped, but only after the
    // waiting build was started.
    if (request != m_previewRequest)
        return;
    if (!preview.image.isNull()) {
        if (m_previewImage) {
            m_previewImage->clear();
            // The worker hands over a QImage, and the conversion to QPixmap is done here, on the
            // GUI thread where pixmaps belong.
            m_previewImage->setPixmap(QPixmap::fromImage(preview.image));
        }
        if (m_previewDetail)
            m_previewDetail->setText(preview.detail);
        return;
    }
    showPreviewText(preview.message.isEmpty() ? tr("Preview unavailable.") : preview.message,
                    preview.detail);
}

// Runs on a worker thread and works from its arguments alone, without touching widgets. The
// summary is filled in first, so that a build which ends early still names the file and its size.
InkvaneFileDialog::Preview InkvaneFileDialog::buildPreview(const QString &path, const QSize &size,
                                                           int request, std::atomic_bool *cancel)
{
    Preview preview;
    preview.request = request;
    const QFileInfo info(path);
    preview.detail = fileSummary(info, QString());
    if (!info.isFile()) {
        preview.message = selectFileText();
        return preview;
    }

    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("ivd")) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QDataStream stream(&file);
            // The magic is read with its highest byte first, so the file begins with the bytes 49
            // 56 44 36 in hex. The stream status is tested as well, because a file of fewer than
            // four bytes yields no complete number.
            stream.setByteOrder(QDataStream::BigEndian);
            quint32 magic = 0;
            stream >> magic;
            const bool current = stream.status() == QDataStream::Ok && magic == documentMagic;
            preview.detail = fileSummary(info, current ? tr("Inkvane document")
                                                       : tr("Inkvane document (older format)"));
        }
        preview.message = tr("Inkvane document.\nOpen it to see the drawing.");
        return preview;
    }

    if (info.size() > largestPreviewedFile) {
        preview.message = tooLargeText();
        return preview;
    }

    // Running out of memory costs the preview, not the application. The image is cleared because
    // onPreviewFinished prefers an image to a message, and the text would otherwise not be shown.
    try {
        if (rasterSuffixes().contains(suffix)) {
            buildRasterPreview(path, info, size, cancel, preview);
            return preview;
        }
        buildArtworkPreview(path, info, size, cancel, preview);
    } catch (const std::bad_alloc &) {
        preview.image = QImage();
        preview.message = tooLargeText();
    }
    return preview;
}

// Gives up to three parts on lines of their own, for example "photo.png", "PNG file, 1.5 KB" and
// "800 x 600 px". An empty extra adds no line.
QString InkvaneFileDialog::fileSummary(const QFileInfo &info, const QString &extra)
{
    QStringList lines{breakableName(info.fileName()),
                      tr("%1 file, %2").arg(info.suffix().toUpper(), sizeText(info.size()))};
    if (!extra.isEmpty())
        lines << extra;
    return lines.join(QLatin1Char('\n'));
}
