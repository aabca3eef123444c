/*
 * Tests the application's own open and save window: where it starts, which folder it remembers,
 * how filters and suffixes are resolved, the toolbar, tiles and keys it adds to Qt's file dialog,
 * and the preview panel. The static getOpenFileNames() and getSaveFileName() are driven through
 * two responders, one acting on the window and one replacing the system's dialog. Other tests
 * build the dialog directly and find its children by object name. Preview content is mostly
 * checked by calling buildPreview() without a window, while a few tests follow the whole path from
 * currentChanged through the timer and a background build to the labels. Remembered state lives in
 * QSettings, which is cleared before each test.
 */
#include "dialogs/FileTileDelegate.h"
#include "dialogs/InkvaneFileDialog.h"

#include "app/Glyphs.h"
#include "common/ImportTestSupport.h"
#include "common/PictureContainers.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "io/DocumentFileSupport.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtConcurrent>

namespace {

using Preview = InkvaneFileDialog::Preview;

// The keys are spelled out here instead of being asked from the dialog, so a renamed key, which
// would lose the folders users have stored, makes the tests fail. Opening and saving documents
// share documentKey.
const QString documentKey = QStringLiteral("fileDialog/documentFolder");
const QString importKey = QStringLiteral("import/lastFolder");
const QString exportKey = QStringLiteral("fileDialog/exportFolder");

// A fresh QSettings object finds its store through the application and organization names that
// initTestCase sets. A missing key gives an empty string.
QString stored(const QString &key)
{
    return QSettings().value(key).toString();
}

void store(const QString &key, const QVariant &value)
{
    QSettings().setValue(key, value);
}

// Looks the button up by its role, since its label is the very thing being tested. The ampersand
// that marks the keyboard shortcut is removed, so "&Open" compares equal to "Open". Without an
// accept button the result is an empty string.
QString acceptButtonText(InkvaneFileDialog &dialog)
{
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return button->text().remove(QLatin1Char('&'));
    }
    return {};
}

// Presses the window's Open or Save button, as the user does.
void clickAccept(InkvaneFileDialog &dialog)
{
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->click();
    }
}

// This is Qt's own name box, found by the object name Qt gives it; text set here is what accepting
// the window uses as the file name.
QLineEdit *fileNameEdit(InkvaneFileDialog &dialog)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

QLabel *previewImage(InkvaneFileDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("inkvanePreviewImage"));
}

// While the label shows a message instead of a picture this returns a null pixmap, and the tests
// use that to tell the two states apart.
QPixmap shownPixmap(InkvaneFileDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("inkvanePreviewImage"))->pixmap(Qt::ReturnByValue);
}

QLabel *previewDetail(InkvaneFileDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("inkvanePreviewDetail"));
}

// Renders at one fixed size and in one pixel format, so that two icons can be compared as images;
// the icon objects themselves have no equality.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A small JPEG whose frame header claims another size; its data only fits
// the real one, so a decode of the claimed size cannot succeed.
QByteArray jpegClaiming(int width, int height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes = TestSupport::encodeImage(image, "JPEG");
    // Searches for the marker of a baseline frame header. An encoder that wrote none would lead to
    // an empty array, which the callers would then write as an empty file.
    const int frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return {};
    // Marker, length (2), precision (1), height (2), width (2).
    bytes[frame + 5] = char(height >> 8);
    // Both fields store the high byte first: 6000 is 0x1770, so 0x17 goes into the first byte and
    // 0x70 into the second. The pixel data further on is left as it was.
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

// Sets the length without writing content, so even the 5.5 GB file of summarySizes takes little
// time and room on a file system with sparse files. The file is closed when the function returns.
bool makeFileOfSize(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

class TestInkvaneFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedFolderUsed_data();
    void storedFolderUsed();
    void deletedFolderFallsBack();
    void cancelStoresNothing();
    void removedFolderStoresNothing();

    void matchNameFilter_data();
    void matchNameFilter();
    void emptyFilterPartsDropped();
    void saveDefaultSuffix();
    void acceptButtonLabels_data();
    void acceptButtonLabels();
    void suggestedPath_data();
    void suggestedPath();
    void openReturnsChosenFiles();

    void nativeRoad_data();
    void nativeRoad();
    void saveNeverNative();

    void toolbar();
    void tilesRestored();
    void missingChildrenSkipped();
    void tileLabels_data();
    void tileLabels();
    void tileSize();

    void keys();
    void backToDeletedFolder();

    void quietPeriodRunsOneBuild();
    void staleResultDropped();
    void previewInDialog_data();
    void previewInDialog();
    void documentLabels_data();
    void documentLabels();
    void largeJpegNotDecoded();
    void disguisedPictureMeasuredFirst_data();
    void disguisedPictureMeasuredFirst();
    void pngEnlarged();
    void damagedPng();
    void largeFileNotPreviewed();
    void artworkWithoutContent();
    void artworkDrawn();
    void artworkThroughConverter();
    void artworkPictures();
    void artworkPreviewCancelled();
    void artworkInDialog();
    void folderPreview();
    void summarySizes_data();
    void summarySizes();
    void summaryNames_data();
    void summaryNames();

private:
    QTemporaryDir m_dir;
};

void TestInkvaneFileDialog::initTestCase()
{
    // QSettings objects made without arguments take their location from these two names, so they
    // have to be set before the first test touches a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QVERIFY(m_dir.isValid());
}

void TestInkvaneFileDialog::init()
{
    // Puts every setting back to its default. nativeRoad and saveNeverNative depend on this,
    // because other tests switch the native window off and that choice would otherwise persist.
    QSettings().clear();
    for (const QString &name : QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QDir(m_dir.filePath(name)).removeRecursively() || QFile::remove(m_dir.filePath(name));
}

// Both responders are static, and most of those installed here capture local variables by
// reference. Left in place, they would refer to variables of a test that has already returned.
void TestInkvaneFileDialog::cleanup()
{
    InkvaneFileDialog::setDialogResponder({});
    InkvaneFileDialog::setNativeResponder({});
}

void TestInkvaneFileDialog::storedFolderUsed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::newRow("open") << int(InkvaneFileDialog::Open) << documentKey;
    QTest::newRow("import") << int(InkvaneFileDialog::Import) << importKey;
    QTest::newRow("save") << int(InkvaneFileDialog::Save) << documentKey;
    QTest::newRow("export") << int(InkvaneFileDialog::Export) << exportKey;
    // Numbers that name no mode are accepted and treated like the document modes, both for reading
    // and for storing the folder.
    QTest::newRow("mode 7") << 7 << documentKey;
    QTest::newRow("mode -1") << -1 << documentKey;
}

void TestInkvaneFileDialog::storedFolderUsed()
{
    QFETCH(int, mode);
    QFETCH(QString, key);
    const QString folder = m_dir.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(folder));
    store(key, folder);
    QCOMPARE(InkvaneFileDialog::lastFolder(mode), folder);

    // The dialog opens there and a chosen file stores its folder under the
    // mode's key alone.
    const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    // A file path is passed, not a folder, and x.svg never exists: the folder part is what gets
    // stored.
    InkvaneFileDialog::rememberFolder(mode, chosen + QStringLiteral("/x.svg"));
    QCOMPARE(stored(key), chosen);
    for (const QString &other : {documentKey, importKey, exportKey}) {
        if (other != key)
            QVERIFY(!QSettings().contains(other));
    }
    InkvaneFileDialog dialog(nullptr, mode, QStringLiteral("Caption"), false);
    QCOMPARE(dialog.directory().absolutePath(), chosen);
}

// Walks the fallback chain by deleting its links one at a time. Import tries the stored folder,
// then Pictures, then Downloads, and at last the home folder; Export goes from the stored folder
// to Documents and then home.
void TestInkvaneFileDialog::deletedFolderFallsBack()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // If two of these locations were the same folder, deleting one would remove the other as well
    // and the steps of the chain could not be told apart.
    QVERIFY(pictures != downloads && downloads != documents);
    for (const QString &folder : {pictures, downloads, documents})
        QVERIFY(QDir().mkpath(folder));
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(gone));
    store(importKey, gone);
    store(exportKey, gone);
    // The folder is deleted after it was stored, which leaves a setting that points at nothing.
    QVERIFY(QDir(gone).removeRecursively());

    QCOMPARE(InkvaneFileDialog::lastFolder(InkvaneFileDialog::Import), pictures);
    QCOMPARE(InkvaneFileDialog::lastFolder(InkvaneFileDialog::Export), documents);
    QVERIFY(QDir(pictures).removeRecursively());
    QCOMPARE(InkvaneFileDialog::lastFolder(InkvaneFileDialog::Import), downloads);
    QVERIFY(QDir(downloads).removeRecursively());
    QVERIFY(QDir(documents).removeRecursively());
    QCOMPARE(InkvaneFileDialog::lastFolder(InkvaneFileDialog::Import), QDir::homePath());
    QCOMPARE(InkvaneFileDialog::lastFolder(InkvaneFileDialog::Export), QDir::homePath());
    // Falling back stores nothing.
    QCOMPARE(stored(importKey), gone);
}

void TestInkvaneFileDialog::cancelStoresNothing()
{
    // Turns off the system's window so that opening goes through the application's own dialog, the
    // one the responder below acts on.
    InkvaneFileDialog::setNativeOpenSetting(false);
    const QString start = m_dir.filePath(QStringLiteral("start"));
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(start));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(TestSupport::writeFile(other + QStringLiteral("/a.ivd"), "IVD6"));
    store(documentKey, start);
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        // Moves to another folder and enters an existing file before rejecting. If a cancelled
        // window stored its folder, the setting would change from start to other.
        dialog.setDirectory(other);
        fileNameEdit(dialog)->setText(QStringLiteral("a.ivd"));
        dialog.reject();
        return dialog.result();
    });
    QString filter = QStringLiteral("Inkvane Document");
    QVERIFY(InkvaneFileDialog::getOpenFileNames(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"),
                                                QStringLiteral("Inkvane Document (*.ivd);;All Files (*)"),
                                                false, &filter)
                .isEmpty());
    // A cancelled window leaves the selected filter as the caller gave it.
    QCOMPARE(filter, QStringLiteral("Inkvane Document"));
    QVERIFY(InkvaneFileDialog::getSaveFileName(nullptr, InkvaneFileDialog::Save, QStringLiteral("Save"),
                                               QString(), QStringLiteral("Inkvane Document (*.ivd)"))
                .isEmpty());
    QCOMPARE(stored(documentKey), start);
}

// A chosen path is returned even when its folder has vanished, but a folder that is gone must not
// replace the stored one, or the next window would have no valid place to start.
void TestInkvaneFileDialog::removedFolderStoresNothing()
{
    const QString start = m_dir.filePath(QStringLiteral("start"));
    const QString doomed = m_dir.filePath(QStringLiteral("doomed"));
    QVERIFY(QDir().mkpath(start));
    QVERIFY(QDir().mkpath(doomed));
    store(documentKey, start);
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        dialog.setDirectory(doomed);
        fileNameEdit(dialog)->setText(QStringLiteral("plate.ivd"));
        clickAccept(dialog);
        // Deleting the folder after the window was accepted but before the responder returns puts
        // the loss between the user's choice and the moment the folder would be stored.
        QDir(doomed).removeRecursively();
        return dialog.result();
    });
    const QString path = InkvaneFileDialog::getSaveFileName(
        nullptr, InkvaneFileDialog::Save, QStringLiteral("Save"), QString(),
        QStringLiteral("Inkvane Document (*.ivd)"));
    QCOMPARE(path, doomed + QStringLiteral("/plate.ivd"));
    QCOMPARE(stored(documentKey), start);
}

// A selected filter may be given as the bare name or in full. The name must match exactly up to
// the patterns, so "TIFF" and "tiff image" do not find "TIFF Image (*.tif *.tiff)". Whatever
// matches nothing comes back unchanged.
void TestInkvaneFileDialog::matchNameFilter_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << "TIFF Image" << "TIFF Image (*.tif *.tiff)";
    QTest::newRow("full") << "PNG Image (*.png)" << "PNG Image (*.png)";
    QTest::newRow("unknown") << "JPEG Image" << "JPEG Image";
    QTest::newRow("prefix without patterns") << "TIFF" << "TIFF";
    QTest::newRow("other case") << "tiff image" << "tiff image";
    QTest::newRow("all files") << "All Files" << "All Files (*)";
    QTest::newRow("empty") << "" << "";
}

void TestInkvaneFileDialog::matchNameFilter()
{
    QFETCH(QString, selected);
    QFETCH(QString, expected);
    const QStringList filters{QStringLiteral("TIFF Image (*.tif *.tiff)"),
                              QStringLiteral("PNG Image (*.png)"), QStringLiteral("All Files (*)")};
    QCOMPARE(InkvaneFileDialog::matchNameFilter(filters, selected), expected);
}

void TestInkvaneFileDialog::emptyFilterPartsDropped()
{
    InkvaneFileDialog::setNativeOpenSetting(false);
    QStringList seen;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        seen = dialog.nameFilters();
        return int(QDialog::Rejected);
    });
    // Splitting at the double semicolons yields five parts, three of them empty: one at the start,
    // one in the middle and one at the end. The two with content must remain, in their order.
    InkvaneFileDialog::getOpenFileNames(nullptr, InkvaneFileDialog::Import, QStringLiteral("Import"),
                                        QStringLiteral(";;SVG (*.svg);;;;All Files (*);;"), true);
    QCOMPARE(seen, (QStringList{QStringLiteral("SVG (*.svg)"), QStringLiteral("All Files (*)")}));
}

// The default suffix comes from the first pattern of the selected filter, so "*.tif *.tiff" gives
// tif. "All Files (*)" offers no suffix and keeps the earlier one, which turns the typed "drawing"
// into drawing.tif.
void TestInkvaneFileDialog::saveDefaultSuffix()
{
    const QString folder = m_dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    store(exportKey, folder);
    QString suffixAtStart;
    QString suffixAfterPick;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        suffixAtStart = dialog.defaultSuffix();
        dialog.show();
        // The user picks "All Files", the second entry, in the type box.
        auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        types->setFocus();
        // Moves from the first entry to the second with the keyboard, so the change runs through
        // the combo box's signals as it does for a user.
        QTest::keyClick(types, Qt::Key_Down);
        suffixAfterPick = dialog.defaultSuffix();
        QTest::keyClicks(fileNameEdit(dialog), QStringLiteral("drawing"));
        clickAccept(dialog);
        return dialog.result();
    });
    // Passed in as a bare name to preselect the TIFF entry, and overwritten on return with the
    // full text of the filter in use when the window was accepted.
    QString filter = QStringLiteral("TIFF Image");
    const QString path = InkvaneFileDialog::getSaveFileName(
        nullptr, InkvaneFileDialog::Export, QStringLiteral("Export"), QString(),
        QStringLiteral("TIFF Image (*.tif *.tiff);;All Files (*)"), &filter);
    QCOMPARE(suffixAtStart, QStringLiteral("tif"));
    QCOMPARE(suffixAfterPick, QStringLiteral("tif"));
    QCOMPARE(path, folder + QStringLiteral("/drawing.tif"));
    QCOMPARE(filter, QStringLiteral("All Files (*)"));
    QCOMPARE(stored(exportKey), folder);

    // A later filter with a pattern replaces the suffix.
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        suffixAtStart = dialog.defaultSuffix();
        return int(QDialog::Rejected);
    });
    // This time the second filter is preselected, so a suffix of png shows that it follows the
    // selected filter and not the first in the list.
    filter = QStringLiteral("PNG Image");
    InkvaneFileDialog::getSaveFileName(nullptr, InkvaneFileDialog::Export, QStringLiteral("Export"),
                                       QString(),
                                       QStringLiteral("TIFF Image (*.tif *.tiff);;PNG Image (*.png)"),
                                       &filter);
    QCOMPARE(suffixAtStart, QStringLiteral("png"));
}

// For a mode number that is not known, here 7, the label follows the function that was called:
// "Open" from getOpenFileNames and "Save" from getSaveFileName.
void TestInkvaneFileDialog::acceptButtonLabels_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("label");
    QTest::newRow("open") << false << 0 << "Open";
    QTest::newRow("import") << false << 1 << "Import";
    QTest::newRow("open, mode 7") << false << 7 << "Open";
    QTest::newRow("save") << true << 2 << "Save";
    QTest::newRow("export") << true << 3 << "Export";
    QTest::newRow("save, mode 7") << true << 7 << "Save";
}

void TestInkvaneFileDialog::acceptButtonLabels()
{
    QFETCH(bool, save);
    QFETCH(int, mode);
    QFETCH(QString, label);
    InkvaneFileDialog::setNativeOpenSetting(false);
    QString seen;
    bool hasPreview = false;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        seen = acceptButtonText(dialog);
        // The pointer converts to bool. The panel exists when opening and is missing when saving,
        // as the comparison with !save below requires.
        hasPreview = dialog.findChild<QWidget *>(QStringLiteral("inkvanePreviewPanel"));
        acceptMode = dialog.acceptMode();
        return int(QDialog::Rejected);
    });
    if (save)
        InkvaneFileDialog::getSaveFileName(nullptr, mode, QStringLiteral("c"), QString(),
                                           QStringLiteral("SVG File (*.svg)"));
    else
        InkvaneFileDialog::getOpenFileNames(nullptr, mode, QStringLiteral("c"),
                                            QStringLiteral("SVG File (*.svg)"), false);
    QCOMPARE(seen, label);
    QCOMPARE(hasPreview, !save);
    QCOMPARE(acceptMode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
}

void TestInkvaneFileDialog::suggestedPath_data()
{
    QTest::addColumn<QString>("suggestion"); // relative to the test folder when it starts with "/"
    QTest::addColumn<bool>("opensSuggestedFolder");
    // A relative suggestion contributes its file name alone: "designs/plate.svg" fills in
    // plate.svg, and the window opens in the stored export folder.
    QTest::newRow("relative") << "designs/plate.svg" << false;
    QTest::newRow("absolute") << "/suggested/plate.svg" << true;
    // When the suggested folder does not exist the name is still used, but the window starts in
    // the stored export folder.
    QTest::newRow("absolute, folder missing") << "/missing/plate.svg" << false;
}

void TestInkvaneFileDialog::suggestedPath()
{
    QFETCH(QString, suggestion);
    QFETCH(bool, opensSuggestedFolder);
    const QString exportFolder = m_dir.filePath(QStringLiteral("exports"));
    const QString suggestedFolder = m_dir.filePath(QStringLiteral("suggested"));
    QVERIFY(QDir().mkpath(exportFolder));
    QVERIFY(QDir().mkpath(suggestedFolder));
    store(exportKey, exportFolder);
    // The data function cannot be tied to the temporary folder's path, so rows that start with a
    // slash are completed here to absolute paths inside it.
    if (suggestion.startsWith(QLatin1Char('/')))
        suggestion = m_dir.path() + suggestion;

    QString folder;
    QString name;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        folder = dialog.directory().absolutePath();
        name = fileNameEdit(dialog)->text();
        return int(QDialog::Rejected);
    });
    InkvaneFileDialog::getSaveFileName(nullptr, InkvaneFileDialog::Export, QStringLiteral("Export SVG"),
                                       suggestion, QStringLiteral("SVG File (*.svg)"));
    QCOMPARE(folder, opensSuggestedFolder ? suggestedFolder : exportFolder);
    QCOMPARE(name, QStringLiteral("plate.svg"));
}

void TestInkvaneFileDialog::openReturnsChosenFiles()
{
    InkvaneFileDialog::setNativeOpenSetting(false);
    const QString folder = m_dir.filePath(QStringLiteral("art"));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/a.svg"), "<svg/>"));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/b.svg"), "<svg/>"));
    store(importKey, folder);
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        dialog.selectFile(folder + QStringLiteral("/b.svg"));
        clickAccept(dialog);
        return dialog.result();
    });
    // The bare name selects the second filter of the list. On return it has been replaced by the
    // full text with its patterns.
    QString filter = QStringLiteral("SVG Files");
    const QStringList files = InkvaneFileDialog::getOpenFileNames(
        nullptr, InkvaneFileDialog::Import, QStringLiteral("Add SVG"),
        QStringLiteral("DXF Files (*.dxf);;SVG Files (*.svg *.svgz)"), true, &filter);
    QCOMPARE(files, QStringList{folder + QStringLiteral("/b.svg")});
    QCOMPARE(filter, QStringLiteral("SVG Files (*.svg *.svgz)"));
    QCOMPARE(stored(importKey), folder);
}

void TestInkvaneFileDialog::nativeRoad_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("multiple");
    QTest::newRow("open") << int(InkvaneFileDialog::Open) << documentKey << false;
    QTest::newRow("import") << int(InkvaneFileDialog::Import) << importKey << true;
}

// With the native setting on, opening hands the request to the native responder and never creates
// the application's window. The test checks both directions: caption, folder, filters and the
// multiple flag going out, then paths and filter coming back, with the folder stored afterwards.
void TestInkvaneFileDialog::nativeRoad()
{
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(bool, multiple);
    QVERIFY(InkvaneFileDialog::nativeOpenSetting());
    const QString start = m_dir.filePath(QStringLiteral("start"));
    const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(start));
    QVERIFY(QDir().mkpath(chosen));
    store(key, start);

    // Counts windows of the application's own dialog; one would mean that the native path had not
    // been taken.
    int windows = 0;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &) {
        ++windows;
        return int(QDialog::Rejected);
    });
    InkvaneFileDialog::NativeRequest asked;
    // Captured by reference in the responder, so assigning a new answer further down changes what
    // the second call gets without installing another responder.
    InkvaneFileDialog::NativeAnswer answer{{chosen + QStringLiteral("/a.svg")}, QStringLiteral("SVG")};
    InkvaneFileDialog::setNativeResponder([&](const InkvaneFileDialog::NativeRequest &request) {
        asked = request;
        return answer;
    });
    const QString filter = QStringLiteral("SVG (*.svg *.svgz);;DXF (*.dxf);;All Files (*)");
    // The outgoing request carries this short name unchanged. The answer's short "SVG" is matched
    // against the filter list and reaches the caller as "SVG (*.svg *.svgz)".
    QString selected = QStringLiteral("DXF");
    const QStringList paths = InkvaneFileDialog::getOpenFileNames(
        nullptr, mode, QStringLiteral("Caption"), filter, multiple, &selected);
    QCOMPARE(windows, 0);
    QCOMPARE(asked.caption, QStringLiteral("Caption"));
    QCOMPARE(asked.folder, start);
    QCOMPARE(asked.filter, filter);
    QCOMPARE(asked.selectedFilter, QStringLiteral("DXF"));
    QCOMPARE(asked.multiple, multiple);
    QCOMPARE(paths, answer.paths);
    QCOMPARE(selected, QStringLiteral("SVG (*.svg *.svgz)"));
    QCOMPARE(stored(key), chosen);

    // A cancel stores no folder, but still hands back the filter in use.
    answer = {{}, QStringLiteral("All Files")};
    // The first call stored the chosen folder, so the setting is put back to start; otherwise a
    // cancel that stored something could go unnoticed.
    store(key, start);
    QVERIFY(InkvaneFileDialog::getOpenFileNames(nullptr, mode, QStringLiteral("Caption"), filter,
                                                multiple, &selected)
                .isEmpty());
    QCOMPARE(selected, QStringLiteral("All Files (*)"));
    QCOMPARE(stored(key), start);
}

// Saving uses the application's window even while the native setting is on: two calls must open
// two windows and make no native request.
void TestInkvaneFileDialog::saveNeverNative()
{
    QVERIFY(InkvaneFileDialog::nativeOpenSetting());
    int windows = 0;
    int natives = 0;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &) {
        ++windows;
        return int(QDialog::Rejected);
    });
    InkvaneFileDialog::setNativeResponder([&](const InkvaneFileDialog::NativeRequest &) {
        ++natives;
        return InkvaneFileDialog::NativeAnswer{};
    });
    InkvaneFileDialog::getSaveFileName(nullptr, InkvaneFileDialog::Save, QStringLiteral("Save"),
                                       QString(), QStringLiteral("Inkvane Document (*.ivd)"));
    InkvaneFileDialog::getSaveFileName(nullptr, InkvaneFileDialog::Export, QStringLiteral("Export"),
                                       QString(), QStringLiteral("SVG File (*.svg)"));
    QCOMPARE(windows, 2);
    QCOMPARE(natives, 0);
    InkvaneFileDialog::setNativeOpenSetting(false);
    QCOMPARE(QSettings().value(QStringLiteral("fileDialog/nativeOpen")).toBool(), false);
    QVERIFY(!InkvaneFileDialog::nativeOpenSetting());
}

// Checks the changes made to Qt's toolbar and the round trip between details and tiles. Qt's
// list-mode button is hidden, and its detail button becomes a plain switch whose icon and tooltip
// name the view a click would bring.
void TestInkvaneFileDialog::toolbar()
{
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *listMode = dialog.findChild<QToolButton *>(QStringLiteral("listModeButton"));
    auto *tileButton = dialog.findChild<QToolButton *>(QStringLiteral("detailModeButton"));
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(listMode && tileButton && list);
    QVERIFY(listMode->isHidden());
    QVERIFY(!tileButton->isCheckable());
    QCOMPARE(tileButton->toolTip(), QStringLiteral("Show as tiles"));
    QCOMPARE(iconImage(tileButton->icon()), iconImage(Glyphs::icon(93, QColor("#1F2937"), 20)));
    QCOMPARE(dialog.findChild<QToolButton *>(QStringLiteral("backButton"))->toolTip(),
             QStringLiteral("Back (Backspace / Alt+Left)"));
    QCOMPARE(dialog.findChild<QToolButton *>(QStringLiteral("toParentButton"))->size(), QSize(34, 34));
    // The back chevron spans its 20-unit grid at twice the resolution: ink at
    // its tip (7, 10) and its top end (12, 5), none in the far corner.
    const QImage back = dialog.findChild<QToolButton *>(QStringLiteral("backButton"))
                            ->icon().pixmap(QSize(40, 40)).toImage();
    QCOMPARE(back.size(), QSize(40, 40));
    // Grid units are doubled to get pixels: (7, 10) becomes (14, 20), (12, 5) becomes (24, 10),
    // and the empty corner at (34, 34) is grid point (17, 17).
    QVERIFY(qAlpha(back.pixel(14, 20)) > 0);
    QVERIFY(qAlpha(back.pixel(24, 10)) > 0);
    QCOMPARE(qAlpha(back.pixel(34, 34)), 0);

    QTest::mouseClick(tileButton, Qt::LeftButton);
    QVERIFY(dialog.tiles());
    // Tiles are Qt's list mode with the list view itself switched to icons, which is why the two
    // view modes checked here differ.
    QCOMPARE(dialog.viewMode(), QFileDialog::List);
    QCOMPARE(list->viewMode(), QListView::IconMode);
    QCOMPARE(list->gridSize().width(), 132);
    QCOMPARE(list->iconSize(), QSize(40, 40));
    QCOMPARE(QSettings().value(QStringLiteral("fileDialog/tiles")).toBool(), true);
    QCOMPARE(tileButton->toolTip(), QStringLiteral("Show as a list"));
    QCOMPARE(iconImage(tileButton->icon()), iconImage(Glyphs::icon(94, QColor("#1F2937"), 20)));

    QTest::mouseClick(tileButton, Qt::LeftButton);
    QVERIFY(!dialog.tiles());
    QCOMPARE(dialog.viewMode(), QFileDialog::Detail);
    QCOMPARE(list->viewMode(), QListView::ListMode);
    // A default QSize is invalid, which is how QListView says that it has no grid. Leaving the
    // tile grid in place would space the plain list like tiles.
    QCOMPARE(list->gridSize(), QSize());
    QCOMPARE(list->iconSize(), QSize(16, 16));
    QCOMPARE(QSettings().value(QStringLiteral("fileDialog/tiles")).toBool(), false);
    QCOMPARE(tileButton->toolTip(), QStringLiteral("Show as tiles"));
}

void TestInkvaneFileDialog::tilesRestored()
{
    // Stored before the dialog is built, because the constructor is where the saved view is taken
    // up.
    store(QStringLiteral("fileDialog/tiles"), true);
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Import, QStringLiteral("Import"), true);
    QVERIFY(dialog.tiles());
    QCOMPARE(dialog.findChild<QListView *>(QStringLiteral("listView"))->viewMode(), QListView::IconMode);
}

// The dialog relies on object names for its child widgets, and those may be absent. This test
// removes some of them after construction and checks that tile mode, keys, folder changes and
// previews carry on with the rest.
void TestInkvaneFileDialog::missingChildrenSkipped()
{
    const QString root = m_dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/a")));
    store(documentKey, root + QStringLiteral("/a"));
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), true);
    // Qt's own widgets cannot go (Qt keeps using them); under other names
    // they are as missing to the lookups as in a toolkit that names them otherwise.
    auto *lookIn = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    lookIn->setObjectName(QStringLiteral("renamedCombo"));
    list->setObjectName(QStringLiteral("renamedList"));
    // The detail label can really be deleted, unlike Qt's own widgets. Later preview updates must
    // then find it missing and not use an old pointer.
    delete previewDetail(dialog);

    dialog.setTileMode(true);
    QVERIFY(dialog.tiles());
    QCOMPARE(dialog.viewMode(), QFileDialog::List);
    // The dialog counts as being in tile mode, but the renamed list was not found and so keeps its
    // normal layout.
    QCOMPARE(list->viewMode(), QListView::ListMode);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
    // Ctrl+L normally moves to the folder box; with that box out of reach the key must leave the
    // focus elsewhere.
    QVERIFY(QApplication::focusWidget() != lookIn);
    // Folder changes and previews still work without the missing pieces.
    QTest::keyClick(&dialog, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(dialog.directory().absolutePath(), root);
    QCOMPARE(previewImage(dialog)->text(), QStringLiteral("Select a file to preview."));
    // Emitting the signal by hand stands for selecting an entry, so no row has to be found in the
    // view. A folder leads to the same prompt as no selection.
    emit dialog.currentChanged(root + QStringLiteral("/a"));
    QTRY_COMPARE(previewImage(dialog)->text(), QStringLiteral("Select a file to preview."));
}

// The document suffix is left out of tile labels in any mix of case, and just the last one:
// "name.plate.Ivd" becomes "name.plate". Folders keep their full name, and so do files of other
// types.
void TestInkvaneFileDialog::tileLabels_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("label");
    QTest::newRow("document") << "plate.ivd" << false << "plate";
    QTest::newRow("capitals") << "PLATE.IVD" << false << "PLATE";
    QTest::newRow("two dots") << "name.plate.Ivd" << false << "name.plate";
    QTest::newRow("folder named like a document") << "parts.ivd" << true << "parts.ivd";
    QTest::newRow("other file") << "logo.svg" << false << "logo.svg";
}

void TestInkvaneFileDialog::tileLabels()
{
    QFETCH(QString, entry);
    QFETCH(bool, folder);
    QFETCH(QString, label);
    const QString path = m_dir.filePath(entry);
    // The entry has to exist as the right kind on disk, because the label depends on whether the
    // path is a folder.
    QVERIFY(folder ? QDir().mkpath(path) : TestSupport::writeFile(path, "IVD6"));
    QCOMPARE(FileTileDelegate::tileText(entry, path), label);
}

// Ties the grid to the delegate's own size. With a line spacing of 15 the grid is 2 * 15 + 56 = 86
// high and a tile 40 + 30 + 12 = 82, which leaves 4 pixels between rows; the widths of 132 and 128
// leave the same between columns.
void TestInkvaneFileDialog::tileSize()
{
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), true);
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QAbstractItemDelegate *delegate = list->itemDelegate();
    // The delegate is already installed before tile mode is switched on.
    QVERIFY(qobject_cast<FileTileDelegate *>(delegate));
    QStyleOptionViewItem option;
    option.font = list->font();
    const int lineSpacing = QFontMetrics(option.font).lineSpacing();
    dialog.setTileMode(true);
    QCOMPARE(list->gridSize().height(), 2 * lineSpacing + 56);
    QCOMPARE(delegate->sizeHint(option, QModelIndex()), QSize(128, 40 + 2 * lineSpacing + 12));
}

// Follows the folder history as a list and an index. Going up adds a folder, back and forward move
// the index alone, and visiting a folder after going back cuts off whatever lay ahead. The same
// walk also covers the keys that must not touch the history.
void TestInkvaneFileDialog::keys()
{
    const QString root = m_dir.filePath(QStringLiteral("root"));
    const QString a = root + QStringLiteral("/a");
    const QString b = a + QStringLiteral("/b");
    QVERIFY(QDir().mkpath(b));
    store(documentKey, b);
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), true);
    dialog.show();
    // Key presses are handled according to focus, so the window must be active before the first
    // one is sent.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto current = [&dialog] { return dialog.directory().absolutePath(); };
    QCOMPARE(dialog.history(), QStringList{b});

    QTest::keyClick(&dialog, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(&dialog, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(current(), root);
    // Starting in b, two steps up visited a and then root, so the list reads in order of visit and
    // the index points at its last entry.
    QCOMPARE(dialog.history(), (QStringList{b, a, root}));
    QCOMPARE(dialog.historyIndex(), 2);

    QTest::keyClick(&dialog, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(current(), a);
    QCOMPARE(dialog.historyIndex(), 1);

    // In the file list Backspace steps back through the history (Qt's own
    // handling would go up to root instead).
    auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    tree->setFocus();
    // Sent to the tree because Backspace has two meanings here: in the file list it goes back,
    // while in the name box it has to remain an editing key.
    QTest::keyClick(tree, Qt::Key_Backspace);
    QCOMPARE(current(), b);
    QCOMPARE(dialog.historyIndex(), 0);
    QCOMPARE(dialog.history(), (QStringList{b, a, root}));

    QTest::keyClick(&dialog, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(current(), a);
    QCOMPARE(dialog.historyIndex(), 1);

    // In the name box it deletes a character.
    QLineEdit *name = fileNameEdit(dialog);
    name->setFocus();
    name->setText(QStringLiteral("abc"));
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(name->text(), QStringLiteral("ab"));
    QCOMPARE(current(), a);

    // A refresh reloads the current folder and must not count as a visit, so neither the list nor
    // the index may change.
    QTest::keyClick(&dialog, Qt::Key_F5);
    QCOMPARE(current(), a);
    QCOMPARE(dialog.history(), (QStringList{b, a, root}));
    QCOMPARE(dialog.historyIndex(), 1);

    // A new folder drops the way forward.
    QTest::keyClick(&dialog, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(dialog.history(), (QStringList{b, a, root}));
    // The list just checked looks unchanged because root was cut off and then added again. Going
    // back twice to b and then up to a gives the clear case: a and root are dropped, a is added,
    // and {b, a} remains.
    QTest::keyClick(&dialog, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(&dialog, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(&dialog, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(dialog.history(), (QStringList{b, a}));
    QCOMPARE(dialog.historyIndex(), 1);

    auto *lookIn = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    // Sent to the tree to show that the shortcut works while a child widget has the focus. It both
    // focuses the folder box and opens its list.
    QTest::keyClick(tree, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(dialog.focusWidget(), lookIn);
    QVERIFY(lookIn->view()->isVisible());
    // Closes the popup so that it is not still open when the dialog goes out of scope.
    lookIn->hidePopup();
}

// A step back to a folder that no longer exists is refused: the current folder, the list and the
// index all stay as they were, so the three cannot drift apart.
void TestInkvaneFileDialog::backToDeletedFolder()
{
    const QString root = m_dir.filePath(QStringLiteral("root"));
    const QString a = root + QStringLiteral("/a");
    QVERIFY(QDir().mkpath(a));
    store(documentKey, a);
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), false);
    QTest::keyClick(&dialog, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(dialog.history(), (QStringList{a, root}));
    QVERIFY(QDir(a).removeRecursively());

    QTest::keyClick(&dialog, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(dialog.history(), (QStringList{a, root}));
    QCOMPARE(dialog.historyIndex(), 1);
    QCOMPARE(dialog.directory().absolutePath(), root);
    // At the end of the history there is nowhere to go either.
    QTest::keyClick(&dialog, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(dialog.historyIndex(), 1);
}

// Selecting many files in quick succession must not build a preview for each. All ten signals are
// sent without returning to the event loop, the timer fires once, and the build is for the last
// file.
void TestInkvaneFileDialog::quietPeriodRunsOneBuild()
{
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        files << m_dir.filePath(QStringLiteral("picture%1.png").arg(i));
        // Each picture has its own width, 10 + i, so the "19 x 10 px" below can come from picture9
        // alone.
        QVERIFY(TestSupport::writeFile(files.last(), TestSupport::pngBytes(10 + i, 10)));
    }
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Import, QStringLiteral("Import"), true);
    auto *timer = dialog.findChild<QTimer *>(QStringLiteral("previewTimer"));
    QVERIFY(timer);
    // Counts the timer's timeouts, each of which stands for one build being started.
    QSignalSpy builds(timer, &QTimer::timeout);
    for (const QString &file : files)
        emit dialog.currentChanged(file);
    // The text changes at once, before the timer fires, so an old preview does not stay up during
    // the quiet period.
    QCOMPARE(previewImage(dialog)->text(), QStringLiteral("Loading preview..."));
    QTRY_VERIFY(previewDetail(dialog)->text().startsWith(QStringLiteral("picture9.png")));
    QVERIFY(previewDetail(dialog)->text().endsWith(QStringLiteral("19 x 10 px")));
    QCOMPARE(builds.count(), 1);
    QVERIFY(!shownPixmap(dialog).isNull());
}

void TestInkvaneFileDialog::staleResultDropped()
{
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), true);
    // Makes a watcher whose result is already complete, carrying a chosen request number. This
    // lets the test deliver results in an order of its own, without depending on how fast a real
    // build runs.
    auto finished = [](int request) {
        auto *watcher = new QFutureWatcher<Preview>;
        watcher->setFuture(QtConcurrent::run([request] {
            Preview preview;
            preview.request = request;
            preview.image = QImage(20, 10, QImage::Format_RGB32);
            preview.image.fill(Qt::blue);
            preview.detail = QStringLiteral("done");
            return preview;
        }));
        watcher->waitForFinished();
        return watcher;
    };
    // Each change takes the next request number, so these become 1 and 2. The event loop does not
    // run in this test, so the dialog's own timer cannot start a build in between.
    dialog.onCurrentChanged(m_dir.filePath(QStringLiteral("one.png")));
    dialog.onCurrentChanged(m_dir.filePath(QStringLiteral("two.png")));
    // Request 1 was overtaken by request 2, so its picture and detail text must be thrown away and
    // the loading text stays.
    dialog.onPreviewFinished(finished(1), 1);
    QCOMPARE(previewImage(dialog)->text(), QStringLiteral("Loading preview..."));
    QVERIFY(shownPixmap(dialog).isNull());
    QVERIFY(previewDetail(dialog)->text().isEmpty());

    dialog.onPreviewFinished(finished(2), 2);
    QCOMPARE(shownPixmap(dialog).size(), QSize(20, 10));
    QCOMPARE(previewDetail(dialog)->text(), QStringLiteral("done"));
}

void TestInkvaneFileDialog::previewInDialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // empty: a picture is shown
    QTest::newRow("picture") << "wide.png" << "";
    QTest::newRow("document") << "plate.ivd" << "Inkvane document.\nOpen it to see the drawing.";
    QTest::newRow("folder") << "folder" << "Select a file to preview.";
    QTest::newRow("missing") << "missing.png" << "Select a file to preview.";
}

void TestInkvaneFileDialog::previewInDialog()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QVERIFY(TestSupport::writeFile(m_dir.filePath(QStringLiteral("wide.png")), TestSupport::pngBytes(100, 50)));
    QVERIFY(TestSupport::writeFile(m_dir.filePath(QStringLiteral("plate.ivd")), "IVD6data"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("folder"))));
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Open, QStringLiteral("Open"), true);
    QCOMPARE(previewImage(dialog)->text(), QStringLiteral("Select a file to preview."));
    // The same 270 x 330 is passed to buildPreview() by the tests that work without a window.
    QCOMPARE(previewImage(dialog)->minimumSize(), QSize(270, 330));

    emit dialog.currentChanged(m_dir.filePath(name));
    if (text.isEmpty()) {
        QTRY_VERIFY(!shownPixmap(dialog).isNull());
        // A 100 x 50 picture grows by the smaller of 270 / 100 = 2.7 and 330 / 50 = 6.6, which
        // gives 270 x 135.
        QCOMPARE(shownPixmap(dialog).size(), QSize(270, 135));
        QVERIFY(previewDetail(dialog)->text().endsWith(QStringLiteral("100 x 50 px")));
    } else {
        QTRY_COMPARE(previewImage(dialog)->text(), text);
    }
}

void TestInkvaneFileDialog::documentLabels_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("label");
    // The explicit length keeps the zero bytes after the signature, where a plain string would
    // end. A file too short to hold a whole signature is described as the older format.
    QTest::newRow("current") << QByteArray("IVD6\x00\x00\x00\x01", 8) << "Inkvane document";
    QTest::newRow("legacy") << QByteArray("IVD1\x00\x00\x00\x01", 8) << "Inkvane document (older format)";
    QTest::newRow("two bytes") << QByteArray("IV") << "Inkvane document (older format)";
}

void TestInkvaneFileDialog::documentLabels()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, label);
    // The capital suffix shows that documents are recognised whatever the case of their extension.
    const QString path = m_dir.filePath(QStringLiteral("plate.IVD"));
    QVERIFY(TestSupport::writeFile(path, content));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 4, nullptr);
    // The request number is handed back unchanged, since the dialog needs it to tell a current
    // result from an outdated one.
    QCOMPARE(preview.request, 4);
    QVERIFY(preview.image.isNull());
    QCOMPARE(preview.message, QStringLiteral("Inkvane document.\nOpen it to see the drawing."));
    QCOMPARE(preview.detail, InkvaneFileDialog::fileSummary(QFileInfo(path), label));
}

// The claimed size is judged before decoding, by the number of pixels: 6000 x 6000 makes 36
// million and is refused, while 5000 x 7000 makes 35 million and goes on to the decoder. The file
// itself stays tiny in both cases.
void TestInkvaneFileDialog::largeJpegNotDecoded()
{
    const QString path = m_dir.filePath(QStringLiteral("huge.jpg"));
    QVERIFY(TestSupport::writeFile(path, jpegClaiming(6000, 6000)));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(preview.image.isNull());
    QCOMPARE(preview.message, QStringLiteral("Too large to preview.\nIt can still be opened."));
    // The detail text has the name on its first line and type with size on its second, so index 2
    // is the line with the picture's dimensions.
    QCOMPARE(preview.detail.split(QLatin1Char('\n')).value(2), QStringLiteral("6000 x 6000 px"));

    // Just under the limit the same file is decoded (and fails, its data
    // being that of a small picture).
    QVERIFY(TestSupport::writeFile(path, jpegClaiming(5000, 7000)));
    const Preview decoded = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QCOMPARE(decoded.detail.split(QLatin1Char('\n')).value(2), QStringLiteral("5000 x 7000 px"));
    QVERIFY(decoded.message != preview.message);
}

void TestInkvaneFileDialog::disguisedPictureMeasuredFirst_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("size");
    // One oversized picture is wrapped in two different containers, so both rows hold the same
    // content and differ in what the container says about it.
    const QByteArray png = uniformPng(6000, 6000, 2, 8);
    QTest::newRow("ICO whose directory says 16 x 16") << PictureContainers::icoOf(png)
                                                      << QStringLiteral("Too large to preview.\nIt can still be opened.")
                                                      << QStringLiteral("6000 x 6000 px");
    // With no size to expect, the row passes an empty string and the test leaves out its check of
    // the dimensions line.
    QTest::newRow("MNG, which tells no size") << PictureContainers::mngOf(png) << QStringLiteral("No preview.")
                                              << QString();
}

// A file named as a picture whose reader tells less than it decodes, or
// nothing, is measured by what it holds before the preview decodes it.
void TestInkvaneFileDialog::disguisedPictureMeasuredFirst()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, size);
    const QString path = m_dir.filePath(QStringLiteral("disguised.png"));
    QVERIFY(TestSupport::writeFile(path, bytes));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(preview.image.isNull());
    QCOMPARE(preview.message, message);
    if (!size.isEmpty())
        QCOMPARE(preview.detail.split(QLatin1Char('\n')).value(2), size);
}

// Pictures smaller than the box are scaled up to it, keeping their proportions, while the detail
// text still gives the file's real 100 x 50 pixels.
void TestInkvaneFileDialog::pngEnlarged()
{
    const QString path = m_dir.filePath(QStringLiteral("small.png"));
    QVERIFY(TestSupport::writeFile(path, TestSupport::pngBytes(100, 50)));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QCOMPARE(preview.image.size(), QSize(270, 135));
    QVERIFY(preview.message.isEmpty());
    QCOMPARE(preview.detail, InkvaneFileDialog::fileSummary(QFileInfo(path), QStringLiteral("100 x 50 px")));
}

void TestInkvaneFileDialog::damagedPng()
{
    QByteArray bytes = TestSupport::pngBytes(100, 50);
    const int data = bytes.indexOf("IDAT");
    QVERIFY(data > 0);
    // Overwriting starts after the four letters of the chunk name and stops before the last 12
    // bytes, which are the closing IEND chunk. The header at the front is untouched, so the
    // dimensions can still be read although the pixels cannot.
    for (int i = data + 4; i < bytes.size() - 12; ++i)
        bytes[i] = char(0x5A);
    const QString path = m_dir.filePath(QStringLiteral("damaged.png"));
    QVERIFY(TestSupport::writeFile(path, bytes));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(preview.image.isNull());
    QCOMPARE(preview.message, QStringLiteral("This picture could not be read."));
    QCOMPARE(preview.detail.split(QLatin1Char('\n')).value(2), QStringLiteral("100 x 50 px"));
}

void TestInkvaneFileDialog::largeFileNotPreviewed()
{
    const QString path = m_dir.filePath(QStringLiteral("big.png"));
    // 40 * 1024 * 1024 is 41943040, so this file is one byte over 40 MB.
    QVERIFY(makeFileOfSize(path, 41943041));
    Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QCOMPARE(preview.message, QStringLiteral("Too large to preview.\nIt can still be opened."));
    // Two lines and no dimensions: the file was turned away for its length, before anything in it
    // was measured.
    QCOMPARE(preview.detail, QStringLiteral("big.png\nPNG file, 40 MB"));

    // A document of that size is still only named.
    const QString document = m_dir.filePath(QStringLiteral("big.ivd"));
    QVERIFY(makeFileOfSize(document, 41943041));
    // For a document the preview is a fixed message, so its length does not matter, and neither
    // does the missing signature.
    preview = InkvaneFileDialog::buildPreview(document, QSize(270, 330), 1, nullptr);
    QCOMPARE(preview.message, QStringLiteral("Inkvane document.\nOpen it to see the drawing."));
}

// An SVG that is read without trouble but draws nothing gets the general message in the picture
// area, and the reason goes into the detail text.
void TestInkvaneFileDialog::artworkWithoutContent()
{
    const QString path = m_dir.filePath(QStringLiteral("logo.svg"));
    QVERIFY(TestSupport::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg'/>"));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(preview.image.isNull());
    QCOMPARE(preview.message, QStringLiteral("No preview."));
    QCOMPARE(preview.detail, InkvaneFileDialog::fileSummary(QFileInfo(path),
                                                            QStringLiteral("No drawable paths were found in this SVG.")));
}

void TestInkvaneFileDialog::artworkDrawn()
{
    const QString path = m_dir.filePath(QStringLiteral("plate.svg"));
    QVERIFY(TestSupport::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' "
                                         "viewBox='0 0 100 50'><rect x='0' y='0' width='100' height='50' "
                                         "fill='none' stroke='#000'/></svg>"));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(preview.message.isEmpty());
    // Artwork is drawn onto a canvas of the full box, unlike a picture file, whose preview takes
    // the scaled picture's own size.
    QCOMPARE(preview.image.size(), QSize(270, 330));
    QCOMPARE(preview.detail,
             InkvaneFileDialog::fileSummary(QFileInfo(path),
                                            QStringLiteral("100.0 x 50.0 mm, 1 path(s)\n"
                                                           "page 100.00 x 50.00 mm, 1 colour(s) (#000000)")));
    // 100 x 50 mm scaled by 2.5 and centred: the outline runs from x 10 to
    // 260 and from y 102.5 to 227.5; inside stays white.
    const auto dark = [&preview](int x, int y) { return qGray(preview.image.pixel(x, y)) < 160; };
    QVERIFY(dark(10, 165));
    // The right edge falls on x = 260, the border between two pixels, so either neighbour may be
    // the dark one. The same holds for the top edge at 102.5.
    QVERIFY(dark(259, 165) || dark(260, 165));
    QVERIFY(dark(135, 102) || dark(135, 103));
    QVERIFY(!dark(135, 165));
    QVERIFY(!dark(5, 165));
    QCOMPARE(QColor(preview.image.pixel(135, 165)), QColor(Qt::white));
}

void TestInkvaneFileDialog::artworkThroughConverter()
{
    const QString path = m_dir.filePath(QStringLiteral("poster.pdf"));
    QVERIFY(TestSupport::writeA4Pdf(path, {QRectF(100, 100, 200, 300)}));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(!preview.image.isNull());
    const QStringList lines = preview.detail.split(QLatin1Char('\n'));
    // The rectangle is given in points of 1/72 inch: 200 * 25.4 / 72 is 70.6 mm and 300 * 25.4 /
    // 72 is 105.8 mm.
    QCOMPARE(lines.value(2), QStringLiteral("70.6 x 105.8 mm, 1 path(s)"));
    QVERIFY2(lines.value(3).startsWith(QStringLiteral("PDF, page 1 of 1, 209.90 x 297.04 mm; ")), qPrintable(lines.value(3)));
}

// A picture embedded in an SVG has to be drawn and counted as a picture, not as a path. The PNG is
// made in memory and placed in the file as a base64 data link, so no second file is involved.
void TestInkvaneFileDialog::artworkPictures()
{
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString path = m_dir.filePath(QStringLiteral("photo.svg"));
    QVERIFY(TestSupport::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='20mm' "
                                         "viewBox='0 0 40 20'><image x='0' y='0' width='40' height='20' "
                                         "href='data:image/png;base64," + png.toBase64() + "'/></svg>"));
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 1, nullptr);
    QVERIFY(!preview.image.isNull());
    QCOMPARE(preview.detail.split(QLatin1Char('\n')).value(2), QStringLiteral("40.0 x 20.0 mm, 1 picture(s)"));
    // The picture fills the middle of the preview.
    QCOMPARE(QColor(preview.image.pixel(135, 165)), QColor(Qt::red));
    // At 40 x 20 mm the picture has the same proportions as the plate in artworkDrawn and covers
    // the same band, from about y 102 to 227. Row 20 lies well above it and shows the white
    // canvas.
    QCOMPARE(QColor(preview.image.pixel(135, 20)), QColor(Qt::white));
}

void TestInkvaneFileDialog::artworkPreviewCancelled()
{
    // A closed window raises the flag: the read stops and nothing is drawn.
    const QString path = m_dir.filePath(QStringLiteral("late.pdf"));
    QVERIFY(TestSupport::writeA4Pdf(path, {QRectF(10, 10, 50, 50)}));
    // Raised before the call, so the outcome does not depend on timing. The result still carries
    // its request number and the file summary, but neither a picture nor an error message.
    std::atomic_bool cancel{true};
    const Preview preview = InkvaneFileDialog::buildPreview(path, QSize(270, 330), 7, &cancel);
    QCOMPARE(preview.request, 7);
    QVERIFY(preview.image.isNull());
    QVERIFY(preview.message.isEmpty());
    QCOMPARE(preview.detail, InkvaneFileDialog::fileSummary(QFileInfo(path), QString()));
}

void TestInkvaneFileDialog::artworkInDialog()
{
    const QString path = m_dir.filePath(QStringLiteral("plot.plt"));
    // Plotter units are 0.025 mm long, so 4000 x 2000 of them make the 100 x 50 mm expected below.
    QVERIFY(TestSupport::writeFile(path, "IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;"));
    InkvaneFileDialog dialog(nullptr, InkvaneFileDialog::Import, QStringLiteral("Import"), true);
    emit dialog.currentChanged(path);
    QTRY_VERIFY(!shownPixmap(dialog).isNull());
    QCOMPARE(shownPixmap(dialog).size(), QSize(270, 330));
    const QStringList lines = previewDetail(dialog)->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(2), QStringLiteral("100.0 x 50.0 mm, 1 path(s)"));
    QVERIFY2(lines.value(3).endsWith(QStringLiteral("pen(s) 1, 0.025 mm units")), qPrintable(lines.value(3)));
}

void TestInkvaneFileDialog::folderPreview()
{
    // A folder gives the prompt for choosing a file, the same text as an empty selection, instead
    // of an error.
    const Preview preview = InkvaneFileDialog::buildPreview(m_dir.path(), QSize(270, 330), 1, nullptr);
    QCOMPARE(preview.message, QStringLiteral("Select a file to preview."));
    QVERIFY(preview.image.isNull());
}

// Values below 10 in their unit get one decimal and larger ones none. The unit is chosen before
// rounding, which explains the edge rows: 10239 bytes are 9.999 KB and print as "10.0 KB", and
// 1048575 bytes are still under one MB and print as "1024 KB".
void TestInkvaneFileDialog::summarySizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("10239") << qint64(10239) << "10.0 KB";
    QTest::newRow("10240") << qint64(10240) << "10 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("5242880") << qint64(5242880) << "5.0 MB";
    QTest::newRow("10485759") << qint64(10485759) << "10.0 MB";
    QTest::newRow("10485760") << qint64(10485760) << "10 MB";
    QTest::newRow("1073741823") << qint64(1073741823) << "1024 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
    QTest::newRow("5.5 GB") << qint64(5905580032) << "5.5 GB";
}

void TestInkvaneFileDialog::summarySizes()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    const QString path = m_dir.filePath(QStringLiteral("data.bin"));
    QVERIFY(makeFileOfSize(path, size));
    // The type is the suffix in capitals. An empty extra text must not leave a trailing line
    // break, while a given one becomes a third line.
    QCOMPARE(InkvaneFileDialog::fileSummary(QFileInfo(path), QString()),
             QStringLiteral("data.bin\nBIN file, ") + text);
    QCOMPARE(InkvaneFileDialog::fileSummary(QFileInfo(path), QStringLiteral("extra")),
             QStringLiteral("data.bin\nBIN file, ") + text + QStringLiteral("\nextra"));
}

// Long names get a zero-width space after each 16 characters without a blank, which lets a label
// wrap them. Forty letters are split into 16, 16 and 8.
void TestInkvaneFileDialog::summaryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<QString>("line2");
    const QString zw(QChar(0x200B));
    const QString forty = QString(40, QLatin1Char('a'));
    QTest::newRow("40 letters") << forty
                                << QString(16, 'a') + zw + QString(16, 'a') + zw + QString(8, 'a')
                                << " file, 3 B";
    // The break is added as soon as the run reaches 16, even when nothing follows it.
    QTest::newRow("16 letters") << QString(16, 'b') << QString(16, 'b') + zw << " file, 3 B";
    // The 12 letters before the blank do not count toward the next run; the break comes after 16
    // of the second word's letters.
    QTest::newRow("blanks reset the run")
        << "aaaaaaaaaaaa bbbbbbbbbbbbbbbbbb.svg"
        << "aaaaaaaaaaaa bbbbbbbbbbbbbbbb" + zw + "bb.svg" << "SVG file, 3 B";
    // A no-break space ends a run as well: the name has 14 letters before it and 11 characters
    // after it, so neither part reaches 16.
    QTest::newRow("no-break space") << "aaaaaaaaaaaaaa\u00A0bbbbbbb.png"
                                    << "aaaaaaaaaaaaaa\u00A0bbbbbbb.png" << "PNG file, 3 B";
    // Without a suffix the type is empty, so the second line begins with the blank that would have
    // followed it.
    QTest::newRow("no suffix") << "README" << "README" << " file, 3 B";
}

void TestInkvaneFileDialog::summaryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, line1);
    QFETCH(QString, line2);
    const QString path = m_dir.filePath(name);
    QVERIFY(TestSupport::writeFile(path, "abc"));
    QCOMPARE(InkvaneFileDialog::fileSummary(QFileInfo(path), QString()), line1 + '\n' + line2);
}

INKVANE_TEST_MAIN(TestInkvaneFileDialog)
#include "tst_inkvanefiledialog.moc"
