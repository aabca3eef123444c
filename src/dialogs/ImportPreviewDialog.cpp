/*
 * Shows each file of an import as it would be read and gathers the choices that buildRequest()
 * hands to the caller. Selecting a file either shows its stored result or starts loadFile(), which
 * reads it on a pool thread; the finished handler stores the result in m_states and calls
 * showFileState() if that file is still current. Changing a reading option marks results as unread
 * and reads again, while placement and layer ticks need no new reading. m_updating is set while
 * code fills the controls, so that the option, page and layer slots do not take those changes for
 * the user's. Closing the dialog asks the running readings to stop.
 */
#include "dialogs/ImportPreviewDialog.h"

#include "app/AppSettings.h"
#include "document/HV_ImageItem.h"
#include "document/LayerPalette.h"
#include "io/ArtworkImport.h"
#include "io/ImportFormat.h"
#include "io/ImportLayout.h"
#include "job/Preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

constexpr int kPathRole = Qt::UserRole;
// Bounds the number of list rows built for a very long document. Pages past it get no row and so
// cannot be ticked here.
constexpr int kMaxListedPages = 200;
// Longest side, in pixels, of a picture placed in the preview scene; renderPreview() scales larger
// ones down and enlarges the item to compensate.
constexpr int kMaxPreviewSide = 1200;
// Above this many path elements a layer's item is drawn from a device-coordinate cache, so
// repaints that leave its scale alone can reuse the rendered pixels.
constexpr int kCachedPathElements = 5000;

// Holds the process-wide replacement for exec() that runModal() looks up. It is empty until
// setDialogResponder() fills it, and an empty std::function tests as false.
ImportPreviewDialog::DialogResponder &previewDialogResponder()
{
    static ImportPreviewDialog::DialogResponder installed;
    return installed;
}

// The formats for which showFileState() may list pages; the list still needs a result of more than
// one page.
bool isPaged(ImportFormat format)
{
    return format == ImportFormat::Pdf || format == ImportFormat::Ai || format == ImportFormat::Eps
        || format == ImportFormat::Cdr;
}

// The banner tells the user to tick "Cut lines only" or "Import as a picture", so it is limited to
// the formats for which updateOptionVisibility() shows those two boxes. Keep the two lists in
// step.
bool mayShowBanner(ImportFormat format)
{
    return format == ImportFormat::Svg || format == ImportFormat::Svgz || isPaged(format);
}

// A value the combo does not offer falls back to the first entry: 90 pixels per inch, for example,
// selects the 96 entry. The order in which entries are added therefore decides the default.
void selectByData(QComboBox *combo, const QVariant &value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

QLabel *newLabel(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

// Both sides must be zero. A single horizontal line has a height of 0 but a width, and still
// counts as artwork to be measured and placed.
bool isEmptyRect(const QRectF &rect)
{
    return rect.width() == 0 && rect.height() == 0;
}

} // namespace

// The widgets get their starting values before their signals are connected, so filling them starts
// no reading. Of `options` only the pixel scale, picture resolution, drawing unit and cleanup are
// taken over; the choices kept per file start from FileState's defaults. Selecting the first row
// comes last, because it runs onFileSelected(), which needs the connections, the states and all
// the controls.
ImportPreviewDialog::ImportPreviewDialog(const QStringList &files, const ImportOptions &options,
                                         ImportPlacement placement, const QRectF &bedRect, QWidget *parent)
    : QDialog(parent)
    , m_files(files)
    , m_bedRect(bedRect)
{
    setWindowTitle(tr("Import"));
    resize(1080, 680);
    m_scene = new QGraphicsScene(this);

    // Left column: the files and the layers of the current one.
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(newLabel(tr("Files"), left));
    m_fileList = new QListWidget(left);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    leftLayout->addWidget(m_fileList, 2);
    auto *layersTitle = newLabel(tr("Layers"), left);
    layersTitle->setToolTip(tr("Each colour in the file is matched to the nearest layer colour in Inkvane."));
    leftLayout->addWidget(layersTitle);
    m_layerTable = new QTableWidget(0, 4, left);
    m_layerTable->setObjectName(QStringLiteral("layerTable"));
    m_layerTable->setHorizontalHeaderLabels({tr("Layer"), tr("What is on it"), tr("Shapes"), tr("Output")});
    m_layerTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_layerTable->setFocusPolicy(Qt::NoFocus);
    m_layerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_layerTable->verticalHeader()->hide();
    m_layerTable->horizontalHeader()->setStretchLastSection(false);
    m_layerTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_layerTable->setToolTip(tr("Output decides what is sent to the machine. Tick it on any layer you want to cut or "
                                "engrave; it can also be changed later in the Cut panel."));
    leftLayout->addWidget(m_layerTable, 2);

    // Centre column: what the file is and how it looks on the bed.
    auto *centre = new QWidget(this);
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    m_infoLabel = new QLabel(centre);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setTextFormat(Qt::RichText);
    m_infoLabel->setWordWrap(true);
    m_infoLabel->setMaximumHeight(90);
    centreLayout->addWidget(m_infoLabel);
    m_previewView = new QGraphicsView(m_scene, centre);
    m_previewView->setObjectName(QStringLiteral("previewView"));
    m_previewView->setRenderHint(QPainter::Antialiasing, true);
    m_previewView->setBackgroundBrush(QColor(242, 242, 242));
    m_previewView->setDragMode(QGraphicsView::ScrollHandDrag);
    centreLayout->addWidget(m_previewView, 1);

    // Right column: how the file is read and where the batch goes.
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);

    auto *readGroup = new QGroupBox(tr("Read this file as"), right);
    auto *readForm = new QFormLayout(readGroup);
    m_pagesLabel = newLabel(tr("Pages"), readGroup);
    m_pageList = new QListWidget(readGroup);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pageList->setMaximumHeight(120);
    readForm->addRow(m_pagesLabel, m_pageList);
    m_layersLabel = newLabel(tr("Layers"), readGroup);
    m_layersCombo = new QComboBox(readGroup);
    m_layersCombo->setObjectName(QStringLiteral("layersCombo"));
    m_layersCombo->setToolTip(tr("A gradient drawn as thousands of coloured steps. Simple keeps its shape on one "
                                 "layer in its average colour. One layer per colour keeps the same shape but splits "
                                 "it into the layers its colours belong to."));
    // onFileSelected() selects these two entries by position, 0 for false and 1 for true, while
    // onOptionChanged() reads their data. A reordering has to respect both.
    m_layersCombo->addItem(tr("Simple - one layer per gradient"), false);
    m_layersCombo->addItem(tr("One layer per colour (like LightBurn)"), true);
    readForm->addRow(m_layersLabel, m_layersCombo);
    m_moreButton = new QToolButton(readGroup);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setText(tr("More options"));
    m_moreButton->setCheckable(true);
    m_moreButton->setAutoRaise(true);
    m_moreButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    readForm->addRow(m_moreButton);

    m_advancedBox = new QWidget(readGroup);
    m_advancedBox->setObjectName(QStringLiteral("advancedBox"));
    auto *advancedForm = new QFormLayout(m_advancedBox);
    advancedForm->setContentsMargins(0, 0, 0, 0);
    m_svgScaleLabel = newLabel(tr("Size of a pixel"), m_advancedBox);
    m_svgScaleCombo = new QComboBox(m_advancedBox);
    m_svgScaleCombo->setObjectName(QStringLiteral("svgScaleCombo"));
    m_svgScaleCombo->addItem(tr("96 px per inch (standard)"), 96.0);
    m_svgScaleCombo->addItem(tr("72 px per inch (older Illustrator, CorelDRAW)"), 72.0);
    selectByData(m_svgScaleCombo, options.svgPixelsPerInch);
    advancedForm->addRow(m_svgScaleLabel, m_svgScaleCombo);
    m_imageDpiCheck = new QCheckBox(tr("Set the picture's resolution"), m_advancedBox);
    m_imageDpiCheck->setObjectName(QStringLiteral("imageDpiCheck"));
    m_imageDpiCheck->setChecked(options.imageDpi > 0);
    m_imageDpiSpin = new QDoubleSpinBox(m_advancedBox);
    m_imageDpiSpin->setObjectName(QStringLiteral("imageDpiSpin"));
    m_imageDpiSpin->setRange(1, 9600);
    m_imageDpiSpin->setDecimals(3);
    m_imageDpiSpin->setSuffix(tr(" DPI"));
    // A resolution of 0 means none is set. The box is then unticked and the disabled spin box
    // offers 300, which optionsFor() ignores until the box is ticked.
    m_imageDpiSpin->setValue(options.imageDpi > 0 ? options.imageDpi : 300);
    m_imageDpiSpin->setEnabled(m_imageDpiCheck->isChecked());
    advancedForm->addRow(m_imageDpiCheck, m_imageDpiSpin);
    m_dxfUnitLabel = newLabel(tr("Drawing units"), m_advancedBox);
    m_dxfUnitCombo = new QComboBox(m_advancedBox);
    m_dxfUnitCombo->setObjectName(QStringLiteral("dxfUnitCombo"));
    // The data is the length of one drawing unit in millimetres, and 0 leaves the choice to the
    // file. An inch drawing 2 units wide thus comes out at 50.8 mm.
    m_dxfUnitCombo->addItem(tr("As the file says"), 0.0);
    m_dxfUnitCombo->addItem(tr("Millimetres"), 1.0);
    m_dxfUnitCombo->addItem(tr("Centimetres"), 10.0);
    m_dxfUnitCombo->addItem(tr("Inches"), 25.4);
    m_dxfUnitCombo->addItem(tr("Feet"), 304.8);
    m_dxfUnitCombo->addItem(tr("Metres"), 1000.0);
    selectByData(m_dxfUnitCombo, options.dxfUnitMm);
    advancedForm->addRow(m_dxfUnitLabel, m_dxfUnitCombo);
    m_gradientCheck = new QCheckBox(tr("Replace flattened gradients with one shape"), m_advancedBox);
    m_gradientCheck->setObjectName(QStringLiteral("gradientCheck"));
    m_gradientCheck->setToolTip(tr("PDF converters cut every gradient into thousands of small flat pieces. This puts "
                                   "each one back as a single shape in its average colour. Untick it to keep the "
                                   "pieces (slow: tens of thousands of outlines)."));
    // This box is the inverse of FileState::keepGradientPieces: ticked means the pieces are
    // merged. Each place that copies between the two negates the value.
    m_gradientCheck->setChecked(true);
    advancedForm->addRow(m_gradientCheck);
    m_outlinesOnlyCheck = new QCheckBox(tr("Cut lines only (skip filled colour)"), m_advancedBox);
    m_outlinesOnlyCheck->setObjectName(QStringLiteral("outlinesOnlyCheck"));
    m_outlinesOnlyCheck->setToolTip(tr("Imports only shapes that have an outline and skips shapes that are just "
                                       "filled colour. For print-and-cut sheets, where the colour is printed and only "
                                       "the thin contour lines are cut."));
    advancedForm->addRow(m_outlinesOnlyCheck);
    m_asPictureCheck = new QCheckBox(tr("Import as a picture, not vectors"), m_advancedBox);
    m_asPictureCheck->setObjectName(QStringLiteral("asPictureCheck"));
    m_asPictureCheck->setToolTip(tr("For artwork with masks, filters or gradients, which vectors cannot keep."));
    advancedForm->addRow(m_asPictureCheck);
    m_cleanupCheck = new QCheckBox(tr("Join paths, remove duplicates"), m_advancedBox);
    m_cleanupCheck->setObjectName(QStringLiteral("cleanupCheck"));
    m_cleanupCheck->setChecked(options.cleanup);
    advancedForm->addRow(m_cleanupCheck);
    readForm->addRow(m_advancedBox);
    rightLayout->addWidget(readGroup);

    auto *placeGroup = new QGroupBox(tr("Place on the bed"), right);
    auto *placeLayout = new QVBoxLayout(placeGroup);
    m_placementCombo = new QComboBox(placeGroup);
    m_placementCombo->setObjectName(QStringLiteral("placementCombo"));
    m_placementCombo->addItem(tr("Top-left of the bed"), int(BedTopLeft));
    m_placementCombo->addItem(tr("Where the file puts it"), int(AsInFile));
    m_placementCombo->addItem(tr("Centre of the view"), int(ViewCentre));
    selectByData(m_placementCombo, int(placement));
    placeLayout->addWidget(m_placementCombo);
    auto *placeHint = newLabel(tr("Several files go side by side, 10 mm apart. Nothing is ever resized."), placeGroup);
    placeHint->setWordWrap(true);
    placeLayout->addWidget(placeHint);
    rightLayout->addWidget(placeGroup);

    m_suggestionLabel = new QLabel(right);
    m_suggestionLabel->setObjectName(QStringLiteral("suggestionLabel"));
    m_suggestionLabel->setWordWrap(true);
    m_suggestionLabel->setStyleSheet(QStringLiteral(
        "background:#fff3cd; color:#664d03; border:1px solid #ffda6a; border-radius:4px; padding:6px;"));
    m_suggestionLabel->hide();
    rightLayout->addWidget(m_suggestionLabel);
    rightLayout->addWidget(newLabel(tr("Notes"), right));
    m_noteText = new QPlainTextEdit(right);
    m_noteText->setObjectName(QStringLiteral("noteText"));
    m_noteText->setReadOnly(true);
    rightLayout->addWidget(m_noteText, 1);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(left);
    m_splitter->addWidget(centre);
    m_splitter->addWidget(right);
    // Only the centre column has a stretch factor, so widening the dialog gives the extra space to
    // the preview and leaves the side columns as they are.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    left->setMinimumWidth(300);
    centre->setMinimumWidth(300);
    right->setMinimumWidth(340);

    m_showAgainCheck = new QCheckBox(tr("Always show this preview when importing"), this);
    m_showAgainCheck->setObjectName(QStringLiteral("showAgainCheck"));
    m_showAgainCheck->setChecked(alwaysPreviewSetting());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_importButton = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_showAgainCheck);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(bottom);

    // The stored state is applied before toggled is connected, so opening the dialog does not
    // write the setting back. setMoreOptionsOpen() is called directly because setChecked(false) on
    // an unticked button emits nothing.
    const bool moreOpen = AppSettings::importMoreOptions();
    m_moreButton->setChecked(moreOpen);
    setMoreOptionsOpen(moreOpen);
    connect(m_moreButton, &QToolButton::toggled, this, [this](bool open) {
        setMoreOptionsOpen(open);
        AppSettings::setImportMoreOptions(open);
    });

    connect(m_svgScaleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportPreviewDialog::onOptionChanged);
    connect(m_dxfUnitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportPreviewDialog::onOptionChanged);
    connect(m_layersCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportPreviewDialog::onOptionChanged);
    connect(m_asPictureCheck, &QCheckBox::toggled, this, &ImportPreviewDialog::onOptionChanged);
    connect(m_outlinesOnlyCheck, &QCheckBox::toggled, this, &ImportPreviewDialog::onOptionChanged);
    connect(m_gradientCheck, &QCheckBox::toggled, this, &ImportPreviewDialog::onOptionChanged);
    connect(m_cleanupCheck, &QCheckBox::toggled, this, &ImportPreviewDialog::onOptionChanged);
    connect(m_imageDpiCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_imageDpiSpin->setEnabled(on);
        onOptionChanged();
    });
    // With the box unticked the value plays no part in a reading, so changing it then does not
    // cause one.
    connect(m_imageDpiSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
        if (m_imageDpiCheck->isChecked())
            onOptionChanged();
    });
    connect(m_placementCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportPreviewDialog::onPlacementChanged);
    connect(m_pageList, &QListWidget::itemChanged, this, &ImportPreviewDialog::onPagesChanged);
    connect(m_layerTable, &QTableWidget::itemChanged, this, &ImportPreviewDialog::onLayerItemChanged);
    connect(m_fileList, &QListWidget::itemChanged, this, &ImportPreviewDialog::onFileItemChanged);
    connect(m_fileList, &QListWidget::currentRowChanged, this, &ImportPreviewDialog::onFileSelected);

    // Each path gets its state here, before a row can be selected. States are keyed by path, so a
    // path listed twice would share one state, and with it its options and result.
    m_updating = true;
    for (const QString &path : files) {
        auto *item = new QListWidgetItem(QFileInfo(path).fileName(), m_fileList);
        item->setToolTip(path);
        item->setData(kPathRole, path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        m_states.insert(path, FileState());
    }
    m_updating = false;
    // No format-specific control applies to an unknown format, so all of them start hidden. With
    // an empty file list they stay that way.
    updateOptionVisibility(ImportFormat::Unknown);
    if (!files.isEmpty())
        m_fileList->setCurrentRow(0);
}

// Also covers a dialog destroyed without having been answered. The "always show" choice is saved
// here, so it is kept after Cancel as well as after Import.
ImportPreviewDialog::~ImportPreviewDialog()
{
    cancelReadings();
    setAlwaysPreviewSetting(m_showAgainCheck->isChecked());
}

void ImportPreviewDialog::done(int result)
{
    // Nobody waits for a preview once the dialog is answered: a reading
    // left running would hold a pool thread, and quitting, until it ends.
    cancelReadings();
    QDialog::done(result);
}

// Only raises the flags and does not wait. Each worker holds its own share of its flag, so the
// flag outlives the dialog if the reading takes a while to notice. Setting a flag whose reading
// has already ended has no effect.
void ImportPreviewDialog::cancelReadings()
{
    for (const FileState &state : qAsConst(m_states)) {
        if (state.cancel)
            state.cancel->store(true);
    }
}

bool ImportPreviewDialog::alwaysPreviewSetting()
{
    return AppSettings::importAlwaysPreview();
}

void ImportPreviewDialog::setAlwaysPreviewSetting(bool on)
{
    AppSettings::setImportAlwaysPreview(on);
}

void ImportPreviewDialog::setDialogResponder(DialogResponder responder)
{
    previewDialogResponder() = std::move(responder);
}

// The way to run the dialog so that an installed responder is honoured; calling exec() directly
// would bypass it.
int ImportPreviewDialog::runModal(ImportPreviewDialog &dialog)
{
    return previewDialogResponder() ? previewDialogResponder()(dialog) : dialog.exec();
}

QString ImportPreviewDialog::currentPath() const
{
    const QListWidgetItem *item = m_fileList->currentItem();
    return item ? item->data(kPathRole).toString() : QString();
}

// Combines the options shared by all files, read straight from the controls, with those stored for
// this path. An unknown path gets the shared part alone, which is what buildRequest() relies on
// when it passes an empty string. The preferences are loaded anew on each call, so a changed
// colour setting reaches the next reading.
ImportOptions ImportPreviewDialog::optionsFor(const QString &path) const
{
    ImportOptions options;
    options.svgPixelsPerInch = m_svgScaleCombo->currentData().toDouble();
    options.cleanup = m_cleanupCheck->isChecked();
    options.distinctColours = Preferences::load().svgDistinctColours;
    options.imageDpi = m_imageDpiCheck->isChecked() ? m_imageDpiSpin->value() : 0;
    options.dxfUnitMm = m_dxfUnitCombo->currentData().toDouble();
    options.fromConverter = false;
    const auto state = m_states.constFind(path);
    if (state != m_states.cend()) {
        options.pages = state->pages;
        options.asPicture = state->asPicture;
        options.outlinesOnly = state->outlinesOnly;
        options.keepGradientPieces = state->keepGradientPieces;
        options.layerPerColour = state->layerPerColour;
    }
    return options;
}

// Works from the format alone, before the file has been read. The page list shown here for paged
// formats is provisional: showFileState() hides it again when the result has a single page.
void ImportPreviewDialog::updateOptionVisibility(ImportFormat format)
{
    const bool image = format == ImportFormat::Image;
    const bool svg = format == ImportFormat::Svg || format == ImportFormat::Svgz;
    const bool dxf = format == ImportFormat::Dxf;
    const bool pdfLike = format == ImportFormat::Pdf || format == ImportFormat::Ai || format == ImportFormat::Eps;
    const bool cdr = format == ImportFormat::Cdr;

    m_imageDpiCheck->setVisible(image);
    m_imageDpiSpin->setVisible(image);
    m_svgScaleLabel->setVisible(svg);
    m_svgScaleCombo->setVisible(svg);
    m_dxfUnitLabel->setVisible(dxf);
    m_dxfUnitCombo->setVisible(dxf);
    m_pagesLabel->setVisible(pdfLike || cdr);
    m_pageList->setVisible(pdfLike || cdr);
    m_asPictureCheck->setVisible(svg || pdfLike || cdr);
    m_outlinesOnlyCheck->setVisible(svg || pdfLike || cdr);
    m_gradientCheck->setVisible(pdfLike);
    m_layersLabel->setVisible(pdfLike);
    m_layersCombo->setVisible(pdfLike);
}

// The per-file controls are switched to the new file's values under m_updating; otherwise each
// change would run onOptionChanged(), which would mark all files unread and start a reading. A
// file already loaded is shown from its stored result.
void ImportPreviewDialog::onFileSelected()
{
    const QString path = currentPath();
    if (path.isEmpty())
        return;
    const FileState state = m_states.value(path);
    m_updating = true;
    m_asPictureCheck->setChecked(state.asPicture);
    m_outlinesOnlyCheck->setChecked(state.outlinesOnly);
    m_gradientCheck->setChecked(!state.keepGradientPieces);
    m_layersCombo->setCurrentIndex(state.layerPerColour ? 1 : 0);
    m_updating = false;
    updateOptionVisibility(detectImportFormat(path));
    if (state.loaded)
        showFileState(path);
    else
        loadFile(path);
}

// Starts a new reading of the file and supersedes the one before it. The old reading is told to
// stop, but it may still finish, so each reading also carries a generation number. If readings 1
// and 2 overlap, the state's generation is 2 and the result of reading 1 is dropped whenever it
// arrives.
void ImportPreviewDialog::loadFile(const QString &path)
{
    FileState &state = m_states[path];
    const int generation = ++state.generation;
    if (state.cancel)
        state.cancel->store(true);
    // Each reading gets a fresh flag; reusing the old one would either leave the earlier reading
    // running or cancel the new one at once.
    const std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    state.cancel = cancel;
    const ImportOptions options = optionsFor(path);
    m_infoLabel->setText(tr("Reading %1...").arg(QFileInfo(path).fileName().toHtmlEscaped()));
    auto *watcher = new QFutureWatcher<ImportResult>(this);
    // Connected before setFuture(), so that even a reading that ends immediately is noticed. The
    // dialog is the context object, so the handler does not run once the dialog is gone. Path and
    // generation are captured by value because the selection and the state can change in the
    // meantime.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, generation] {
        watcher->deleteLater();
        ImportResult result;
        try {
            result = watcher->result();
        } catch (...) {
            // The file stays unread; a later read may still succeed.
            return;
        }
        auto state = m_states.find(path);
        // A reading stopped half-way tells nothing of the file.
        if (state == m_states.end() || state->generation != generation || result.cancelled)
            return;
        state->result = result;
        state->loaded = true;
        if (currentPath() == path)
            showFileState(path);
        // Emitted for each accepted result, including one for a file that is no longer selected
        // and is therefore not shown yet.
        emit previewLoaded(path);
    });
    // The options are copied into the task, so the worker does not touch any widget. Its share of
    // the flag keeps the raw pointer from cancel.get() valid for the whole reading.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path, options, cancel] {
        return importArtworkFile(path, cancel.get(), options);
    }));
}

// Rebuilds the page list, info text, layer table, notes, banner and scene from the stored result,
// without reading the file. It runs on a copy of the state. The file is laid out alone with the
// chosen placement, so the final position among several files can differ from the one shown.
void ImportPreviewDialog::showFileState(const QString &path)
{
    const FileState state = m_states.value(path);
    const ImportResult &result = state.result;
    const ImportFormat format = detectImportFormat(path);
    const QString fileName = QFileInfo(path).fileName();

    // Adding rows and setting their ticks emits itemChanged. Without the guard, onPagesChanged()
    // would answer by starting another reading, whose result would fill the list again.
    m_updating = true;
    m_pageList->clear();
    if (isPaged(format) && result.pageCount > 1) {
        const int listed = std::min(result.pageCount, kMaxListedPages);
        for (int page = 1; page <= listed; ++page) {
            auto *item = new QListWidgetItem(tr("Page %1").arg(page), m_pageList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(result.pages.contains(page) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_updating = false;
    const bool severalPages = m_pageList->count() > 1;
    m_pagesLabel->setVisible(severalPages);
    m_pageList->setVisible(severalPages);

    const QRectF bounds = result.boundingRect();
    // The name and details come from the file and the label renders rich text, so they are
    // escaped; a "<" in a name would otherwise be read as markup.
    QString info = QStringLiteral("<b>%1</b><br>%2")
                       .arg(fileName.toHtmlEscaped(), importFormatName(result.format).toHtmlEscaped());
    if (!result.details.isEmpty())
        info += QStringLiteral(" - ") + result.details.toHtmlEscaped();
    if (!isEmptyRect(bounds)) {
        info += QStringLiteral("<br>")
            + tr("Size: <b>%1 x %2 mm</b>")
                  .arg(QString::number(bounds.width(), 'f', 2), QString::number(bounds.height(), 'f', 2));
    }
    m_infoLabel->setText(info);

    m_updating = true;
    m_layerTable->setRowCount(0);
    for (const ImportLayerInfo &layer : result.layers) {
        // A tick the user has set for this layer overrides the one the reading suggests. It is
        // kept by palette index, so it also survives a new reading with other options.
        const auto chosen = state.layerOutput.constFind(layer.paletteIndex);
        addLayerRow(QStringLiteral("%1").arg(layer.paletteIndex, 2, 10, QLatin1Char('0')),
                    layerColor(layer.paletteIndex), layer.contents.join(QStringLiteral(" + ")),
                    tr("Drawn in the file as: %1").arg(layer.colours.join(QStringLiteral("  "))), layer.shapeCount,
                    layer.paletteIndex, chosen != state.layerOutput.cend() ? chosen.value() : layer.output, true);
    }
    if (!result.images.isEmpty()) {
        // Pictures have no output tick of their own in this table: the row gets a dash, and its
        // palette index of -1 is not stored.
        addLayerRow(tr("Pic"), QColor(128, 128, 128), tr("Pictures (engraved, on their own layer)"), QString(),
                    result.images.size(), -1, false, false);
    }
    m_layerTable->resizeColumnsToContents();
    m_layerTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_layerTable->setTextElideMode(Qt::ElideRight);
    m_layerTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_updating = false;

    QStringList notes;
    for (const ImportNote &note : result.notes) {
        if (note.severity == ImportNote::Error)
            notes.append(tr("Problem: ") + note.text);
        else if (note.severity == ImportNote::Warning)
            notes.append(tr("Warning: ") + note.text);
        else
            notes.append(note.text);
    }
    QPointF offset;
    QRectF placed;
    const bool placedRun = !isEmptyRect(bounds);
    // Artwork without any extent is neither placed nor checked against the bed; offset and placed
    // then stay null and the view shows the bed alone.
    if (placedRun) {
        ImportLayoutParams layout;
        layout.placement = ImportPlacement(m_placementCombo->currentData().toInt());
        layout.anchorMm = m_bedRect.center();
        layout.bedRect = m_bedRect;
        layout.gapMm = 10;
        // A list of one file goes in, so the gap has no neighbour to act on. value(0) yields a
        // zero offset should the returned list be empty.
        offset = layoutImportedFiles({bounds}, layout).value(0);
        placed = bounds.translated(offset);
        const QString check = checkArtworkAgainstBed(placed, m_bedRect);
        if (!check.isEmpty())
            notes.append(tr("Warning: ") + check);
    }
    if (m_fileList->count() > 1)
        notes.append(tr("Files are laid out side by side when imported; this shows the selected file on its own."));
    m_noteText->setPlainText(notes.join(QLatin1Char('\n')));

    const int filled = result.filledShapes;
    const int outlined = result.outlinedShapes;
    const int paths = result.pathCount();
    bool banner = false;
    QString suggestion;
    // Looks for printed artwork with a few cut lines: more than 1000 filled shapes and outlines at
    // less than a twentieth of them. With 2000 filled, 99 outlined shapes qualify (1980 < 2000)
    // and 100 do not. The product is computed in 64 bits so that a huge count cannot overflow.
    // Once "Cut lines only" is ticked for the file, this advice is skipped.
    if (filled > 1000 && (outlined <= 1 || 20 * qint64(outlined) < filled) && !state.outlinesOnly) {
        suggestion = tr("Only %L1 of the %L2 shapes in this file have an outline; the rest are filled colour, which "
                        "looks like printed artwork with cut lines on it. Importing all of it means cutting every "
                        "colour shape. To import just the cut lines, tick <b>Cut lines only</b>.")
                         .arg(outlined)
                         .arg(outlined + filled);
        banner = true;
    } else if (paths > 30000) {
        suggestion = tr("This drawing has %L1 outlines, usually shading or fine detail. It will import, but moving, "
                        "deleting and undoing it will be slow. To keep how it looks and stay fast, tick <b>Import as "
                        "a picture</b>.")
                         .arg(paths);
        banner = true;
    } else {
        suggestion = tr("This file uses gradients, masks or filters, which cannot be cut as vectors. What is imported "
                        "is the outlines only. To keep how it looks, tick <b>Import as a picture</b>.");
        // The text above is set in either case, but it is shown only when the result reports
        // effects. The tests run in order, so a file that also meets an earlier condition gets
        // that advice instead.
        banner = result.hasEffects;
    }
    m_suggestionLabel->setText(suggestion);
    m_suggestionLabel->setVisible(banner && !state.asPicture && mayShowBanner(format));

    renderPreview(result);
    if (placedRun) {
        // renderPreview() puts the artwork at the file's own coordinates, and the layout offset is
        // added afterwards. The items it marks with data(0) are the artwork; the bed has no mark
        // and stays where it is.
        const QList<QGraphicsItem *> items = m_scene->items();
        for (QGraphicsItem *item : items) {
            if (item->data(0).toBool())
                item->moveBy(offset.x(), offset.y());
        }
    }

    // The view covers the bed and the artwork together, so a drawing that lies off the bed is
    // still visible. The margin is 3 % of the longer side: 18 mm around a 600 x 400 mm area.
    QRectF sceneRect = m_bedRect;
    if (!isEmptyRect(placed))
        sceneRect = sceneRect.united(placed);
    const double margin = 0.03 * std::max(sceneRect.width(), sceneRect.height());
    sceneRect.adjust(-margin, -margin, margin, margin);
    m_scene->setSceneRect(sceneRect);
    m_previewView->fitInView(sceneRect, Qt::KeepAspectRatio);
}

// Appends one row. The callers hold m_updating, since setting items emits itemChanged. A tickable
// row keeps its palette index in the output cell, where onLayerItemChanged() finds it; for other
// rows `ticked` and `paletteIndex` are not used.
void ImportPreviewDialog::addLayerRow(const QString &name, const QColor &swatch, const QString &contents,
                                      const QString &tooltip, int shapes, int paletteIndex, bool ticked,
                                      bool tickable)
{
    const int row = m_layerTable->rowCount();
    m_layerTable->insertRow(row);
    QPixmap swatchPixmap(14, 14);
    swatchPixmap.fill(swatch);
    m_layerTable->setItem(row, 0, new QTableWidgetItem(QIcon(swatchPixmap), name));
    auto *what = new QTableWidgetItem(contents);
    what->setToolTip(tooltip);
    m_layerTable->setItem(row, 1, what);
    auto *count = new QTableWidgetItem(QString::number(shapes));
    count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_layerTable->setItem(row, 2, count);
    auto *output = new QTableWidgetItem;
    if (tickable) {
        output->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        output->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        output->setData(Qt::UserRole, paletteIndex);
    } else {
        output->setFlags(Qt::ItemIsEnabled);
        output->setText(QStringLiteral("-"));
        output->setTextAlignment(Qt::AlignCenter);
    }
    m_layerTable->setItem(row, 3, output);
}

// Redraws the scene in millimetres at the file's own coordinates. clear() deletes the previous
// items, so no pointer to them may be kept across this call. The bed lies lowest (-10), pictures
// above it (0) and outlines on top (1).
void ImportPreviewDialog::renderPreview(const ImportResult &result)
{
    m_scene->clear();
    auto *bed = m_scene->addRect(m_bedRect, QPen(QColor(153, 153, 153), 0, Qt::DashLine), Qt::white);
    bed->setZValue(-10);

    for (const ImportImage &picture : result.images) {
        QImage shown = picture.image;
        double factor = 1;
        const int longer = std::max(shown.width(), shown.height());
        if (longer > kMaxPreviewSide) {
            factor = double(kMaxPreviewSide) / longer;
            // Through the canvas preview, reduced in bands: scaling a large
            // picture at once would first convert the whole of it.
            const QImage reduced =
                longer > HV_ImageItem::canvasPreviewSide ? HV_ImageItem::makeCanvasPreview(shown) : shown;
            // The target size is worked out from the original picture, not from the intermediate
            // one, so `factor` stays the ratio between the original and what is shown.
            shown = reduced.scaled(qRound(shown.width() * factor), qRound(shown.height() * factor),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        auto *item = m_scene->addPixmap(QPixmap::fromImage(shown));
        item->setTransformationMode(Qt::SmoothTransformation);
        // The left transform is applied first: it brings the reduced picture back to its original
        // pixel size, then placement() puts it on the bed. A picture 2400 pixels wide has a factor
        // of 0.5 and is doubled here, so its size in millimetres is unchanged.
        item->setTransform(QTransform::fromScale(1 / factor, 1 / factor) * picture.placement());
        item->setZValue(0);
        item->setData(0, true);
    }

    // All paths of one layer are merged into a single item, which keeps the scene small for
    // drawings with tens of thousands of outlines. A path without a matching entry in block.layers
    // goes to layer 0.
    QMap<int, QPainterPath> merged;
    for (const ImportBlock &block : result.blocks) {
        for (int i = 0; i < block.paths.size(); ++i)
            merged[i < block.layers.size() ? block.layers.at(i) : 0].addPath(block.paths.at(i));
    }
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        QPen pen(layerColor(it.key()), 1.2);
        // A cosmetic pen keeps its width in screen pixels. Otherwise 1.2 would mean millimetres
        // and fine detail would merge into blots.
        pen.setCosmetic(true);
        auto *item = m_scene->addPath(it.value(), pen, Qt::NoBrush);
        item->setZValue(1);
        item->setData(0, true);
        if (it.value().elementCount() > kCachedPathElements)
            item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
}

// Some of these controls apply to all files, so each stored result is marked unread, but only the
// current file is read at once. The others follow when they are selected, through
// onFileSelected(). The four per-file choices are written to the current file's state before
// loadFile(), because optionsFor() takes them from there.
void ImportPreviewDialog::onOptionChanged()
{
    if (m_updating)
        return;
    const QString path = currentPath();
    if (path.isEmpty())
        return;
    for (FileState &state : m_states)
        state.loaded = false;
    FileState &state = m_states[path];
    state.asPicture = m_asPictureCheck->isChecked();
    state.outlinesOnly = m_outlinesOnlyCheck->isChecked();
    state.keepGradientPieces = !m_gradientCheck->isChecked();
    state.layerPerColour = m_layersCombo->currentData().toBool();
    loadFile(path);
}

// Placement only moves the artwork, so the stored result is shown again. While a reading is still
// running nothing is done, as its handler will use the new placement anyway.
void ImportPreviewDialog::onPlacementChanged()
{
    const QString path = currentPath();
    if (!path.isEmpty() && m_states.value(path).loaded)
        showFileState(path);
}

// Rows stand for pages in order, so row 0 is page 1. Only this file is read again; the other
// files' results do not depend on its pages.
void ImportPreviewDialog::onPagesChanged()
{
    if (m_updating)
        return;
    const QString path = currentPath();
    if (path.isEmpty())
        return;
    QList<int> pages;
    for (int row = 0; row < m_pageList->count(); ++row) {
        if (m_pageList->item(row)->checkState() == Qt::Checked)
            pages.append(row + 1);
    }
    // At least one page is always asked for: unticking the last one selects page 1.
    if (pages.isEmpty())
        pages = {1};
    FileState &state = m_states[path];
    state.pages = pages;
    state.loaded = false;
    loadFile(path);
}

// Stores the tick for buildRequest() without a new reading, as it does not change what is drawn.
// The column and flag tests leave out the other cells and the pictures row, which carry no palette
// index.
void ImportPreviewDialog::onLayerItemChanged(QTableWidgetItem *item)
{
    if (m_updating || item->column() != 3 || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const QString path = currentPath();
    if (path.isEmpty())
        return;
    m_states[path].layerOutput.insert(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
}

// Import is possible only while at least one file is ticked. The loop stops at the first ticked
// row.
void ImportPreviewDialog::onFileItemChanged()
{
    bool anyTicked = false;
    for (int row = 0; row < m_fileList->count() && !anyTicked; ++row)
        anyTicked = m_fileList->item(row)->checkState() == Qt::Checked;
    m_importButton->setEnabled(anyTicked);
}

void ImportPreviewDialog::setMoreOptionsOpen(bool open)
{
    m_advancedBox->setVisible(open);
    m_moreButton->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
}

// Collects the ticked files in list order. The shared options go in once, and each file's own
// choices are added under its path. No result is consulted, so the dialog can be accepted while
// files are still being read or have not been opened at all; such files go in with the choices
// stored so far.
ImportRequest ImportPreviewDialog::buildRequest() const
{
    ImportRequest request;
    request.placement = ImportPlacement(m_placementCombo->currentData().toInt());
    request.anchorMm = QPointF(0, 0);
    request.options = optionsFor(QString());
    for (int row = 0; row < m_fileList->count(); ++row) {
        const QListWidgetItem *item = m_fileList->item(row);
        if (item->checkState() != Qt::Checked)
            continue;
        const QString path = item->data(kPathRole).toString();
        const FileState state = m_states.value(path);
        request.files.append(path);
        ImportFileOptions options;
        options.pages = state.pages;
        options.asPicture = state.asPicture;
        options.outlinesOnly = state.outlinesOnly;
        options.keepGradientPieces = state.keepGradientPieces;
        options.layerPerColour = state.layerPerColour;
        options.layerOutput = state.layerOutput;
        request.fileOptions.insert(path, options);
    }
    return request;
}

// The columns are sized on the first showing only, so a later one keeps the widths the user has
// dragged. The 700 is the sum of the side columns (340 + 360): at a width of 1080 the centre asks
// for 380, and it asks for no less than 300.
void ImportPreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_splitterSized)
        return;
    m_splitterSized = true;
    m_splitter->setSizes({340, std::max(width() - 700, 300), 360});
    // A result shown earlier was fitted to a view that did not have its final size yet, so the fit
    // is repeated. An empty scene rectangle, before the first result, is skipped.
    const QRectF rect = m_scene->sceneRect();
    if (rect.width() > 0 && rect.height() > 0)
        m_previewView->fitInView(rect, Qt::KeepAspectRatio);
}
