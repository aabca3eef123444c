/*
 * Takes a photo through material choice, sizing and processing to a raster ready for engraving,
 * inside a window embedded in a host dialog. The source image stays untouched and is resampled
 * into a working image; a pool thread then processes that under a profile read from the controls,
 * and the result goes to the host through a callback. A generation counter ties results to
 * settings: a change raises it, so a render begun earlier is dropped when it ends. Control keys
 * double as the profile's JSON keys, so the controls must be built before a profile is loaded.
 */
#include "engrave/photo/PrepWindow.h"

#include "app/DialogTheme.h"
#include "app/MessageBoxes.h"
#include "engrave/PreviewPane.h"
#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoProcessResult.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

PrepWindow::DialogRunner &prepDialogRunner()
{
    static PrepWindow::DialogRunner runner;
    return runner;
}

// While this is empty, the Browse buttons fall back to QFileDialog. The replacement gets the same
// parent, title, current path and filter, and an empty string from either means cancelled.
PrepWindow::FileChooser &prepFileChooser()
{
    static PrepWindow::FileChooser chooser;
    return chooser;
}

// While this is empty, the colour buttons open QColorDialog. An invalid colour from either source
// means cancelled, and the button keeps its old value.
PrepWindow::ColourChooser &prepColourChooser()
{
    static PrepWindow::ColourChooser chooser;
    return chooser;
}

// Called at the start of a task, with 0 for a resample and 1 for a render. Tasks may run on pool
// threads and read this without a lock, so set it while no task is running. A std::bad_alloc
// thrown by the probe takes the same path as a real allocation failure.
PrepWindow::TaskProbe &prepTaskProbe()
{
    static PrepWindow::TaskProbe probe;
    return probe;
}

// Largest pixel count, of source or target, that applySize still resamples on the calling thread.
// 4000 x 2000 makes 8000000, one more than this, and goes to the thread pool; 3999 x 2000 makes
// 7998000 and is done at once.
constexpr qint64 prepPoolPixels = 7999999;

// The constructor fills %1 to %6 with colours: %1 is the page background, %3 the borders and %6
// the accent. The names after # must match the object names given to the widgets, and primary is
// the dynamic property that setPrimary switches. Renaming either one silently drops its style.
const char *const prepStyleTemplate =
    "QMainWindow#photoStudio,QWidget#studioContent,QStatusBar{background:%1;}QFrame#workflow,QFrame#studioProgress{"
    "background:%2;border:1px solid %3;border-radius:10px;}QLabel#stepHeading,QLabel#paneLabel,QLabel#"
    "studioProgressText{font-weight:600;}QProgressBar#studioProgressBar{background:%3;border:0;border-radius:3px;}"
    "QProgressBar#studioProgressBar::chunk{background:%6;border-radius:3px;}QLabel#workflowDetail,QLabel#imageInfo,"
    "QLabel#studioCaption,QStatusBar{color:%4;}QComboBox:disabled{background:%2;color:%5;}QPushButton[primary=\"true\"]{background:%6;"
    "border:1px solid %6;color:%1;font-weight:600;}QPushButton[primary=\"true\"]:hover{background:#1667D2;border-"
    "color:#1667D2;}QTabWidget::pane{border:1px solid %3;background:%1;}QTabBar::tab{background:%2;color:%4;font-"
    "size:13px;padding:8px 16px;}QTabBar::tab:selected{background:%1;color:%6;border-bottom:2px solid %6;}QFrame#"
    "studioProcessAdjustments,QFrame#studioProcessingDetails{background:%2;border:1px solid %3;border-radius:8px;}"
    "QToolButton#processingDetailsButton{background:%1;color:%4;border:1px solid %3;border-radius:8px;text-align:"
    "left;padding:8px 10px;font-size:13px;font-weight:600;}QToolButton#processingDetailsButton:hover,QToolButton#"
    "processingDetailsButton:focus{border-color:%6;color:%6;}QScrollArea#studioSettingsScroll,QWidget#"
    "studioSettingsPage{background:%1;}";

// Halves go away from zero: 590.5 and 590.55 both give 591. Pixel counts and the midtones slider
// position are rounded here alike, so a size worked out in the constructor agrees with the same
// size worked out in the resize dialog.
int prepRound(double value)
{
    return int(std::lround(value));
}

// Pixels outside the rotated photo (alpha 0 in the working image) become
// white in the 1-bit raster, mirrored as the processing mirrored it.
void markTransparentPixels(QImage &raster, const QImage &working, bool mirrorHorizontal, bool mirrorVertical)
{
    // The size check also protects the writes below, which index the raster with positions taken
    // from the working image. A raster that is not 1 bit deep, or a working image without alpha,
    // is left as it is.
    if (raster.depth() != 1 || raster.size() != working.size() || !working.hasAlphaChannel())
        return;
    const QImage argb = working.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width();
    const int height = argb.height();
    // Which bit value means white depends on the colour table: it is the entry with the larger
    // grey. With fewer than two entries a set bit is taken as white.
    const bool whiteIsOne = raster.colorCount() < 2 || qGray(raster.color(1)) > qGray(raster.color(0));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        // The raster is already mirrored while the working image is not, so row 0 of a 100-row
        // photo lands in raster row 99 when mirrored vertically. The non-const scanLine also
        // detaches the raster from any copy that shares its pixels.
        uchar *target = raster.scanLine(mirrorVertical ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            // Full transparency alone counts as outside. A pixel on the rotated edge with partial
            // alpha keeps the dot that the processing gave it.
            if (qAlpha(line[x]) != 0)
                continue;
            // Within a byte the leftmost pixel is the highest bit. In a row of 100 pixels mirrored
            // horizontally, x = 0 becomes column 99: byte 99 >> 3 = 12, and with 99 & 7 = 3 the
            // bit 0x80 >> 3 = 0x10.
            const int column = mirrorHorizontal ? width - 1 - x : x;
            const uchar bit = uchar(0x80 >> (column & 7));
            if (whiteIsOne)
                target[column >> 3] |= bit;
            else
                target[column >> 3] &= uchar(~bit);
        }
    }
}

// Runs on the calling thread for small images and on a pool thread for large ones, so it takes all
// it needs as arguments and touches no widget or window member. A null image in the result is the
// sign of failure that finishResize looks for.
PrepWindow::ResizeResult prepResize(const QImage &source, const QSize &pixels, const QTransform &placement,
                                    const QTransform &orientation, bool axisAligned, const QSizeF &sizeMm, int dpi)
{
    // Size and resolution travel with the image, so that finishResize can take over all three
    // together. Until then the window keeps its old size, which still belongs to the old working
    // image.
    PrepWindow::ResizeResult result;
    result.sizeMm = sizeMm;
    result.dpi = dpi;
    try {
        if (prepTaskProbe())
            prepTaskProbe()(0);
        result.image = PhotoEngine::resampleImage(source, pixels, placement, orientation.m11(), orientation.m12(),
                                                  orientation.m21(), orientation.m22(), axisAligned);
    } catch (const std::bad_alloc &) {
        // Counts as a resample that could not be allocated.
        result.image = QImage();
    }
    return result;
}

// The body of the render task. It runs on a pool thread, so it works on the image and profile
// passed in and reports through its return value alone; finishRender moves the result into the
// window.
PrepWindow::PreviewResult prepRender(const QImage &working, const PhotoProfile &profile, bool axisAligned)
{
    PrepWindow::PreviewResult result;
    try {
        if (prepTaskProbe())
            prepTaskProbe()(1);
        PhotoProcessResult processed = PhotoEngine::processImage(working, profile);
        result.grayscale = processed.grayscale;
        result.toneMap = processed.toneMapped;
        result.enhanced = processed.enhanced;
        result.output = processed.output;
        result.black = processed.blackLevel;
        result.white = processed.whiteLevel;
        result.error = processed.error;
        // Without an output there is nothing to export or preview. The prepared raster then stays
        // null, which keeps isResultCurrent false and the way to the canvas closed, while the
        // error text still reaches the user.
        if (!result.output.isNull()) {
            // The marking comes before the export and the material preview because both are made
            // from this raster. Done later, the corners outside a rotated photo would reach them
            // with whatever dots the processing put there.
            if (!axisAligned && result.output.depth() == 1)
                markTransparentPixels(result.output, working, profile.mirrorHorizontal, profile.mirrorVertical);
            result.prepared = PhotoEngine::exportImage(result.output, profile);
            // A horizontally mirrored PhotoGrav export is marked once more, on the export itself,
            // when the width fills whole bytes: 1600 pixels qualify, 1601 do not. If the export
            // shares its pixels with the output, the write detaches it and the output stays as it
            // is.
            if (!axisAligned && profile.photoGravExport && profile.mirrorHorizontal && working.width() % 8 == 0
                && result.prepared.depth() == 1)
                markTransparentPixels(result.prepared, working, profile.mirrorHorizontal, profile.mirrorVertical);
            // Drawn from the output, not from the export. Its error text is kept apart from the
            // processing error, since a result whose preview failed can still be added to the
            // canvas.
            result.materialPreview = PhotoEngine::renderMaterialPreview(result.output, profile, result.previewError);
        }
    } catch (const std::bad_alloc &) {
        // An empty result: reported as a render that produced nothing.
        result = PrepWindow::PreviewResult();
    }
    return result;
}

QFrame *prepFrame(const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    return frame;
}

// Gives the form the same margin on all sides and lets its fields take the full column width.
// Passing the owner to the constructor installs the form as that widget's layout.
QFormLayout *prepForm(QWidget *owner, int margin)
{
    auto *form = new QFormLayout(owner);
    form->setContentsMargins(margin, margin, margin, margin);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

QLabel *prepLabel(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

// Push buttons inside a QDialog are auto-default, so Return in a text or number field could press
// one of them. Turning that off keeps Return for committing the typed value.
QPushButton *prepButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// The quick profiles of the picker's last category, by their data.
PhotoProfile quickProfile(int choice)
{
    // Each case changes just the values in which it differs from a default profile, so choice 0
    // and unknown numbers give the plain default. The numbers are positions in the quick list of
    // showMaterialPicker; reordering that list means reordering these cases.
    PhotoProfile profile;
    switch (choice) {
    case 1:
        profile.density = 14;
        profile.gamma = 1.35;
        break;
    case 2:
        profile.substrate = QColor(QStringLiteral("#292d31"));
        profile.mark = QColor(QStringLiteral("#e1e5e4"));
        profile.reverse = true;
        profile.strength = 52;
        profile.power = 38;
        profile.density = -10;
        profile.markSensitivity = 0.86;
        profile.spotSpread = 0.72;
        break;
    case 3:
        profile.substrate = QColor(QStringLiteral("#34515a"));
        profile.mark = QColor(QStringLiteral("#e0eff0"));
        profile.previewFront = true;
        profile.reverse = true;
        profile.mirrorHorizontal = true;
        profile.strength = 50;
        profile.power = 20;
        break;
    case 4:
        profile.substrate = QColor(QStringLiteral("#905724"));
        profile.mark = QColor(QStringLiteral("#000000"));
        profile.density = 12;
        profile.gamma = 1.25;
        break;
    default:
        break;
    }
    return profile;
}

// The Return key commits a typed value but never closes the dialog.
class ResizeDialog : public QDialog
{
public:
    using QDialog::QDialog;
    ~ResizeDialog() override = default;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting the event ends it here, before QDialog can turn Return into a click on its
        // default button. Other keys go on to QDialog, so Escape still cancels.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

} // namespace

// The runner applies to all windows, not to one. An empty function brings back the ordinary modal
// loop.
void PrepWindow::setDialogRunner(DialogRunner runner)
{
    prepDialogRunner() = std::move(runner);
}

// Both modal dialogs of this window pass through here. Callers compare the return value with
// QDialog::Accepted, so a runner that operates the dialog itself has to return the dialog's result
// code.
int PrepWindow::runDialog(QDialog &dialog)
{
    if (prepDialogRunner())
        return prepDialogRunner()(dialog);
    return dialog.exec();
}

void PrepWindow::setFileChooser(FileChooser chooser)
{
    prepFileChooser() = std::move(chooser);
}

void PrepWindow::setColourChooser(ColourChooser chooser)
{
    prepColourChooser() = std::move(chooser);
}

void PrepWindow::setTaskProbe(TaskProbe probe)
{
    prepTaskProbe() = std::move(probe);
}

// Builds the widgets first and loads the starting state last. A large photo is resampled in the
// background, so the window may come up showing the progress page, with the working image still
// null until finishResize runs.
PrepWindow::PrepWindow(QDialog *host, const QImage &source, const QString &sourcePath, const QSizeF &sizeMm, int dpi,
                       const QTransform &placement, const QTransform &orientation, AddCallback add)
    : QMainWindow(host, Qt::Widget)
    , m_add(std::move(add))
    , m_sizeMm(sizeMm)
    , m_placement(placement)
    , m_orientation(orientation)
{
    // Covers turns by 0, 90, 180 and 270 degrees, with or without mirroring. A quarter turn worked
    // out with sines and cosines leaves about 6e-17 where zero is meant, which an exact comparison
    // would take for a slanted photo.
    constexpr double zero = 1e-12;
    m_axisAligned = (std::abs(orientation.m12()) <= zero && std::abs(orientation.m21()) <= zero)
        || (std::abs(orientation.m11()) <= zero && std::abs(orientation.m22()) <= zero);
    // Embedded in the host's layout, not a window of its own.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("photoStudio"));
    setMinimumSize(850, 600);
    statusBar()->setSizeGripEnabled(false);
    // Read once at construction and handed to applyPreviewTexture whenever a material is applied.
    // An unset value gives an empty string.
    m_textureFolder = QSettings(QStringLiteral("Vaduvev Avuz"), QStringLiteral("Vaduvev Avuz"))
                          .value(QStringLiteral("preview/textureFolder"))
                          .toString();

    // The watchers are members of this window, so their handlers run on its thread, where widgets
    // may be touched. The tasks themselves have no access to the window.
    connect(&m_resizeWatcher, &QFutureWatcherBase::finished, this,
            [this] { finishResize(m_resizeWatcher.result()); });
    connect(&m_renderWatcher, &QFutureWatcherBase::finished, this, &PrepWindow::finishRender);
    // The actions come first because the workflow panel connects its buttons to them.
    buildActions();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("studioContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->setSpacing(12);
    auto *main = new QHBoxLayout;
    main->setSpacing(12);
    main->addWidget(buildWorkflowPanel());
    main->addWidget(buildPanes(), 1);
    layout->addLayout(main, 1);

    // The status bar's message in a line of its own above the footer: at the
    // host's foot, under the buttons, the bar was squeezed out of sight. The
    // bar keeps the message and is not shown.
    auto *caption = prepLabel(QString(), QStringLiteral("studioCaption"));
    caption->setWordWrap(true);
    caption->setMinimumHeight(caption->fontMetrics().height());
    layout->addWidget(caption);
    statusBar()->hide();
    connect(statusBar(), &QStatusBar::messageChanged, caption, &QLabel::setText);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_hintLabel = prepLabel(QString(), QStringLiteral("dialogHint"));
    m_hintLabel->setWordWrap(true);
    bottom->addWidget(m_hintLabel, 1);
    QPushButton *cancel = prepButton(tr("Cancel"), QStringLiteral("cancelButton"));
    // The host may be null; Cancel is then left without a connection.
    if (host)
        connect(cancel, &QPushButton::clicked, host, &QDialog::reject);
    bottom->addWidget(cancel);
    m_addButton = prepButton(tr("Add to canvas"), QStringLiteral("addPreparedButton"));
    connect(m_addButton, &QPushButton::clicked, this, &PrepWindow::addToCanvas);
    bottom->addWidget(m_addButton);
    layout->addLayout(bottom);
    setCentralWidget(content);

    // Fills the maps of controls by key that setProfile and updateWorkflow look up without
    // checking for null. It therefore has to come before the starting profile is set below.
    buildAdvancedDialog();
    // arg applies to the template alone, so percent signs in the shared style sheets are not
    // touched. Passing all six colours in one call replaces the places in a single pass. The
    // template is added last, so its rules win over equally specific ones before it.
    setStyleSheet(DialogTheme::dialogStyleSheet() + DialogTheme::scrollBarStyleSheet()
                  + QString::fromLatin1(prepStyleTemplate)
                        .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#F7F8FA"), QStringLiteral("#E4E7EC"),
                             QStringLiteral("#3C4450"), QStringLiteral("#9AA3AF"), QStringLiteral("#1A73E8")));

    // Start: the given resolution, the size in pixels it makes, the profile.
    m_sourceImage = source;
    m_sourcePath = sourcePath;
    // The same limits as the resolution control, which would otherwise clamp on its own and
    // disagree with the pixel size worked out below.
    const int clamped = std::clamp(dpi, 50, 1200);
    PhotoProfile start;
    start.dpi = clamped;
    // Millimetres divided by 25.4 are inches, so 50 mm at 300 dpi is 590.55, rounded to 591
    // pixels. At least one pixel per side remains, however small the photo. The millimetre size is
    // passed on unrounded.
    const QSize pixels(std::max(1, prepRound(sizeMm.width() * clamped / 25.4)),
                       std::max(1, prepRound(sizeMm.height() * clamped / 25.4)));
    // The profile goes in first, while the working image is still null; applySize then supplies
    // the image. As the pixel size is at least 1 x 1, it cannot equal the empty size of a null
    // image, so this first call does resample.
    setProfile(start);
    applySize(pixels, sizeMm, clamped);
    m_materialButton->setFocus();
}

PrepWindow::~PrepWindow()
{
    // A running render completes; its result is dropped with the watcher.
    m_renderWatcher.disconnect(this);
    m_resizeWatcher.disconnect(this);
    m_renderWatcher.waitForFinished();
}

// The buttons of the workflow panel trigger these actions, which gives button and shortcut one
// path and one enabled state, kept by updateWorkflow.
void PrepWindow::buildActions()
{
    m_resizeAction = new QAction(tr("Resize image"), this);
    m_resizeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_processAction = new QAction(tr("Process image"), this);
    m_processAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_addAction = new QAction(tr("Add to canvas"), this);
    m_addAction->setShortcut(QKeySequence::Save);
    for (QAction *action : {m_resizeAction, m_processAction, m_addAction}) {
        // The window is embedded in the host, so its shortcuts are limited to focus within it and
        // its children; elsewhere in the host the same keys stay free. addAction is needed as
        // well, because an action that belongs to no widget has no live shortcut.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(m_resizeAction, &QAction::triggered, this, &PrepWindow::showResizeDialog);
    connect(m_processAction, &QAction::triggered, this, &PrepWindow::startRender);
    connect(m_addAction, &QAction::triggered, this, &PrepWindow::addToCanvas);
}

// Needs the actions from buildActions. The labels start out empty and are filled by
// updateWorkflow, except for the material label, which stays hidden until the picker has set a
// name.
QWidget *PrepWindow::buildWorkflowPanel()
{
    QFrame *panel = prepFrame(QStringLiteral("workflow"));
    panel->setFixedWidth(244);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    const auto detail = [] {
        QLabel *label = prepLabel(QString(), QStringLiteral("workflowDetail"));
        label->setWordWrap(true);
        return label;
    };
    layout->addWidget(prepLabel(tr("Photo"), QStringLiteral("stepHeading")));
    m_fileLabel = detail();
    layout->addWidget(m_fileLabel);
    layout->addSpacing(6);
    layout->addWidget(prepLabel(tr("1  Material"), QStringLiteral("stepHeading")));
    m_materialLabel = detail();
    m_materialLabel->hide();
    layout->addWidget(m_materialLabel);
    m_materialButton = prepButton(tr("Select material…"), QStringLiteral("selectMaterialButton"));
    connect(m_materialButton, &QPushButton::clicked, this, &PrepWindow::showMaterialPicker);
    layout->addWidget(m_materialButton);
    layout->addSpacing(9);
    layout->addWidget(prepLabel(tr("2  Size and resolution"), QStringLiteral("stepHeading")));
    m_sizeLabel = detail();
    layout->addWidget(m_sizeLabel);
    m_resizeButton = prepButton(tr("Resize…"), QStringLiteral("resizeButton"));
    // Connected to the action and not to showResizeDialog: triggering a disabled action does
    // nothing, so the enabled state is honoured here too.
    connect(m_resizeButton, &QPushButton::clicked, m_resizeAction, &QAction::trigger);
    layout->addWidget(m_resizeButton);
    layout->addSpacing(9);
    layout->addWidget(prepLabel(tr("3  Process"), QStringLiteral("stepHeading")));
    m_processButton = prepButton(tr("Process image"), QStringLiteral("processButton"));
    connect(m_processButton, &QPushButton::clicked, m_processAction, &QAction::trigger);
    layout->addWidget(m_processButton);
    layout->addStretch(1);
    QPushButton *advanced = prepButton(tr("Advanced settings…"), QStringLiteral("studioAdvancedButton"));
    // Shown without blocking the window, so settings can be changed while the photo stays in view.
    // It is the same dialog each time, hence raise and activateWindow for the case that it is
    // already open behind others.
    connect(advanced, &QPushButton::clicked, this, [this] {
        m_advanced->show();
        m_advanced->raise();
        m_advanced->activateWindow();
    });
    layout->addWidget(advanced);
    return panel;
}

QWidget *PrepWindow::buildPanes()
{
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(10);

    m_displayBox = new QComboBox;
    m_displayBox->setAccessibleName(tr("Image to display"));
    // showSelectedImage picks its image by position in this list, so a change of order here has to
    // be made there as well.
    m_displayBox->addItems({tr("Engraving output"), tr("Material preview"), tr("Grayscale"), tr("Tone map"),
                            tr("Enhanced")});
    // Set before the signal is connected further down; showSelectedImage would otherwise run while
    // the result pane does not exist yet.
    m_displayBox->setCurrentIndex(1);

    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(8);
    QLabel *paneLabel = prepLabel(tr("Source image"), QStringLiteral("paneLabel"));
    // Matching the height of the combo box on the right makes the two panes start at the same
    // level.
    paneLabel->setFixedHeight(m_displayBox->sizeHint().height());
    leftLayout->addWidget(paneLabel);
    m_sourcePane = new PreviewPane(tr("Open a photo or bitmap"));
    leftLayout->addWidget(m_sourcePane, 1);

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(8);
    rightLayout->addWidget(m_displayBox);
    m_resultStack = new QStackedWidget;
    m_resultPane = new PreviewPane(tr("Process the image to see the result"));
    m_resultStack->addWidget(m_resultPane);
    QFrame *progress = prepFrame(QStringLiteral("studioProgress"));
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(24, 16, 24, 16);
    progressLayout->setSpacing(12);
    progressLayout->addStretch(1);
    m_progressText = prepLabel(QString(), QStringLiteral("studioProgressText"));
    m_progressText->setAlignment(Qt::AlignCenter);
    m_progressText->setWordWrap(true);
    progressLayout->addWidget(m_progressText);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("studioProgressBar"));
    // An empty range makes Qt show a busy indicator instead of a percentage, as the tasks report
    // no progress of their own.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setAccessibleName(tr("Photo Studio progress"));
    bar->setFixedSize(144, 6);
    progressLayout->addWidget(bar, 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    m_progressPage = progress;
    m_resultStack->addWidget(progress);
    rightLayout->addWidget(m_resultStack, 1);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({440, 440});
    connect(m_displayBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &PrepWindow::showSelectedImage);
    return splitter;
}

// Creates a check box and registers it under its profile key. setProfile and profileFromControls
// walk the map, so a new setting needs no code there as long as the key matches the JSON name.
QCheckBox *PrepWindow::addCheck(QFormLayout *form, const QString &key, const QString &text)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(key);
    form->addRow(box);
    m_checks.insert(key, box);
    connect(box, &QCheckBox::toggled, this, &PrepWindow::invalidateResult);
    return box;
}

QSpinBox *PrepWindow::addInt(QFormLayout *form, const QString &key, const QString &label, int minimum, int maximum,
                             const QString &suffix)
{
    auto *box = new QSpinBox;
    box->setObjectName(key);
    box->setAccessibleName(label);
    // The range is set before the signal is connected. A minimum above zero moves the value, as
    // with 1 for the speed, and invalidateResult would then look up controls that are not built
    // yet.
    box->setRange(minimum, maximum);
    box->setSuffix(suffix);
    // Typing 150 reports the value once, when it is committed, instead of for 1, 15 and 150. Each
    // report discards the result.
    box->setKeyboardTracking(false);
    form->addRow(label, box);
    m_ints.insert(key, box);
    connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &PrepWindow::invalidateResult);
    return box;
}

QDoubleSpinBox *PrepWindow::addDecimal(QFormLayout *form, const QString &key, const QString &label, double minimum,
                                       double maximum, double step)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(key);
    box->setAccessibleName(label);
    // Three decimals are also the precision of the profile: profileFromControls reads the value
    // back from the box, so finer digits of a loaded setting are rounded away.
    box->setDecimals(3);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setKeyboardTracking(false);
    form->addRow(label, box);
    m_decimals.insert(key, box);
    connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PrepWindow::invalidateResult);
    return box;
}

// The button's text is the stored colour: setProfile writes it and profileFromControls reads it
// back. Changing the text to something more readable would break both.
QPushButton *PrepWindow::addColour(QFormLayout *form, const QString &key, const QString &label)
{
    QPushButton *button = prepButton(QString(), key);
    button->setAccessibleName(label);
    form->addRow(label, button);
    m_colours.insert(key, button);
    connect(button, &QPushButton::clicked, this, [this, button] {
        const QColor start(button->text());
        const QColor chosen = prepColourChooser() ? prepColourChooser()(start)
                                                  : QColorDialog::getColor(start, this, QString());
        if (!chosen.isValid())
            return;
        // setText on a button raises no signal that leads to invalidateResult, so the result is
        // discarded explicitly. The name has the form #rrggbb, without alpha.
        button->setText(chosen.name());
        invalidateResult();
    });
    return button;
}

// Path fields are not kept in the maps. The caller stores the returned edit, and setProfile and
// profileFromControls handle it by name.
QLineEdit *PrepWindow::addPathRow(QFormLayout *form, const QString &key, const QString &label,
                                  const QString &placeholder, const QString &accessible, const QString &title,
                                  const QString &filter)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(key);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(accessible);
    edit->setClearButtonEnabled(true);
    QPushButton *browse = prepButton(tr("Browse…"), key + QStringLiteral("Browse"));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    form->addRow(label, row);
    connect(edit, &QLineEdit::textChanged, this, &PrepWindow::invalidateResult);
    connect(browse, &QPushButton::clicked, this, [this, edit, title, filter] {
        const QString chosen = prepFileChooser() ? prepFileChooser()(this, title, edit->text(), filter)
                                                 : QFileDialog::getOpenFileName(this, title, edit->text(), filter);
        // A cancelled dialog leaves the old path in place. A new path goes through the edit, whose
        // textChanged signal discards the result.
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    // updateWorkflow disables this button together with its edit when no noise is used. The
    // texture field's button is always usable and needs no pointer.
    if (key == QLatin1String("noiseBitmap"))
        m_noiseBrowse = browse;
    return edit;
}

QWidget *PrepWindow::buildProcessTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("studioSettingsPage"));
    QFormLayout *form = prepForm(page, 12);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);

    QFrame *adjustments = prepFrame(QStringLiteral("studioProcessAdjustments"));
    QFormLayout *sliders = prepForm(adjustments, 12);
    sliders->setHorizontalSpacing(12);
    sliders->setVerticalSpacing(10);
    // Puts a slider and a spin box on one row but leaves linking them to the code below, because
    // one pair is logarithmic and the other linear.
    const auto sliderRow = [sliders](const QString &label, const QString &name, const QString &tip,
                                     QAbstractSpinBox *box) {
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(name);
        slider->setRange(-100, 100);
        slider->setPageStep(10);
        // Without tracking the slider reports its value on release, so a drag discards the result
        // once and not at every step.
        slider->setTracking(false);
        slider->setToolTip(tip);
        slider->setAccessibleName(label);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedWidth(76);
        box->setAccessibleName(label);
        box->setToolTip(tip);
        box->setKeyboardTracking(false);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(slider, 1);
        row->addWidget(box, 0);
        auto *text = new QLabel(label);
        text->setBuddy(slider);
        sliders->addRow(text, row);
        return slider;
    };
    auto *gamma = new QDoubleSpinBox;
    gamma->setObjectName(QStringLiteral("midtonesValue"));
    gamma->setRange(0.1, 10.0);
    gamma->setSingleStep(0.05);
    gamma->setDecimals(3);
    m_midtonesSlider = sliderRow(tr("Midtones"), QStringLiteral("midtonesSlider"), tr("Move right to lighten midtones"),
                                 gamma);
    auto *strength = new QSpinBox;
    strength->setObjectName(QStringLiteral("sharpnessValue"));
    strength->setRange(-100, 100);
    strength->setSuffix(QStringLiteral("%"));
    m_sharpnessSlider = sliderRow(tr("Sharpness"), QStringLiteral("sharpnessSlider"),
                                  tr("Move right to bring out edges"), strength);
    // Registered by hand under the profile keys, since these boxes sit in a slider row and carry
    // object names of their own. Without the entries, setProfile and profileFromControls would
    // pass them by.
    m_decimals.insert(QStringLiteral("gamma"), gamma);
    m_ints.insert(QStringLiteral("strength"), strength);
    connect(gamma, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PrepWindow::invalidateResult);
    connect(strength, qOverload<int>(&QSpinBox::valueChanged), this, &PrepWindow::invalidateResult);
    // The slider works on a logarithmic scale: -100, 0 and 100 stand for gamma 0.1, 1 and 10,
    // which are the limits and the middle of the box, and 50 gives 10^0.5 = 3.162.
    connect(m_midtonesSlider, &QSlider::valueChanged, gamma,
            [gamma](int v) { gamma->setValue(std::pow(10.0, v / 100.0)); });
    connect(gamma, qOverload<double>(&QDoubleSpinBox::valueChanged), m_midtonesSlider, [this](double g) {
        // The slider has whole steps, so its signal must not travel back. Gamma 1.25 gives
        // log10(1.25) x 100 = 9.69 and moves the slider to 10, which would otherwise rewrite the
        // box to 10^0.1 = 1.259.
        const QSignalBlocker blocker(m_midtonesSlider);
        m_midtonesSlider->setValue(prepRound(std::log10(g) * 100.0));
    });
    connect(m_sharpnessSlider, &QSlider::valueChanged, strength, &QSpinBox::setValue);
    connect(strength, qOverload<int>(&QSpinBox::valueChanged), m_sharpnessSlider, [this](int v) {
        const QSignalBlocker blocker(m_sharpnessSlider);
        m_sharpnessSlider->setValue(v);
    });
    form->addRow(adjustments);

    auto *detailsButton = new QToolButton;
    detailsButton->setObjectName(QStringLiteral("processingDetailsButton"));
    detailsButton->setText(tr("Processing details"));
    detailsButton->setCheckable(true);
    detailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    detailsButton->setArrowType(Qt::RightArrow);
    detailsButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addRow(detailsButton);
    QFrame *details = prepFrame(QStringLiteral("studioProcessingDetails"));
    details->hide();
    QFormLayout *rows = prepForm(details, 12);
    // Folding hides the rows but leaves them registered, so their values still go into the profile
    // while out of sight.
    connect(detailsButton, &QToolButton::toggled, details, [detailsButton, details](bool on) {
        detailsButton->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        details->setVisible(on);
    });
    addCheck(rows, QStringLiteral("tone"), tr("Tone adjustment"));
    addCheck(rows, QStringLiteral("autoClip"), tr("Automatic 1% clipping"));
    addInt(rows, QStringLiteral("black"), tr("Black point"), 0, 255, QString());
    addInt(rows, QStringLiteral("white"), tr("White point"), 0, 255, QString());
    m_imageInfo = prepLabel(QString(), QStringLiteral("imageInfo"));
    rows->addRow(m_imageInfo);
    addCheck(rows, QStringLiteral("edges"), tr("Edge enhancement"));
    addInt(rows, QStringLiteral("extent"), tr("Edge extent"), 0, 100, QStringLiteral("%"));
    addCheck(rows, QStringLiteral("screen"), tr("Error diffusion"));
    addInt(rows, QStringLiteral("density"), tr("Dot density"), -100, 100, QString());
    addInt(rows, QStringLiteral("noise"), tr("Noise gain"), 0, 100, QStringLiteral("%"));
    m_noiseBitmapEdit = addPathRow(rows, QStringLiteral("noiseBitmap"), tr("Noise bitmap"), tr("Generated noise"),
                                   tr("Optional 256 pixel noise bitmap"), tr("Select a 256 × 256 noise bitmap"),
                                   tr("8-bit images (*.bmp *.png *.tif *.tiff)"));
    addInt(rows, QStringLiteral("blend"), tr("Screen mix"), 0, 100, QStringLiteral("%"));
    form->addRow(details);
    return page;
}

QWidget *PrepWindow::buildOutputTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("studioSettingsPage"));
    QFormLayout *form = prepForm(page, 12);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    // Shown for reading only: the resolution belongs to the pixel size of the working image, so it
    // changes through finishResize together with that image. The box is also where the rest of the
    // window reads the current resolution.
    QSpinBox *dpi = addInt(form, QStringLiteral("dpi"), tr("Output resolution"), 50, 1200, tr(" dpi"));
    dpi->setReadOnly(true);
    dpi->setButtonSymbols(QAbstractSpinBox::NoButtons);
    addCheck(form, QStringLiteral("reverse"), tr("Reverse polarity"));
    addCheck(form, QStringLiteral("mirrorHorizontal"), tr("Mirror horizontally"));
    addCheck(form, QStringLiteral("mirrorVertical"), tr("Mirror vertically"));
    addCheck(form, QStringLiteral("photoGravExport"), tr("PhotoGrav-compatible export"));
    return page;
}

QWidget *PrepWindow::buildPreviewTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("studioSettingsPage"));
    QFormLayout *form = prepForm(page, 12);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    auto *note = new QLabel(tr("Approximate preview of mark coverage on the selected material."));
    note->setWordWrap(true);
    form->addRow(note);
    addColour(form, QStringLiteral("substrate"), tr("Material color"));
    addColour(form, QStringLiteral("mark"), tr("Mark color"));
    m_textureEdit = addPathRow(form, QStringLiteral("materialTexture"), tr("Material texture"),
                               tr("Solid material color"), tr("Optional material texture"),
                               tr("Select a material texture"), tr("Images (*.bmp *.png *.jpg *.jpeg *.tif *.tiff)"));
    addCheck(form, QStringLiteral("birchGrain"), tr("Use built-in birch grain"));
    addInt(form, QStringLiteral("power"), tr("Modeled power"), 0, 100, QStringLiteral("%"));
    // Speed and the values below have minimums above zero, so a missing JSON key, which setProfile
    // reads as 0, ends up at the minimum.
    addInt(form, QStringLiteral("speed"), tr("Modeled speed"), 1, 100, QStringLiteral("%"));
    addInt(form, QStringLiteral("machineDpi"), tr("Machine resolution"), 1, 9600, tr(" dpi"));
    addDecimal(form, QStringLiteral("spotMm"), tr("Spot diameter (mm)"), 0.001, 5.0, 0.005);
    addDecimal(form, QStringLiteral("markSensitivity"), tr("Material response"), 0.001, 5.0, 0.05);
    addDecimal(form, QStringLiteral("spotSpread"), tr("Spot spread"), 0.05, 5.0, 0.05);
    addCheck(form, QStringLiteral("previewFront"), tr("Show front of back-engraved material"));
    return page;
}

void PrepWindow::buildAdvancedDialog()
{
    m_advanced = new QDialog(this);
    m_advanced->setWindowTitle(tr("Advanced settings"));
    m_advanced->resize(500, 380);
    auto *layout = new QVBoxLayout(m_advanced);
    auto *tabs = new QTabWidget;
    // The scroll area takes ownership of the page and stretches it to its width, so long forms
    // scroll inside a small dialog.
    const auto scrolled = [](QWidget *page) {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("studioSettingsScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        return scroll;
    };
    tabs->addTab(scrolled(buildProcessTab()), tr("Process"));
    tabs->addTab(scrolled(buildOutputTab()), tr("Output"));
    tabs->addTab(scrolled(buildPreviewTab()), tr("Preview"));
    layout->addWidget(tabs, 1);
    auto *row = new QHBoxLayout;
    QPushButton *reset = prepButton(tr("Reset adjustments"), QStringLiteral("resetProcessAdjustments"));
    reset->setToolTip(tr("Restore the processing settings you started with"));
    QPushButton *done = prepButton(tr("Done"), QStringLiteral("advancedDone"));
    row->addWidget(reset);
    row->addStretch(1);
    row->addWidget(done);
    layout->addLayout(row);
    DialogTheme::styleDialogButton(done, true);
    connect(done, &QPushButton::clicked, m_advanced, &QDialog::hide);
    connect(reset, &QPushButton::clicked, this, &PrepWindow::resetAdjustments);
    // resetAdjustments restores the controls of the first tab and no others, so the button is
    // hidden on the other tabs.
    connect(tabs, &QTabWidget::currentChanged, reset, [reset](int index) { reset->setVisible(index == 0); });
}

// Loads a profile into the controls and makes it the state that resetAdjustments returns to.
// Values pass through the JSON form, so the keys of the maps decide which setting lands in which
// control.
void PrepWindow::setProfile(const PhotoProfile &profile)
{
    m_profile = profile;
    // Set before the JSON is written, so the starting state is binary as well. No control exists
    // for it, and profileFromControls writes true again.
    m_profile.binary = true;
    m_startingJson = PhotoEngine::writeProfile(m_profile);
    // Each control reports its change, which would discard the result and refresh the window
    // dozens of times. With the flag set, invalidateResult returns at once, and the single call at
    // the end does the work. The links between sliders and boxes ignore the flag, so the sliders
    // still follow.
    m_suppress = true;
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it)
        it.value()->setChecked(m_startingJson.value(it.key()).toBool(false));
    for (auto it = m_ints.cbegin(); it != m_ints.cend(); ++it)
        it.value()->setValue(m_startingJson.value(it.key()).toInt(0));
    for (auto it = m_decimals.cbegin(); it != m_decimals.cend(); ++it)
        it.value()->setValue(m_startingJson.value(it.key()).toDouble(0.0));
    for (auto it = m_colours.cbegin(); it != m_colours.cend(); ++it)
        it.value()->setText(m_startingJson.value(it.key()).toString());
    m_noiseBitmapEdit->setText(m_startingJson.value(QStringLiteral("noiseBitmap")).toString());
    m_textureEdit->setText(m_startingJson.value(QStringLiteral("materialTexture")).toString());
    m_suppress = false;
    invalidateResult();
}

// Returns false, with the controls and the stored material untouched, when there is no choice or
// its settings cannot be read. The caller then keeps the old material name.
bool PrepWindow::applyMaterial(const QVariant &choice)
{
    if (!choice.isValid())
        return false;
    PhotoProfile profile;
    const QJsonObject entry = choice.toJsonObject();
    // Presets carry a JSON object and quick profiles a plain number. A number converts to an empty
    // object, which tells the two apart. A preset without settings is not an error and gives a
    // default profile.
    if (entry.isEmpty()) {
        profile = quickProfile(choice.toInt());
    } else {
        const QJsonObject settings = entry.value(QStringLiteral("settings")).toObject();
        if (!settings.isEmpty()) {
            QString error;
            if (!PhotoEngine::readProfile(settings, profile, error)) {
                MessageBoxes::warning(this, tr("Cannot apply material settings"), error, QMessageBox::Ok);
                return false;
            }
        }
    }
    // A material does not change the size of the photo, so the resolution on display overrides the
    // one in the preset. Otherwise it would no longer fit the pixels of the working image.
    profile.dpi = m_ints.value(QStringLiteral("dpi"))->value();
    m_materialJson = entry;
    // Has to come before setProfile, which copies the texture path into its field; the render
    // reads that field and not this profile.
    PhotoEngine::applyPreviewTexture(m_materialJson, m_textureFolder, profile);
    setProfile(profile);
    return true;
}

// The reverse of setProfile: collects the controls into JSON and lets readProfile check them. On
// failure it returns false with the reason in error, and startRender shows that without changing
// the window's own profile.
bool PrepWindow::profileFromControls(PhotoProfile &out, QString &error) const
{
    QJsonObject object;
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it)
        object.insert(it.key(), it.value()->isChecked());
    for (auto it = m_ints.cbegin(); it != m_ints.cend(); ++it)
        object.insert(it.key(), it.value()->value());
    for (auto it = m_decimals.cbegin(); it != m_decimals.cend(); ++it)
        object.insert(it.key(), it.value()->value());
    for (auto it = m_colours.cbegin(); it != m_colours.cend(); ++it)
        object.insert(it.key(), it.value()->text());
    object.insert(QStringLiteral("binary"), true);
    // No control shows the threshold, so it is carried over from the last profile; left out, it
    // would be lost here.
    object.insert(QStringLiteral("threshold"), m_profile.threshold);
    object.insert(QStringLiteral("noiseBitmap"), m_noiseBitmapEdit->text().trimmed());
    const QString texture = m_textureEdit->text().trimmed();
    object.insert(QStringLiteral("materialTexture"), texture);
    // These two values are carried over as long as the texture is the one they came with. A
    // texture path edited by hand leaves them out.
    if (texture == m_profile.materialTexture) {
        const QJsonObject current = PhotoEngine::writeProfile(m_profile);
        for (const char *key : {"previewCorrection", "previewFixedPoint"}) {
            const QString name = QString::fromLatin1(key);
            if (current.contains(name))
                object.insert(name, current.value(name));
        }
    }
    // Reset so that a key missing from the object falls back to its default and not to whatever
    // the caller had in the profile.
    out = PhotoProfile();
    return PhotoEngine::readProfile(object, out, error);
}

// A result counts when it was rendered from the present settings and has an export. After a failed
// render the generations match but the export is null, so the same settings can be processed
// again.
bool PrepWindow::isResultCurrent() const
{
    return !m_resizing && m_shownGeneration == m_generation && !m_result.prepared.isNull();
}

void PrepWindow::invalidateResult()
{
    if (m_suppress)
        return;
    // A render still running keeps the number it was started with. If it began at 7 and a control
    // now makes this 8, finishRender sees the difference and drops its result.
    ++m_generation;
    m_result = PreviewResult();
    m_resultPane->setImage(QImage());
    // Runs after the result is cleared, because the buttons and the hint are derived from it.
    updateWorkflow();
    statusBar()->clearMessage();
}

void PrepWindow::setPrimary(QPushButton *button, bool primary)
{
    // An unset property reads as false, so without the isValid test the first call with false
    // would return early and leave the property unset.
    if (button->property("primary").toBool() == primary && button->property("primary").isValid())
        return;
    button->setProperty("primary", primary);
    // Style sheets do not follow a changed dynamic property by themselves. Unpolishing and
    // polishing makes the style match its selectors again; without it the button would keep its
    // old look.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

// Derives the whole state of the window from the image, the material, the running tasks and the
// generations. Call it after changing any of these; it sets every state anew, so calling it too
// often does no harm.
void PrepWindow::updateWorkflow()
{
    const bool hasImage = !m_workingImage.isNull();
    const bool hasMaterial = !m_materialName.isEmpty();
    const bool busy = m_resizing || m_rendering;
    const bool current = isResultCurrent();
    const auto checked = [this](const char *key) { return m_checks.value(QString::fromLatin1(key))->isChecked(); };
    const bool tone = checked("tone");
    const bool edges = checked("edges");
    const bool screen = checked("screen");
    m_checks.value(QStringLiteral("autoClip"))->setEnabled(tone);
    // Black and white point can be typed when the tone step is on and automatic clipping is off,
    // since clipping sets them itself.
    const bool points = tone && !checked("autoClip");
    m_ints.value(QStringLiteral("black"))->setEnabled(points);
    m_ints.value(QStringLiteral("white"))->setEnabled(points);
    m_decimals.value(QStringLiteral("gamma"))->setEnabled(tone);
    m_midtonesSlider->setEnabled(tone);
    m_ints.value(QStringLiteral("extent"))->setEnabled(edges);
    m_ints.value(QStringLiteral("strength"))->setEnabled(edges);
    m_sharpnessSlider->setEnabled(edges);
    for (const char *key : {"density", "noise", "blend"})
        m_ints.value(QString::fromLatin1(key))->setEnabled(screen);
    // A noise bitmap has no effect at a noise gain of 0, so its field follows the gain as well as
    // the error diffusion.
    const bool noiseFile = screen && m_ints.value(QStringLiteral("noise"))->value() > 0;
    m_noiseBitmapEdit->setEnabled(noiseFile);
    m_noiseBrowse->setEnabled(noiseFile);

    m_materialButton->setEnabled(hasImage && !busy);
    m_resizeAction->setEnabled(hasImage && !busy);
    m_resizeButton->setEnabled(hasImage && !busy);
    // Processing again without a change is ruled out by the test for a current result. It also
    // means that Process and Add are not both highlighted: one needs a current result, the other
    // its absence.
    const bool canProcess = hasImage && hasMaterial && !busy && !current;
    m_processAction->setEnabled(canProcess);
    m_processButton->setEnabled(canProcess);
    m_displayBox->setEnabled(current);
    m_addButton->setEnabled(current);
    m_addAction->setEnabled(current);
    m_processButton->setText(m_rendering ? tr("Processing…") : tr("Process image"));

    m_fileLabel->setVisible(hasImage);
    m_sizeLabel->setVisible(hasImage);
    const QString fileName = QFileInfo(m_sourcePath).fileName();
    m_fileLabel->setText(m_fileLabel->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 193));
    m_fileLabel->setToolTip(fileName);
    // The first arg call fills %1 and %2 together, and the chained calls then take the lowest
    // places left, so their order has to stay that of %3 to %5.
    m_sizeLabel->setText(tr("%1 × %2 mm\n%3 × %4 px · %5 DPI")
                             .arg(QString::number(m_sizeMm.width(), 'f', 3), QString::number(m_sizeMm.height(), 'f', 3))
                             .arg(m_workingImage.width())
                             .arg(m_workingImage.height())
                             .arg(m_ints.value(QStringLiteral("dpi"))->value()));

    // Resizing is tested first, so its text wins. The hints below go by the first thing that is
    // lacking: image, then material, then a current result.
    if (m_resizing || m_rendering) {
        m_progressText->setText(m_resizing ? tr("Resizing photo…") : tr("Preparing the engraving and preview…"));
        m_resultStack->setCurrentWidget(m_progressPage);
        m_hintLabel->clear();
    } else {
        m_resultStack->setCurrentWidget(m_resultPane);
        if (!hasImage)
            m_hintLabel->setText(tr("The image is too large to prepare at this resolution."));
        else if (!hasMaterial)
            m_hintLabel->setText(tr("Select a material to continue."));
        else if (current)
            m_hintLabel->setText(tr("Review the result and add it to the canvas."));
        else
            m_hintLabel->setText(tr("Confirm the size, then process the image."));
    }
    setPrimary(m_processButton, canProcess);
    setPrimary(m_addButton, current);
}

// Restores the controls of the Process tab to the profile last loaded, which is the chosen
// material's or the one the window opened with. The other tabs keep their values.
void PrepWindow::resetAdjustments()
{
    m_suppress = true;
    // Tracks whether anything really differs, so that a reset with no effect keeps a finished
    // result.
    bool changed = false;
    for (const char *key : {"tone", "autoClip", "edges", "screen"}) {
        QCheckBox *box = m_checks.value(QString::fromLatin1(key));
        const bool value = m_startingJson.value(QString::fromLatin1(key)).toBool(false);
        changed |= box->isChecked() != value;
        box->setChecked(value);
    }
    for (const char *key : {"black", "white", "extent", "strength", "density", "noise", "blend"}) {
        QSpinBox *box = m_ints.value(QString::fromLatin1(key));
        const int before = box->value();
        box->setValue(m_startingJson.value(QString::fromLatin1(key)).toInt(0));
        // Compares what the box holds after the write and not the JSON value, because the box may
        // clamp it. A starting value outside the range would otherwise count as a change every
        // time.
        changed |= box->value() != before;
    }
    QDoubleSpinBox *gamma = m_decimals.value(QStringLiteral("gamma"));
    const double before = gamma->value();
    gamma->setValue(m_startingJson.value(QStringLiteral("gamma")).toDouble(0.0));
    const double after = gamma->value();
    // A relative comparison with a tolerance of one part in 10^12. At gamma 1, a change to 1.001
    // gives 0.001 x 10^12 = 10^9, far above 1, and counts; a rounding difference near 1e-16 does
    // not.
    changed |= std::abs(after - before) * 1e12 > std::min(std::abs(after), std::abs(before));
    const QString noise = m_startingJson.value(QStringLiteral("noiseBitmap")).toString();
    changed |= m_noiseBitmapEdit->text() != noise;
    m_noiseBitmapEdit->setText(noise);
    m_suppress = false;
    if (changed)
        invalidateResult();
}

void PrepWindow::showSelectedImage()
{
    const int index = m_displayBox->currentIndex();
    // The order is that of the entries added to the display box in buildPanes. Images that were
    // not produced are null and clear the pane.
    const QImage *images[5] = {&m_result.output, &m_result.materialPreview, &m_result.grayscale, &m_result.toneMap,
                               &m_result.enhanced};
    if (index < 0 || index > 4)
        return;
    m_resultPane->setImage(*images[index]);
    if (index == 1 && !m_result.previewError.isEmpty())
        statusBar()->showMessage(m_result.previewError);
}

void PrepWindow::addToCanvas()
{
    // The same conditions as isResultCurrent, so that a result made from older settings does not
    // reach the host.
    if (m_resizing || m_shownGeneration != m_generation || m_result.prepared.isNull())
        return;
    // The profile's resolution is the one the result was rendered with, because startRender stored
    // that profile and a later resize discards the result.
    if (m_add)
        m_add(m_result.prepared, m_sizeMm, m_profile.dpi);
}

// Starts from the source image each time, not from the working image, so shrinking and enlarging
// again does not add up losses. Small jobs finish before this returns; large ones end later in
// finishResize.
void PrepWindow::applySize(const QSize &pixels, const QSizeF &sizeMm, int dpi)
{
    // With an unchanged pixel size just the millimetres or the resolution differ, so the working
    // image is reused. 1000 pixels going from 254 to 508 dpi stay the same pixels and shrink from
    // 100 mm to 50 mm.
    if (pixels == m_workingImage.size()) {
        finishResize({m_workingImage, sizeMm, dpi});
        return;
    }
    // Widened before multiplying: 50000 x 50000 is 2500000000, beyond the range of a 32-bit int.
    const qint64 sourcePixels = qint64(m_sourceImage.width()) * m_sourceImage.height();
    const qint64 targetPixels = qint64(pixels.width()) * pixels.height();
    if (sourcePixels > prepPoolPixels || targetPixels > prepPoolPixels) {
        // Set before updateWorkflow, which then shows the progress page and disables resizing,
        // processing and adding until finishResize clears it.
        m_resizing = true;
        updateWorkflow();
        m_resizeWatcher.setFuture(QtConcurrent::run(
            QThreadPool::globalInstance(),
            [source = m_sourceImage, pixels, placement = m_placement, orientation = m_orientation,
             axisAligned = m_axisAligned, sizeMm, dpi] {
                return prepResize(source, pixels, placement, orientation, axisAligned, sizeMm, dpi);
            }));
        return;
    }
    finishResize(prepResize(m_sourceImage, pixels, m_placement, m_orientation, m_axisAligned, sizeMm, dpi));
}

void PrepWindow::finishResize(const ResizeResult &result)
{
    m_resizing = false;
    // On failure the old image, size and resolution stay together, and so does a result made from
    // them, since the generation is not raised. If this was the first resample there is no image
    // yet, and the hint says it was too large.
    if (result.image.isNull()) {
        updateWorkflow();
        MessageBoxes::warning(this, tr("Cannot resize image"), tr("The resized image could not be allocated."),
                              QMessageBox::Ok);
        return;
    }
    m_workingImage = result.image;
    m_sizeMm = result.sizeMm;
    m_sourcePane->setImage(m_workingImage);
    {
        QSpinBox *dpi = m_ints.value(QStringLiteral("dpi"));
        // Image, size and resolution change as one step. The blocker keeps the box from discarding
        // the result here, as the call at the end does that once for all of them.
        const QSignalBlocker blocker(dpi);
        dpi->setValue(result.dpi);
    }
    invalidateResult();
}

void PrepWindow::startRender()
{
    // Repeats the conditions behind the enabled state of the action, so that a direct call cannot
    // start a second render or one without an image or material.
    if (m_resizing || m_rendering || m_workingImage.isNull() || m_materialName.isEmpty())
        return;
    PhotoProfile profile;
    QString error;
    if (!profileFromControls(profile, error)) {
        statusBar()->showMessage(error);
        return;
    }
    // Kept as the profile of this render: addToCanvas and the status message take the resolution
    // from it, and profileFromControls takes the threshold.
    m_profile = profile;
    // Recorded before the task starts. Controls stay usable during the render, and finishRender
    // compares this number to see whether any were changed meanwhile.
    m_renderGeneration = m_generation;
    m_rendering = true;
    statusBar()->clearMessage();
    updateWorkflow();
    m_renderWatcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), prepRender, m_workingImage, profile, m_axisAligned));
}

// Runs when the task ends, whether or not its result is still wanted. In the outdated case nothing
// is taken over, and updateWorkflow makes processing available again.
void PrepWindow::finishRender()
{
    m_rendering = false;
    if (m_generation == m_renderGeneration) {
        m_result = m_renderWatcher.result();
        // Set even when the render failed. isResultCurrent also asks for an export, so a failure
        // does not pass for a finished result.
        m_shownGeneration = m_renderGeneration;
        if (m_result.output.isNull()) {
            m_resultPane->setImage(QImage());
            statusBar()->showMessage(m_result.error.isEmpty()
                                         ? tr("Could not process the image. Try a smaller source.")
                                         : m_result.error);
        } else {
            m_imageInfo->setText(tr("Black %1   ·   White %2").arg(m_result.black).arg(m_result.white));
            statusBar()->showMessage(
                tr("%1-bit output at %2 dpi").arg(m_result.output.depth()).arg(m_profile.dpi));
            // Comes after the message with depth and resolution, because it may replace it with
            // the reason why the material preview failed.
            showSelectedImage();
        }
    }
    updateWorkflow();
}

// Edits width, height and resolution with the aspect ratio held. The state lives in fractional
// pixel sizes and the fields are a view of it, so changing units back and forth adds no rounding.
void PrepWindow::showResizeDialog()
{
    if (m_workingImage.isNull() || m_resizing)
        return;
    QSpinBox *outputDpi = m_ints.value(QStringLiteral("dpi"));
    const double aspect = m_sizeMm.width() / m_sizeMm.height();
    // A working image already larger than the usual limit raises it, so opening the dialog does
    // not shrink such an image.
    const double maxWidth = std::max(50000.0, double(m_workingImage.width()));
    const double maxHeight = std::max(50000.0, double(m_workingImage.height()));
    double pixelWidth = m_sizeMm.width() * outputDpi->value() / 25.4;
    double pixelHeight = m_sizeMm.height() * outputDpi->value() / 25.4;
    int lastResolution = outputDpi->value();

    ResizeDialog dialog(this);
    dialog.setWindowTitle(tr("Resize image"));
    dialog.setMinimumWidth(380);
    auto *form = new QFormLayout(&dialog);
    form->setContentsMargins(16, 16, 16, 16);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *units = new QComboBox;
    units->setObjectName(QStringLiteral("resizeUnits"));
    units->addItems({tr("Millimetres"), tr("Pixels")});
    auto *width = new QDoubleSpinBox;
    width->setObjectName(QStringLiteral("resizeWidth"));
    width->setKeyboardTracking(false);
    auto *height = new QDoubleSpinBox;
    height->setObjectName(QStringLiteral("resizeHeight"));
    height->setKeyboardTracking(false);
    auto *resolution = new QSpinBox;
    resolution->setObjectName(QStringLiteral("resizeDpi"));
    resolution->setRange(outputDpi->minimum(), outputDpi->maximum());
    resolution->setValue(outputDpi->value());
    resolution->setSuffix(tr(" DPI"));
    resolution->setKeyboardTracking(false);
    auto *target = new QLabel;
    target->setObjectName(QStringLiteral("resizeTarget"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
    form->addRow(tr("Units"), units);
    form->addRow(tr("Width"), width);
    form->addRow(tr("Height"), height);
    form->addRow(tr("Resolution"), resolution);
    form->addRow(tr("Result"), target);
    form->addRow(buttons);
    DialogTheme::styleButtonBox(buttons);
    DialogTheme::styleDialogButton(buttons->button(QDialogButtonBox::Apply), true);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    const auto rounded = [](double value, double maximum) { return std::clamp(double(prepRound(value)), 1.0, maximum); };
    // Writes the pixel sizes into the fields. The blockers are needed because the fields round: a
    // field reporting its own rounded value would call setFromWidth and shift the size just set.
    const auto refresh = [&] {
        const QSignalBlocker blockWidth(width);
        const QSignalBlocker blockHeight(height);
        const bool mm = units->currentIndex() == 0;
        // Size of a pixel in the chosen unit: 0.1 mm at 254 dpi, so 1000 pixels show as 100 mm and
        // the smallest entry is 0.1 mm. In pixels the factor is 1.
        const double f = mm ? 25.4 / resolution->value() : 1.0;
        for (QDoubleSpinBox *field : {width, height}) {
            field->setDecimals(mm ? 3 : 0);
            field->setSuffix(mm ? tr(" mm") : tr(" px"));
        }
        // Decimals, range and value are set in this order, because a spin box rounds and clamps a
        // value to the limits in force when it arrives.
        width->setRange(f, maxWidth * f);
        height->setRange(f, maxHeight * f);
        width->setValue(pixelWidth * f);
        height->setValue(pixelHeight * f);
        // The summary uses whole pixels and the millimetres they make, which is what Apply passes
        // on, while the fields may show a size between two pixels.
        const double w = rounded(pixelWidth, maxWidth);
        const double h = rounded(pixelHeight, maxHeight);
        target->setText(tr("%1 × %2 px · %3 × %4 mm")
                            .arg(int(w))
                            .arg(int(h))
                            .arg(QString::number(w * 25.4 / resolution->value(), 'f', 3),
                                 QString::number(h * 25.4 / resolution->value(), 'f', 3))
                        + QLatin1Char('\n') + tr("Aspect ratio preserved"));
    };
    const auto setFromWidth = [&](double x) {
        // Keeps both sides within their limits through the width alone. With an aspect of 2 the
        // width is at least 2, so the height is at least 1; with an aspect of 0.5 and a height
        // limit of 50000 it is at most 25000.
        pixelWidth = std::max(std::min({maxWidth, maxHeight * aspect, x}), std::max(aspect, 1.0));
        pixelHeight = pixelWidth / aspect;
        refresh();
    };
    const auto toPixels = [&](double v) { return units->currentIndex() == 0 ? v * resolution->value() / 25.4 : v; };
    connect(units, qOverload<int>(&QComboBox::currentIndexChanged), &dialog, [&] { refresh(); });
    connect(width, qOverload<double>(&QDoubleSpinBox::valueChanged), &dialog,
            [&](double v) { setFromWidth(toPixels(v)); });
    // A typed height is turned into the width that belongs to it, so there is one path that clamps
    // and keeps the ratio. At an aspect of 2, a height of 50 mm becomes a width of 100 mm.
    connect(height, qOverload<double>(&QDoubleSpinBox::valueChanged), &dialog,
            [&](double v) { setFromWidth(toPixels(v * aspect)); });
    connect(resolution, qOverload<int>(&QSpinBox::valueChanged), &dialog, [&](int r) {
        // In millimetres the printed size stays and the pixels scale: 1000 pixels at 254 dpi
        // become 2000 at 508. In pixels the count stays and the millimetres change. The old
        // resolution is needed for the ratio, so it is updated afterwards.
        if (units->currentIndex() == 0)
            setFromWidth(pixelWidth * r / lastResolution);
        lastResolution = r;
        refresh();
    });
    refresh();
    // Measured after refresh has filled in the texts, so the dialog is wide enough for them.
    dialog.setMinimumWidth(dialog.sizeHint().width() + 24);
    if (runDialog(dialog) != QDialog::Accepted)
        return;

    const int w = int(rounded(pixelWidth, maxWidth));
    const int h = int(rounded(pixelHeight, maxHeight));
    const int d = resolution->value();
    const auto same = [](double a, double b) { return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b)); };
    // Opening the dialog and applying it unchanged must not alter the photo. A 50 mm photo at 300
    // dpi has 591 pixels; passing it on would make it 591 x 25.4 / 300 = 50.038 mm. The fractional
    // sizes are compared as well, because a small edit can round to the same pixels.
    if (QSize(w, h) == m_workingImage.size() && d == outputDpi->value()
        && same(pixelWidth, m_sizeMm.width() * d / 25.4) && same(pixelHeight, m_sizeMm.height() * d / 25.4))
        return;
    // The millimetres are worked out again from whole pixels, so size, pixel count and resolution
    // agree exactly.
    applySize(QSize(w, h), QSizeF(w * 25.4 / d, h * 25.4 / d), d);
}

void PrepWindow::showMaterialPicker()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Select material"));
    dialog.resize(520, 590);
    dialog.setMinimumWidth(440);
    dialog.setStyleSheet(QStringLiteral(
        "QLabel#materialSearchEmpty{background:#FFFFFF;color:#3C4450;border:1px solid #DCE0E6;border-radius:8px;}"
        "QFrame#materialSummary{background:#F7F8FA;border:1px solid #DCE0E6;border-radius:8px;}"
        "QFrame#materialSummary QLabel{color:#3C4450;font-size:12px;min-height:16px;}"
        "QFrame#materialSummary QLabel[materialValue=\"true\"]{color:#1F2937;font-size:13px;font-weight:600;}"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(14);

    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("materialSearch"));
    search->setPlaceholderText(tr("Search materials or presets"));
    search->setAccessibleName(search->placeholderText());
    search->setClearButtonEnabled(true);
    layout->addWidget(search);

    auto *stack = new QStackedWidget;
    QFrame *listFrame = prepFrame(QStringLiteral("materialListFrame"));
    listFrame->setStyleSheet(QStringLiteral("QFrame#materialListFrame{background:#FFFFFF;border:1px solid #DCE0E6;"
                                            "border-radius:8px;}QFrame#materialListFrame[hasListFocus=\"true\"]{"
                                            "border-color:#1A73E8;}"));
    auto *frameLayout = new QVBoxLayout(listFrame);
    frameLayout->setContentsMargins(5, 5, 5, 5);
    auto *tree = new QTreeWidget;
    tree->setObjectName(QStringLiteral("materialList"));
    tree->setAccessibleName(tr("Material categories and presets"));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setIndentation(24);
    tree->setUniformRowHeights(true);
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setStyleSheet(QStringLiteral(
        "QTreeWidget#materialList{background:#FFFFFF;color:#1F2937;border:none;font-family:\"Inter\";font-size:13px;"
        "outline:none;selection-background-color:#DCEBFD;selection-color:#174A84;}"
        "QTreeWidget#materialList::item{padding:5px 0;}"
        "QTreeWidget#materialList::item:hover:!selected{background:#F0F6FE;}"
        "QTreeWidget#materialList::item:selected{background:#DCEBFD;color:#174A84;}"));
    frameLayout->addWidget(tree);
    stack->addWidget(listFrame);
    QLabel *empty = prepLabel(tr("No matching materials or presets"), QStringLiteral("materialSearchEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    stack->addWidget(empty);
    layout->addWidget(stack, 1);

    QFrame *summary = prepFrame(QStringLiteral("materialSummary"));
    auto *summaryForm = new QFormLayout(summary);
    summaryForm->setContentsMargins(12, 10, 12, 10);
    summaryForm->setHorizontalSpacing(16);
    summaryForm->setVerticalSpacing(4);
    auto *typeValue = new QLabel;
    typeValue->setObjectName(QStringLiteral("materialTypeValue"));
    typeValue->setProperty("materialValue", true);
    auto *nameValue = new QLabel;
    nameValue->setObjectName(QStringLiteral("materialNameValue"));
    nameValue->setProperty("materialValue", true);
    nameValue->setWordWrap(true);
    summaryForm->addRow(tr("Material type"), typeValue);
    summaryForm->addRow(tr("Material name"), nameValue);
    layout->addWidget(summary);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"));
    auto *ok = new QPushButton(tr("OK"));
    DialogTheme::styleDialogButton(cancel, false);
    DialogTheme::styleDialogButton(ok, true);
    cancel->setAutoDefault(false);
    ok->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The measured presets by category, then the quick profiles.
    QJsonArray profiles;
    QFile resource(PhotoEngine::measuredProfilesResource());
    // If the resource cannot be opened or parsed, the list of presets stays empty; the categories
    // and the quick profiles are still offered.
    if (resource.open(QIODevice::ReadOnly))
        profiles = QJsonDocument::fromJson(resource.readAll()).object().value(QStringLiteral("profiles")).toArray();
    // The first name is translated for display, the second is compared with the category in the
    // JSON and must stay untranslated. The custom category has to remain last, as the quick
    // profiles are attached to the last row. Presets of an unlisted category do not appear.
    const QList<QPair<QString, QString>> categories{
        {tr("Ceramic"), QStringLiteral("Ceramic")}, {tr("Corian"), QStringLiteral("Corian")},
        {tr("Glass"), QStringLiteral("Glass")},     {tr("Leather"), QStringLiteral("Leather")},
        {tr("Metal"), QStringLiteral("Metal")},     {tr("Other"), QStringLiteral("Other")},
        {tr("Plastic"), QStringLiteral("Plastic")}, {tr("Stone"), QStringLiteral("Stone")},
        {tr("Wood"), QStringLiteral("Wood")},       {tr("Custom / quick profiles"), QStringLiteral("Custom")},
    };
    QTreeWidgetItem *last = nullptr;
    for (const auto &category : categories) {
        auto *row = new QTreeWidgetItem(tree, {category.first});
        QFont bold = row->font(0);
        bold.setWeight(75);
        row->setFont(0, bold);
        row->setBackground(0, QColor(0xF7, 0xF8, 0xFA));
        for (const QJsonValue &value : qAsConst(profiles)) {
            const QJsonObject preset = value.toObject();
            if (preset.value(QStringLiteral("category")).toString() != category.second)
                continue;
            auto *child = new QTreeWidgetItem(row, {preset.value(QStringLiteral("name")).toString()});
            child->setData(0, Qt::UserRole, QVariant(preset));
        }
        last = row;
    }
    const QStringList quick{tr("Custom settings"), tr("Light wood"), tr("Dark anodized metal"),
                            tr("Back-engraved acrylic"), tr("Tan leather")};
    // The position is stored as the number that quickProfile switches on; applyMaterial recognises
    // it by its not being a JSON object.
    for (int index = 0; index < quick.size(); ++index) {
        auto *child = new QTreeWidgetItem(last, {quick.at(index)});
        child->setData(0, Qt::UserRole, index);
    }
    tree->expandAll();

    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // A category row can be chosen as well as a preset; the summary then shows the type without a
    // name. With no current row, OK is disabled.
    connect(tree, &QTreeWidget::currentItemChanged, &dialog, [=](QTreeWidgetItem *current) {
        ok->setEnabled(current != nullptr);
        if (current && !ok->isDefault())
            ok->setDefault(true);
        if (!current) {
            typeValue->clear();
            nameValue->clear();
        } else if (current->parent()) {
            typeValue->setText(current->parent()->text(0));
            nameValue->setText(current->text(0));
        } else {
            typeValue->setText(current->text(0));
            nameValue->clear();
        }
    });
    connect(search, &QLineEdit::textChanged, &dialog, [=](const QString &text) {
        const QString needle = text.trimmed();
        bool anyShown = false;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *category = tree->topLevelItem(i);
            const bool categoryMatches = category->text(0).contains(needle, Qt::CaseInsensitive);
            bool childMatches = false;
            for (int c = 0; c < category->childCount(); ++c) {
                QTreeWidgetItem *child = category->child(c);
                // A matching category shows all its children, and a matching child keeps its
                // category visible. An empty search text is contained in every name, so clearing
                // the field brings the full list back.
                const bool shown = categoryMatches || child->text(0).contains(needle, Qt::CaseInsensitive);
                child->setHidden(!shown);
                childMatches |= shown;
            }
            category->setHidden(!categoryMatches && !childMatches);
            anyShown |= !category->isHidden();
        }
        QTreeWidgetItem *current = tree->currentItem();
        // A row hidden by the search is deselected, which also clears the summary and disables OK
        // through currentItemChanged. Otherwise OK would accept a material that is no longer in
        // view.
        if (current && (current->isHidden() || (current->parent() && current->parent()->isHidden())))
            tree->setCurrentItem(nullptr);
        stack->setCurrentIndex(anyShown ? 0 : 1);
    });
    // The frame around the list shows the focus in place of the list. The signal belongs to the
    // application, so the dialog is given as context and the connection ends with it.
    connect(qApp, &QApplication::focusChanged, &dialog, [=](QWidget *from, QWidget *to) {
        if (from != tree && to != tree)
            return;
        listFrame->setProperty("hasListFocus", to == tree);
        listFrame->style()->unpolish(listFrame);
        listFrame->style()->polish(listFrame);
        listFrame->update();
    });

    // Done after the connections, so that selecting the earlier material also fills the summary
    // and enables OK.
    if (!m_materialName.isEmpty()) {
        const QList<QTreeWidgetItem *> found =
            tree->findItems(m_materialName, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty()) {
            tree->setCurrentItem(found.first());
            tree->scrollToItem(found.first(), QAbstractItemView::PositionAtCenter);
        }
    }
    search->setFocus();
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    QTreeWidgetItem *chosen = tree->currentItem();
    // Confirming the material already in use changes nothing, which keeps adjustments made since
    // and a finished result.
    if (!chosen || chosen->text(0) == m_materialName)
        return;
    // A category row carries no settings: the controls stay as they are and the name alone is
    // taken over. For a preset the name changes after its settings were accepted, so name and
    // settings do not drift apart.
    if (chosen->parent() && !applyMaterial(chosen->data(0, Qt::UserRole)))
        return;
    m_materialName = chosen->text(0);
    m_materialLabel->setText(chosen->parent() ? tr("%1 · %2").arg(chosen->parent()->text(0), chosen->text(0))
                                              : chosen->text(0));
    m_materialLabel->show();
    m_materialButton->setText(tr("Change material…"));
    // Needed although setProfile has refreshed the window already: at that time the name was not
    // set, and processing depends on it.
    updateWorkflow();
}
