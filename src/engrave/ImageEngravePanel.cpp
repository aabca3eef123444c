/*
 * A modeless dialog that edits the engraving settings and the job's size, density and dot time,
 * and previews the result. Edits leave as settingsChanged or jobChanged; the rendered images come
 * back through setPreview, because the panel does not run the engraving render itself.
 * refreshPreview then has a picture of the right size made on a pool, and previewLanded shows it
 * if it is still the wanted one. While setSettings and setTarget fill the fields, m_updating keeps
 * the handlers from reporting those changes as the user's. Image cache keys tie late results to
 * the picture they were made from.
 */
#include "engrave/ImageEngravePanel.h"

#include "app/Glyphs.h"
#include "app/NewestOnPool.h"
#include "app/PoolRelease.h"
#include "app/SmallWidgets.h"
#include "app/ToggleSwitch.h"
#include "dialogs/WheelGuard.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The two ends of the simulated look: engravedLook maps grey 255 to the first colour, grey 0 to
// the second, and blends in between.
const QColor engravePanelMaterial(234, 215, 183);
const QColor engravePanelBurn(59, 38, 24);
constexpr int engravePanelFieldWidth = 96;
constexpr int engravePanelFieldHeight = 28;
constexpr int engravePanelChevronGlyph = 62;

// ln g / ln 3 x 100, halves away from zero: where the gamma slider sits.
int gammaToSliderPosition(double gamma)
{
    // Gamma 3 gives 100, gamma 1 gives 0 and gamma 0.34 gives -98. The argument must be above zero
    // for the logarithm; the field's range and the clamping in setSettings see to that.
    // onGammaSliderChanged holds the inverse.
    return int(std::lround(std::log(gamma) / std::log(3.0) * 100.0));
}

// The object name is what the style sheet selects on, so it picks the look of the label. Several
// labels share one name, which makes it useless for finding a particular label.
QLabel *engravePanelLabel(const QString &text, const QString &name, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel *engravePanelRowLabel(const QString &text)
{
    QLabel *label = engravePanelLabel(text, QStringLiteral("rowLabel"));
    // One fixed width for all row labels keeps the fields of different rows in a column, also when
    // the label is empty.
    label->setFixedWidth(80);
    return label;
}

// Right-aligned, without arrows, reporting only once editing ends.
void makeNumberBox(QAbstractSpinBox *box, QSize size)
{
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Without this, typing 120 into the width would report 1, 12 and 120 in turn, and each step
    // would rescale the height and ask for a new render.
    box->setKeyboardTracking(false);
    box->setFixedSize(size);
}

// A titled group: its heading, then a body of rows.
QWidget *engravePanelSection(const QString &title, QVBoxLayout **body)
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The heading must stay item 0 and the rows layout item 1 of the outer layout, because
    // sectionBody finds the rows by that index.
    layout->addWidget(engravePanelLabel(title.toUpper(), QStringLiteral("sectionHeading")));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    layout->addLayout(rows);
    *body = rows;
    return section;
}

// Gives back the rows layout of a section, so that slider rows can be added after the section is
// built. Works only on widgets made by engravePanelSection: both casts are unchecked and rely on
// its layout types and item order.
QVBoxLayout *sectionBody(QWidget *section)
{
    auto *outer = static_cast<QVBoxLayout *>(section->layout());
    return static_cast<QVBoxLayout *>(outer->itemAt(1)->layout());
}

// A labelled row of a field, an optional companion and free space.
QWidget *engravePanelFieldRow(const QString &label, QWidget *field, QWidget *extra = nullptr)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(engravePanelRowLabel(label));
    layout->addWidget(field);
    if (extra)
        layout->addWidget(extra);
    // The stretch takes up the spare width, so field and companion stay next to the label instead
    // of spreading out.
    layout->addStretch(1);
    return row;
}

// The 3 x 3 binomial blur of a grey raster, edges repeated outward.
QImage engravePanelBlur(const QImage &grey)
{
    const int width = grey.width();
    const int height = grey.height();
    QImage out(width, height, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    for (int y = 0; y < height; ++y) {
        // Clamping the row index repeats the first and last row, so a raster one pixel high reads
        // the same row three times and needs no special case.
        const uchar *rows[3] = {grey.constScanLine(std::max(y - 1, 0)), grey.constScanLine(y),
                                grey.constScanLine(std::min(y + 1, height - 1))};
        uchar *target = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int left = std::max(x - 1, 0);
            const int right = std::min(x + 1, width - 1);
            int sum = 0;
            for (int r = 0; r < 3; ++r) {
                const int weight = r == 1 ? 2 : 1;
                // The weights 1, 2, 1 in both directions add up to 16. The largest sum is 16 x 255
                // = 4080, and 4080 >> 4 = 255 still fits a byte; a flat area keeps its exact grey.
                sum += weight * (rows[r][left] + 2 * rows[r][x] + rows[r][right]);
            }
            target[x] = uchar(sum >> 4);
        }
    }
    return out;
}

// Builds the one style sheet of the dialog. Its selectors depend on the object names set in the
// build methods and on two dynamic properties, "warning" on the output label and "bipolar" on
// sliders with zero in the middle, so renaming any of these silently drops the styling.
QString engravePanelStyleSheet()
{
    const QString font = QStringLiteral("\"Inter\"");
    const QString arrow = Glyphs::glyphFile(engravePanelChevronGlyph, QColor(0x3C, 0x44, 0x50), 11);
    QString sheet;
    sheet += QStringLiteral("QDialog#imageEngravePanel { background: #FFFFFF; }\n");
    sheet += QStringLiteral("QWidget#previewPane { background: #F7F8FA; }\n");
    sheet += QStringLiteral("QScrollArea#controlsPane { background: #FFFFFF; border: none; border-left: 1px solid #E4E7EC; }\n"
                            "QWidget#controlsContent { background: #FFFFFF; }\n");
    sheet += QStringLiteral("QWidget#panelRule { background: #E4E7EC; }\n");
    sheet += QStringLiteral("QLabel { color: #1F2937; background: transparent; font-family: %1; font-size: 12px; }\n").arg(font);
    sheet += QStringLiteral("QLabel#sectionHeading { color: #3C4450; font-family: %1; font-size: 11px; font-weight: bold; }\n").arg(font);
    sheet += QStringLiteral("QLabel#rowLabel { color: #3C4450; }\n");
    sheet += QStringLiteral("QLabel#valueLabel { color: #1F2937; font-weight: bold; }\n"
                            "QLabel#valueLabel[warning=\"true\"] { color: #C62828; }\n");
    sheet += QStringLiteral("QLabel#hintLabel { color: #9AA3AF; font-size: 11px; }\n");
    sheet += QStringLiteral("QLabel#infoLabel { color: #3C4450; font-size: 11px; }\n");
    sheet += QStringLiteral("QLabel#busyLabel { color: #1A73E8; font-size: 11px; }\n");
    sheet += QStringLiteral("QGraphicsView#previewView { border: 1px solid #E4E7EC; border-radius: 8px; }\n");
    // Both values go in through one arg call, which substitutes them in a single pass. With two
    // chained calls, a percent sequence inside the arrow's file path could be taken for a
    // placeholder.
    sheet += QStringLiteral("QComboBox { background: #FFFFFF; border: 1px solid #DCE0E6; border-radius: 6px; color: #1F2937;"
                            " font-family: %1; font-size: 12px; padding: 0 18px 0 8px; }\n"
                            "QComboBox:hover { border-color: #1A73E8; }\n"
                            "QComboBox::drop-down { width: 22px; border: none; subcontrol-origin: padding;"
                            " subcontrol-position: center right; }\n"
                            "QComboBox::down-arrow { width: 11px; height: 11px; image: url(\"%2\"); }\n")
                 .arg(font, arrow);
    sheet += QStringLiteral("QComboBox QAbstractItemView { background: #FFFFFF; border: 1px solid #E4E7EC;"
                            " selection-background-color: #E3EEFD; selection-color: #1A73E8; outline: none; padding: 2px; }\n");
    sheet += QStringLiteral("QSpinBox, QDoubleSpinBox { background: #FFFFFF; border: 1px solid #DCE0E6; border-radius: 6px;"
                            " color: #1F2937; font-family: %1; font-size: 12px; }\n"
                            "QSpinBox:focus, QDoubleSpinBox:focus { border-color: #1A73E8; }\n")
                 .arg(font);
    // Sliders normally show a coloured bar from the left end to the handle. For bipolar ones the
    // bar takes the groove's colour, since a half-filled bar at zero would look like a set value.
    sheet += QStringLiteral("QSlider { min-height: 18px; }\n"
                            "QSlider::groove:horizontal { height: 3px; background: #D5DAE1; border-radius: 1px; }\n"
                            "QSlider::sub-page:horizontal { background: #1A73E8; border-radius: 1px; }\n"
                            "QSlider[bipolar=\"true\"]::sub-page:horizontal { background: #D5DAE1; }\n"
                            "QSlider::handle:horizontal { width: 10px; height: 10px; margin: -6px 0; border-radius: 7px;"
                            " background: #FFFFFF; border: 2px solid #1A73E8; }\n"
                            "QSlider::handle:horizontal:hover { background: #E8F0FE; }\n");
    sheet += QStringLiteral("QPushButton { background: #FFFFFF; border: 1px solid #DCE0E6; border-radius: 6px; color: #1F2937;"
                            " font-family: %1; font-size: 12px; }\n"
                            "QPushButton:hover { border-color: #1A73E8; color: #1A73E8; }\n")
                 .arg(font);
    sheet += QStringLiteral("QPushButton#primaryBtn { background: #1A73E8; border-color: #1A73E8; color: #FFFFFF; font-weight: bold; }\n"
                            "QPushButton#primaryBtn:hover { background: #1667D2; border-color: #1667D2; }\n");
    sheet += QStringLiteral("QPushButton#segmentLeft { border-top-right-radius: 0; border-bottom-right-radius: 0; }\n"
                            "QPushButton#segmentMiddle { border-radius: 0; border-left: none; }\n"
                            "QPushButton#segmentRight { border-top-left-radius: 0; border-bottom-left-radius: 0; border-left: none; }\n"
                            "QPushButton#segmentLeft:checked, QPushButton#segmentMiddle:checked, QPushButton#segmentRight:checked,"
                            " QPushButton#zoomBtn:checked { background: #1A73E8; border-color: #1A73E8; color: #FFFFFF; }\n");
    return sheet;
}

} // namespace

// The callback given to the pool helper leads to previewLanded, which touches widgets and
// therefore belongs on the GUI thread. The helper exists before any widget does, so nothing may be
// asked of it until the build methods have run.
ImageEngravePanel::ImageEngravePanel(QWidget *parent)
    : QDialog(parent)
    , m_previewPictures(std::make_unique<NewestOnPool<PreviewAsk, PreviewMade>>(
          [this](const PreviewAsk &ask, PreviewMade made) { previewLanded(ask, std::move(made)); }))
{
    setObjectName(QStringLiteral("imageEngravePanel"));
    setWindowTitle(tr("Adjust"));
    setModal(false);
    resize(1120, 720);
    setMinimumSize(900, 600);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The preview takes all extra width when the dialog grows; the controls column has a fixed
    // width of its own.
    body->addWidget(buildPreviewArea(), 1);
    body->addWidget(buildControls());
    layout->addLayout(body, 1);

    auto *rule = new QWidget;
    rule->setObjectName(QStringLiteral("panelRule"));
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setFixedHeight(1);
    layout->addWidget(rule);

    auto *buttons = new QWidget;
    buildButtonRow(buttons);
    layout->addWidget(buttons);

    setStyleSheet(engravePanelStyleSheet());
    // Needs every section to exist, because it shows and hides the tone, screen and cut-off
    // controls. It brings them in line with the mode the list starts on, for which no handler has
    // run yet.
    refreshModeControls();
}

// A picture still being made works on its own copies; its result is dropped
// with the panel.
ImageEngravePanel::~ImageEngravePanel()
{
    // The pixmap shares its pixels with m_shownImage, so it has to let go first. Only then can the
    // release on the pool free the memory there instead of on the GUI thread. The item is still
    // alive here, as child objects are destroyed after this body.
    m_pixmapItem->setPixmap(QPixmap());
    releaseOnPool(std::move(m_shownImage));
}

// Builds the left side: view buttons, busy label and zoom buttons on top, the graphics view in the
// middle, info and hint lines below. The buttons only store an index and call refreshPreview,
// which does the rest.
QWidget *ImageEngravePanel::buildPreviewArea()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("previewPane"));
    pane->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(16, 14, 12, 10);
    layout->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    struct ButtonLook
    {
        QString text;
        const char *name;
        int width;
        QString toolTip;
    };
    // The index of a button becomes m_viewMode, which is compared with EngravedLook, Dots and
    // Original. The order of this table must therefore follow the values of those constants; the
    // zoom table below is tied to ZoomFit and ZoomTwo in the same way.
    const ButtonLook views[3] = {
        {tr("Engraved look"), "segmentLeft", 108,
         tr("A simulation of the finished piece: the real dots at their true size, as the eye sees them")},
        {tr("Dots"), "segmentMiddle", 64, tr("The exact dots the machine fires. Zoom to 1:1 to see each one")},
        {tr("Original"), "segmentRight", 76, tr("Your picture with the tone settings applied - what the dots reproduce")},
    };
    const ButtonLook zooms[3] = {
        {tr("Fit"), "zoomBtn", 46, tr("Whole image")},
        {tr("1:1"), "zoomBtn", 46, tr("One screen pixel per dot")},
        {tr("2:1"), "zoomBtn", 46, tr("Two screen pixels per dot")},
    };
    const auto makeButton = [](const ButtonLook &look) {
        auto *button = new QPushButton(look.text);
        button->setObjectName(QString::fromLatin1(look.name));
        button->setFixedSize(look.width, 28);
        button->setToolTip(look.toolTip);
        button->setCheckable(true);
        // Push buttons in a QDialog become auto-default by themselves, and Enter would then press
        // one of them.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    for (int i = 0; i < 3; ++i) {
        m_viewButtons[i] = makeButton(views[i]);
        top->addWidget(m_viewButtons[i]);
        // A click toggles a checkable button, so clicking the active one would leave it unchecked.
        // refreshPreview sets the checked state of all buttons from the stored index, which keeps
        // exactly one view and one zoom lit.
        connect(m_viewButtons[i], &QPushButton::clicked, this, [this, i] {
            m_viewMode = i;
            refreshPreview();
        });
    }
    top->addSpacing(12);
    m_busyLabel = engravePanelLabel(tr("Updating…"), QStringLiteral("busyLabel"));
    m_busyLabel->hide();
    top->addWidget(m_busyLabel);
    top->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            top->addSpacing(4);
        m_zoomButtons[i] = makeButton(zooms[i]);
        top->addWidget(m_zoomButtons[i]);
        connect(m_zoomButtons[i], &QPushButton::clicked, this, [this, i] {
            m_zoom = i;
            refreshPreview();
        });
    }
    layout->addLayout(top);

    m_previewScene = new QGraphicsScene(this);
    m_pixmapItem = m_previewScene->addPixmap(QPixmap());
    // previewPicture already delivers the picture at its final size, so the view has nothing to
    // smooth; filtering here would blur the squares of the Dots view.
    m_pixmapItem->setTransformationMode(Qt::FastTransformation);
    m_previewView = new QGraphicsView(m_previewScene);
    m_previewView->setObjectName(QStringLiteral("previewView"));
    m_previewView->setDragMode(QGraphicsView::ScrollHandDrag);
    m_previewView->setAlignment(Qt::AlignCenter);
    m_previewView->setBackgroundBrush(QColor(0xEE, 0xF0, 0xF3));
    layout->addWidget(m_previewView, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    m_infoLabel = engravePanelLabel(QString(), QStringLiteral("infoLabel"));
    m_hintLabel = engravePanelLabel(QString(), QStringLiteral("hintLabel"));
    bottom->addWidget(m_infoLabel);
    bottom->addStretch(1);
    bottom->addWidget(m_hintLabel);
    layout->addLayout(bottom);
    return pane;
}

// Stacks the sections in a scrolling column. Their handlers reach across sections, so all of them
// must be built before any handler may run.
QWidget *ImageEngravePanel::buildControls()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("controlsPane"));
    scroll->setFixedWidth(356);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("controlsContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(18);
    layout->addWidget(buildModeSection());
    layout->addWidget(buildScreenSection());
    layout->addWidget(buildJobSection());
    layout->addWidget(buildToneSection());
    layout->addWidget(buildEnhanceSection());
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *ImageEngravePanel::buildModeSection()
{
    QVBoxLayout *rows = nullptr;
    QWidget *section = engravePanelSection(tr("Mode"), &rows);

    m_modeList = new QComboBox;
    m_modeList->setObjectName(QStringLiteral("modeList"));
    m_modeList->setAccessibleName(tr("Mode"));
    m_modeList->setFixedHeight(30);
    // Only these two modes are listed permanently; setSettings appends a third entry when a record
    // holds another offered mode, and counts on exactly two fixed ones. The id travels as item
    // data, so the list index need not match it.
    for (const int mode : {int(EngraveThreshold), int(EngravePassThrough)})
        m_modeList->addItem(engraveModeName(mode), mode);
    rows->addWidget(m_modeList);

    m_modeDescription = engravePanelLabel(QString(), QStringLiteral("hintLabel"));
    m_modeDescription->setWordWrap(true);
    m_modeDescription->setFixedWidth(304);
    rows->addWidget(m_modeDescription);

    m_negativeSwitch = new ToggleSwitch;
    m_negativeSwitch->setObjectName(QStringLiteral("negativeSwitch"));
    m_negativeSwitch->setAccessibleName(tr("Negative"));
    m_negativeSwitch->setToolTip(
        tr("Burn the light parts instead of the dark ones - for slate, dark-coated or anodised material"));
    auto *negativeRow = new QHBoxLayout;
    negativeRow->setContentsMargins(0, 0, 0, 0);
    negativeRow->setSpacing(8);
    negativeRow->addWidget(engravePanelLabel(tr("Negative"), QStringLiteral("rowLabel")));
    negativeRow->addStretch(1);
    negativeRow->addWidget(m_negativeSwitch);
    rows->addLayout(negativeRow);

    // Connected only after the items are in: adding the first item to an empty combo box already
    // changes the current index, and the handler would then reach for sections that are not built
    // yet.
    connect(m_modeList, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        refreshModeControls();
        // Pass-Through counts its dots otherwise.
        refreshJobInfo();
        if (!m_updating)
            emitSettings();
    });
    // The toggled signal also fires when setSettings calls setChecked, unlike clicked, hence the
    // check of m_updating.
    connect(m_negativeSwitch, &QAbstractButton::toggled, this, [this] {
        if (!m_updating)
            emitSettings();
    });
    return section;
}

QWidget *ImageEngravePanel::buildScreenSection()
{
    QVBoxLayout *rows = nullptr;
    m_screenSection = engravePanelSection(tr("Screen"), &rows);

    m_dotSpacingField = new QDoubleSpinBox;
    m_dotSpacingField->setObjectName(QStringLiteral("dotSpacingField"));
    m_dotSpacingField->setAccessibleName(tr("Dot spacing"));
    m_dotSpacingField->setDecimals(2);
    // The lower end above zero also matters to refreshJobInfo, which divides 25.4 by this value
    // for the per-inch label.
    m_dotSpacingField->setRange(0.2, 3.0);
    m_dotSpacingField->setSingleStep(0.05);
    m_dotSpacingField->setSuffix(tr(" mm"));
    makeNumberBox(m_dotSpacingField, QSize(engravePanelFieldWidth, engravePanelFieldHeight));
    m_frequencyLabel = engravePanelLabel(QString(), QStringLiteral("hintLabel"));
    rows->addWidget(engravePanelFieldRow(tr("Dot spacing"), m_dotSpacingField, m_frequencyLabel));

    m_angleField = new QSpinBox;
    m_angleField->setObjectName(QStringLiteral("angleField"));
    m_angleField->setAccessibleName(tr("Angle"));
    m_angleField->setRange(0, 90);
    m_angleField->setSuffix(QStringLiteral("°"));
    makeNumberBox(m_angleField, QSize(engravePanelFieldWidth, engravePanelFieldHeight));
    rows->addWidget(engravePanelFieldRow(tr("Angle"), m_angleField));

    // The spacing appears in the per-inch label, so the labels are refreshed even during a silent
    // update. The angle below appears in none and needs no such call.
    connect(m_dotSpacingField, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
        refreshJobInfo();
        if (!m_updating)
            emitSettings();
    });
    connect(m_angleField, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (!m_updating)
            emitSettings();
    });
    return m_screenSection;
}

QWidget *ImageEngravePanel::buildJobSection()
{
    QVBoxLayout *rows = nullptr;
    QWidget *section = engravePanelSection(tr("Size and resolution"), &rows);

    const auto sizeField = [](const QString &name, const QString &accessible) {
        auto *field = new QDoubleSpinBox;
        field->setObjectName(name);
        field->setAccessibleName(accessible);
        field->setDecimals(2);
        // Limits what can be typed, not what the panel knows: a larger or smaller target is shown
        // clamped here, while setTarget keeps its true extent in m_widthMm and m_heightMm.
        field->setRange(1.0, 2000.0);
        field->setSuffix(tr(" mm"));
        makeNumberBox(field, QSize(engravePanelFieldWidth, engravePanelFieldHeight));
        return field;
    };
    m_widthField = sizeField(QStringLiteral("widthField"), tr("Width"));
    m_heightField = sizeField(QStringLiteral("heightField"), tr("Height"));
    rows->addWidget(engravePanelFieldRow(tr("Width"), m_widthField));
    rows->addWidget(engravePanelFieldRow(tr("Height"), m_heightField));

    m_keepRatioSwitch = new ToggleSwitch;
    m_keepRatioSwitch->setObjectName(QStringLiteral("keepRatioSwitch"));
    m_keepRatioSwitch->setAccessibleName(tr("Keep ratio"));
    // No handler is attached to the switch. onWidthChanged and onHeightChanged read it at each
    // edit, so flipping it alone changes no size.
    m_keepRatioSwitch->setChecked(true);
    m_keepRatioSwitch->setToolTip(tr("Keep the width and height in proportion"));
    auto *ratio = new QWidget;
    auto *ratioLayout = new QHBoxLayout(ratio);
    ratioLayout->setContentsMargins(0, 0, 0, 0);
    ratioLayout->setSpacing(6);
    ratioLayout->addWidget(m_keepRatioSwitch);
    ratioLayout->addWidget(engravePanelLabel(tr("Keep ratio"), QStringLiteral("rowLabel")));
    rows->addWidget(engravePanelFieldRow(QString(), ratio));

    m_sizeLine = engravePanelLabel(QString(), QStringLiteral("hintLabel"));
    m_sizeLine->setAccessibleName(tr("Size in pixels"));
    rows->addWidget(m_sizeLine);
    rows->addSpacing(4);

    m_dpiField = new QComboBox;
    m_dpiField->setObjectName(QStringLiteral("dpiField"));
    m_dpiField->setAccessibleName(tr("DPI"));
    m_dpiField->setEditable(true);
    // Typed values are a job setting, not new entries of the list.
    m_dpiField->setInsertPolicy(QComboBox::NoInsert);
    // Completing "1" to "127" would report densities nobody typed.
    m_dpiField->setCompleter(nullptr);
    m_dpiField->addItems({QStringLiteral("127"), QStringLiteral("150"), QStringLiteral("169"), QStringLiteral("200"),
                          QStringLiteral("254"), QStringLiteral("264"), QStringLiteral("300"), QStringLiteral("318"),
                          QStringLiteral("340")});
    // A validator still lets unfinished numbers through while they are typed, and text set by code
    // bypasses it. For that reason dpi() and onDpiTextChanged check the limits again.
    m_dpiField->lineEdit()->setValidator(new QIntValidator(lowestDpi, highestDpi, m_dpiField));
    m_dpiField->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_dpiField->setFixedSize(engravePanelFieldWidth, engravePanelFieldHeight);
    m_dpiField->setToolTip(
        tr("Lines (and dots) per inch. Higher is finer and slower; too high on a wide beam makes it dark and muddy"));
    m_linePitchLabel = engravePanelLabel(QString(), QStringLiteral("hintLabel"));
    m_linePitchLabel->setAccessibleName(tr("Line pitch"));
    rows->addWidget(engravePanelFieldRow(tr("DPI"), m_dpiField, m_linePitchLabel));

    m_dotTimeField = new QSpinBox;
    m_dotTimeField->setObjectName(QStringLiteral("dotTimeField"));
    m_dotTimeField->setAccessibleName(tr("Dot time"));
    m_dotTimeField->setRange(1, 1000);
    m_dotTimeField->setSuffix(tr(" µs"));
    m_dotTimeField->setToolTip(tr("How long the laser fires for each dot. Longer is darker"));
    makeNumberBox(m_dotTimeField, QSize(engravePanelFieldWidth, engravePanelFieldHeight));
    rows->addWidget(engravePanelFieldRow(tr("Dot time"), m_dotTimeField));

    m_outputLabel = engravePanelLabel(QString(), QStringLiteral("valueLabel"));
    m_outputLabel->setAccessibleName(tr("Output"));
    rows->addWidget(engravePanelFieldRow(tr("Output"), m_outputLabel));

    m_layerNote = engravePanelLabel(QString(), QStringLiteral("hintLabel"));
    m_layerNote->setAccessibleName(tr("Layer note"));
    rows->addWidget(m_layerNote);

    // These are the job's size, density and burn, in a column that scrolls:
    // only a field the user clicked into steps by the wheel.
    auto *wheelGuard = new WheelGuard(section, WheelGuard::FocusedKeepsWheel);
    for (QWidget *field : {static_cast<QWidget *>(m_widthField), static_cast<QWidget *>(m_heightField),
                           static_cast<QWidget *>(m_dpiField), static_cast<QWidget *>(m_dotTimeField)})
        wheelGuard->guard(field);

    connect(m_widthField, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ImageEngravePanel::onWidthChanged);
    connect(m_heightField, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ImageEngravePanel::onHeightChanged);
    // The edit text changes both when the user types and when an entry is picked from the list, so
    // this one signal covers both ways.
    connect(m_dpiField, &QComboBox::editTextChanged, this, &ImageEngravePanel::onDpiTextChanged);
    // The dot time enters none of the labels and no dot count, so unlike the size and density
    // handlers this one reports the job change without refreshing them.
    connect(m_dotTimeField, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (!m_updating)
            emit jobChanged();
    });
    return section;
}

QWidget *ImageEngravePanel::buildToneSection()
{
    QVBoxLayout *rows = nullptr;
    m_toneSection = engravePanelSection(tr("Tone"), &rows);
    // Black and white point have overlapping ranges and can be dragged past each other; settings()
    // resolves that when it reads them, without moving a slider.
    m_blackSlider = addSliderRow(m_toneSection, tr("Black point"), 0, 254, 0,
                                 tr("Black point: this gray and darker burns solid"), QStringLiteral("black"));
    m_whiteSlider = addSliderRow(
        m_toneSection, tr("White point"), 1, 255, 255,
        tr("White point: this gray and lighter stays blank - raise it to clean up a dirty background"),
        QStringLiteral("white"));
    m_brightnessSlider = addSliderRow(m_toneSection, tr("Brightness"), -100, 100, 0, tr("Lighter or darker overall"),
                                      QStringLiteral("brightness"));
    // Set before the constructor installs the style sheet, so the property selector matches at the
    // first polish and no repolish is needed.
    m_brightnessSlider->setProperty("bipolar", true);
    m_contrastSlider = addSliderRow(m_toneSection, tr("Contrast"), -100, 100, 0, tr("Spread between light and dark"),
                                    QStringLiteral("contrast"));
    m_contrastSlider->setProperty("bipolar", true);
    addGammaRow(m_toneSection);
    m_cutOffSlider = addSliderRow(
        m_toneSection, tr("Cut-off"), 1, 254, 128,
        tr("Threshold: darker than this burns. Sketch: lower draws only strong edges, higher draws faint ones too"),
        QStringLiteral("cutOff"));
    // The parent of the slider is the whole row with label and number box. Hiding it hides all
    // three, while hiding the slider alone would leave the others standing.
    m_cutOffRow = m_cutOffSlider->parentWidget();
    return m_toneSection;
}

QWidget *ImageEngravePanel::buildEnhanceSection()
{
    QVBoxLayout *rows = nullptr;
    m_enhanceSection = engravePanelSection(tr("Enhance"), &rows);
    m_sharpenSlider = addSliderRow(m_enhanceSection, tr("Sharpen"), 0, 100, 0,
                                   tr("Crisper edges before the dots are made"), QStringLiteral("sharpen"));
    m_radiusSlider = addSliderRow(m_enhanceSection, tr("Radius"), 1, 5, 1,
                                  tr("How wide an edge the sharpening lifts, in dots"), QStringLiteral("radius"));
    m_denoiseSlider = addSliderRow(m_enhanceSection, tr("Denoise"), 0, 100, 0,
                                   tr("Smooths grain and JPEG blocks, before sharpening"), QStringLiteral("denoise"));
    return m_enhanceSection;
}

// Makes one row of label, slider and number box and adds it to the section's body. The slider
// holds the value that settings() reads, and the box is its mirror with the same range. Both get
// their start value before the signals are connected, so building a row emits nothing.
QSlider *ImageEngravePanel::addSliderRow(QWidget *section, const QString &label, int minimum, int maximum, int value,
                                         const QString &toolTip, const QString &name, QSpinBox **boxOut)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setAccessibleName(label);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setTracking(true);
    slider->setToolTip(toolTip);
    auto *box = new QSpinBox;
    box->setObjectName(name + QStringLiteral("Box"));
    box->setAccessibleName(label + tr(" value"));
    box->setRange(minimum, maximum);
    box->setValue(value);
    makeNumberBox(box, QSize(60, 26));

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(engravePanelRowLabel(label));
    layout->addWidget(slider, 1);
    layout->addWidget(box);
    sectionBody(section)->addWidget(row);

    connect(slider, &QSlider::valueChanged, this, [this, box](int v) {
        {
            // Writing to the box would otherwise send its valueChanged back to the slider that is
            // just reporting.
            const QSignalBlocker blocker(box);
            box->setValue(v);
        }
        if (!m_updating)
            emitSettings();
    });
    // An entry in the box goes through the slider. Typing 40 moves the slider to 40, its handler
    // writes 40 back to the blocked box, and the settings are emitted once.
    connect(box, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    if (boxOut)
        *boxOut = box;
    return slider;
}

// Built by hand because the two controls have different scales: the slider is logarithmic, with
// zero for gamma 1, and the field shows gamma itself. In contrast to the other rows, settings()
// reads the field here, so it must be up to date before settings are emitted.
void ImageEngravePanel::addGammaRow(QWidget *section)
{
    m_gammaSlider = new QSlider(Qt::Horizontal);
    m_gammaSlider->setObjectName(QStringLiteral("gammaSlider"));
    m_gammaSlider->setAccessibleName(tr("Gamma"));
    m_gammaSlider->setRange(-100, 100);
    m_gammaSlider->setValue(0);
    m_gammaSlider->setProperty("bipolar", true);
    m_gammaSlider->setToolTip(tr("Right opens up shadows; left deepens mid-tones"));
    m_gammaField = new QDoubleSpinBox;
    m_gammaField->setObjectName(QStringLiteral("gammaField"));
    m_gammaField->setAccessibleName(tr("Gamma value"));
    m_gammaField->setDecimals(2);
    m_gammaField->setRange(0.34, 3.0);
    m_gammaField->setSingleStep(0.05);
    m_gammaField->setValue(1.0);
    makeNumberBox(m_gammaField, QSize(60, 26));

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(engravePanelRowLabel(tr("Gamma")));
    layout->addWidget(m_gammaSlider, 1);
    layout->addWidget(m_gammaField);
    sectionBody(section)->addWidget(row);

    connect(m_gammaSlider, &QSlider::valueChanged, this, &ImageEngravePanel::onGammaSliderChanged);
    connect(m_gammaField, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ImageEngravePanel::onGammaFieldChanged);
}

// Places Reset on the left and Cancel and Apply on the right. Cancel and Apply first emit what the
// owner has to do with the changes and then close the dialog, so receivers connected directly run
// while the panel is still open.
void ImageEngravePanel::buildButtonRow(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(8);
    const auto makeButton = [](const QString &text) {
        auto *button = new QPushButton(text);
        button->setFixedSize(92, 32);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    m_resetButton = makeButton(tr("Reset"));
    m_resetButton->setObjectName(QStringLiteral("resetBtn"));
    m_resetButton->setToolTip(tr("Back to the recommended settings"));
    m_cancelButton = makeButton(tr("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("cancelBtn"));
    m_applyButton = makeButton(tr("Apply"));
    m_applyButton->setObjectName(QStringLiteral("primaryBtn"));
    layout->addWidget(m_resetButton);
    layout->addStretch(1);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_applyButton);

    connect(m_resetButton, &QPushButton::clicked, this, &ImageEngravePanel::resetSettings);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        emit discardRequested();
        reject();
    });
    connect(m_applyButton, &QPushButton::clicked, this, [this] {
        emit applyRequested();
        accept();
    });
}

int ImageEngravePanel::currentMode() const
{
    return m_modeList->currentData().toInt();
}

void ImageEngravePanel::emitSettings()
{
    emit settingsChanged(settings());
}

// Collects the controls into a fresh record. It has no side effects, so emitSettings may call it
// after any single edit, and the result is complete each time.
ImageEngraveSettings ImageEngravePanel::settings() const
{
    ImageEngraveSettings record;
    record.mode = currentMode();
    record.blackPoint = m_blackSlider->value();
    // Keeps the white point at least one step above the black point, so the levels range never
    // shrinks to nothing. With black 200 and white 150 the record gets 201; with black at its
    // maximum of 254 it gets 255, still a valid grey.
    record.whitePoint = std::max(m_whiteSlider->value(), record.blackPoint + 1);
    record.brightness = m_brightnessSlider->value();
    record.contrast = m_contrastSlider->value();
    record.gamma = m_gammaField->value();
    record.sharpen = m_sharpenSlider->value();
    record.sharpenRadius = m_radiusSlider->value();
    record.denoise = m_denoiseSlider->value();
    record.threshold = m_cutOffSlider->value();
    record.invert = m_negativeSwitch->isChecked();
    record.dotSpacing = m_dotSpacingField->value();
    record.screenAngle = double(m_angleField->value());
    record.adjusted = false;
    return record;
}

// Shows a record without reporting it as an edit: the handlers run, but m_updating keeps them from
// emitting. Callers that want the change announced must emit themselves, as resetSettings does.
// Values outside a control's range are clamped by the control.
void ImageEngravePanel::setSettings(const ImageEngraveSettings &settings)
{
    m_updating = true;
    // Removes the extra entry a previous record may have added behind the two fixed ones, so the
    // list does not grow with each call.
    if (m_modeList->count() > 2)
        m_modeList->removeItem(2);
    int index = m_modeList->findData(settings.mode);
    // Only modes from engraveModeOrder get an entry of their own. For any other id the index stays
    // -1 and the line after this block falls back to the first entry, Threshold.
    if (index < 0 && engraveModeOrder().contains(settings.mode)) {
        m_modeList->addItem(engraveModeName(settings.mode), settings.mode);
        index = m_modeList->count() - 1;
    }
    m_modeList->setCurrentIndex(std::max(index, 0));

    m_blackSlider->setValue(settings.blackPoint);
    m_whiteSlider->setValue(settings.whitePoint);
    m_brightnessSlider->setValue(settings.brightness);
    m_contrastSlider->setValue(settings.contrast);

    const double gamma = settings.gamma;
    // The starting values cover every gamma that passes neither comparison below: 0.34 and less,
    // zero, negative numbers and NaN. The logarithm in gammaToSliderPosition thus sees only values
    // above 0.34.
    int position = -98;
    double shown = 0.34;
    if (gamma > 3.0) {
        position = 100;
        shown = 3.0;
    } else if (gamma > 0.34) {
        position = gammaToSliderPosition(gamma);
        shown = gamma;
    }
    // The slider has to come first, because its handler overwrites the field with the gamma of the
    // nearest slider step. For gamma 2.5 that is step 83 and 2.49; the write to the blocked field
    // afterwards puts 2.50 back.
    m_gammaSlider->setValue(position);
    {
        const QSignalBlocker blocker(m_gammaField);
        m_gammaField->setValue(shown);
    }

    m_sharpenSlider->setValue(settings.sharpen);
    m_radiusSlider->setValue(settings.sharpenRadius);
    m_denoiseSlider->setValue(settings.denoise);
    m_cutOffSlider->setValue(settings.threshold);
    m_negativeSwitch->setChecked(settings.invert);
    m_dotSpacingField->setValue(settings.dotSpacing);
    m_angleField->setValue(int(std::lround(settings.screenAngle)));
    m_updating = false;
    // Called here because the list's handler does not run when the index stays the same, while the
    // entry behind that index may be a different mode.
    refreshModeControls();
    refreshJobInfo();
}

// Takes over the size, density and dot time of the object being edited, again without emitting. It
// refreshes the labels but not the preview, which changes only when new images arrive through
// setPreview.
void ImageEngravePanel::setTarget(const QSizeF &sizeMm, int dpi, int dotTime, const QString &layerLabel)
{
    m_updating = true;
    // The members keep the exact size, while the fields round to two decimals and clamp to their
    // range. Dot counts and the aspect ratio are worked out from the members, so displaying a size
    // does not alter it.
    m_widthMm = sizeMm.width();
    m_heightMm = sizeMm.height();
    m_widthField->setValue(m_widthMm);
    m_heightField->setValue(m_heightMm);
    // A height of zero would make the ratio infinite, so it falls back to 1. onWidthChanged and
    // onHeightChanged still test for a ratio above zero before they use it.
    m_aspect = m_heightMm > 0.0 ? m_widthMm / m_heightMm : 1.0;
    setComboNumberText(m_dpiField, QString::number(dpi));
    m_dotTimeField->setValue(dotTime);
    m_layerLabel = layerLabel;
    m_updating = false;
    refreshJobInfo();
}

// Supplies the picture's own pixel size, which outputDots reports in Pass-Through. An unchanged
// size returns early to spare rebuilding the labels.
void ImageEngravePanel::setPicturePixels(const QSize &pixels)
{
    if (pixels == m_picturePixels)
        return;
    m_picturePixels = pixels;
    refreshJobInfo();
}

int ImageEngravePanel::dpi() const
{
    bool ok = false;
    const int value = m_dpiField->currentText().toInt(&ok, 10);
    // Empty, half-typed or out-of-range text yields the fallback, so callers get a number at any
    // moment, even in the middle of typing.
    return ok && value >= lowestDpi && value <= highestDpi ? value : fallbackDpi;
}

int ImageEngravePanel::dotTime() const
{
    return m_dotTimeField->value();
}

void ImageEngravePanel::setBusy(bool busy)
{
    // Stored apart from the pool's state, because the driver may finish while the delivered
    // picture is still being scaled; the label shows as long as either is at work.
    m_driverBusy = busy;
    showPreviewBusy();
}

// The preview is updating while its driver renders and until the picture it
// delivered is shown.
void ImageEngravePanel::showPreviewBusy()
{
    m_busyLabel->setVisible(m_driverBusy || m_previewPictures->pending());
}

bool ImageEngravePanel::previewPending() const
{
    return m_previewPictures->pending();
}

// Applies a width edit. With the ratio kept, the height follows and m_aspect stays as it is;
// without it, the width alone changes and the ratio is taken anew.
void ImageEngravePanel::onWidthChanged(double value)
{
    if (m_updating)
        return;
    if (m_keepRatioSwitch->isChecked() && m_aspect > 0.0) {
        // Without the blocker the height field would call onHeightChanged, which would compute the
        // width back from a rounded height and emit a second job change.
        const QSignalBlocker blocker(m_heightField);
        m_heightField->setValue(value / m_aspect);
        m_widthMm = value;
        // Stored unrounded. For a ratio of 1.5, width 100 shows a height of 66.67 but keeps
        // 66.666..., since 66.67 x 1.5 would already be 100.005.
        m_heightMm = value / m_aspect;
    } else {
        // Free edits keep the ratio current, so switching Keep ratio back on continues from the
        // shape now set and does not jump to an older one.
        m_widthMm = value;
        if (m_heightMm > 0.0)
            m_aspect = value / m_heightMm;
    }
    refreshJobInfo();
    emit jobChanged();
}

// Mirror image of onWidthChanged: the ratio is width over height, so here the width is ratio times
// height. With a ratio of 1.5, height 40 gives width 60.
void ImageEngravePanel::onHeightChanged(double value)
{
    if (m_updating)
        return;
    if (m_keepRatioSwitch->isChecked() && m_aspect > 0.0) {
        const QSignalBlocker blocker(m_widthField);
        m_widthField->setValue(m_aspect * value);
        m_heightMm = value;
        m_widthMm = m_aspect * value;
    } else {
        m_heightMm = value;
        if (value > 0.0)
            m_aspect = m_widthMm / value;
    }
    refreshJobInfo();
    emit jobChanged();
}

void ImageEngravePanel::onDpiTextChanged(const QString &text)
{
    if (m_updating)
        return;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Such text is taken as a number still being typed, so no job change goes out for it and the
    // labels keep their last state.
    if (!ok || value < lowestDpi || value > highestDpi)
        return;
    refreshJobInfo();
    emit jobChanged();
}

// Converts the slider step to a gamma of 3 to the power of position / 100, writes it to the field
// and emits. The field must be written first, as settings() reads gamma from there.
void ImageEngravePanel::onGammaSliderChanged(int position)
{
    {
        const QSignalBlocker blocker(m_gammaField);
        // Position 50 gives 1.73. Position -100 gives 0.333, which the field's range lifts to
        // 0.34. The blocker keeps the rounded value from moving the slider in return.
        m_gammaField->setValue(std::pow(3.0, position / 100.0));
    }
    if (!m_updating)
        emitSettings();
}

// Passes a typed gamma on to the slider, whose handler does the emitting. Typing 2.00 selects step
// 63, and 3 to the power of 0.63 is 1.998, shown as 2.00 again.
void ImageEngravePanel::onGammaFieldChanged(double gamma)
{
    m_gammaSlider->setValue(gammaToSliderPosition(gamma));
}

void ImageEngravePanel::resetSettings()
{
    // A default-constructed record is what counts as recommended. Pass-Through survives the reset,
    // while any other mode goes back to the record's default.
    ImageEngraveSettings recommended;
    if (currentMode() == EngravePassThrough)
        recommended.mode = EngravePassThrough;
    setSettings(recommended);
    // setSettings is silent, so the reset is announced here, as one change instead of one per
    // control.
    emitSettings();
}

// Matches the visible controls to the mode. Hidden controls keep their values, and settings()
// still reports them, so switching modes back and forth loses nothing.
void ImageEngravePanel::refreshModeControls()
{
    const int mode = currentMode();
    m_modeDescription->setText(engraveModeDescription(mode));
    const bool toned = mode != EngravePassThrough;
    m_toneSection->setVisible(toned);
    m_enhanceSection->setVisible(toned);
    m_cutOffRow->setVisible(mode == EngraveThreshold || mode == EngraveSketch);
    m_screenSection->setVisible(mode == EngraveHalftone || mode == EngraveNewsprint);
    // In Pass-Through the density follows from the picture's pixels and the size on the bed, so
    // the DPI field has no say in the dots.
    m_dpiField->setEnabled(toned);
}

// Rebuilds all job labels from the members and fields. It emits nothing and changes no value, so
// it is fit to be called after silent updates as well.
void ImageEngravePanel::refreshJobInfo()
{
    const int d = dpi();
    // The pixels the job carries: in Pass-Through the picture's own.
    const QSize output = outputDots();
    const QString separator = QStringLiteral("   ·   ");
    m_sizeLine->setText(tr("= %1 × %2 px").arg(output.width()).arg(output.height()) + separator
                        + tr("%1 × %2 in")
                              .arg(QString::number(m_widthMm / 25.4, 'f', 2), QString::number(m_heightMm / 25.4, 'f', 2)));
    // At 254 DPI this reads 0.100 mm. The divisor is the result of dpi(), which stands in for
    // unusable text.
    m_linePitchLabel->setText(tr("%1 mm lines").arg(QString::number(25.4 / d, 'f', 3)));
    // Being too wide only changes the label's text and colour; nothing here stops the user from
    // applying.
    const bool tooWide = output.width() > widestRaster;
    if (tooWide)
        m_outputLabel->setText(tr("%1 px wide - over the %2 px limit").arg(output.width()).arg(widestRaster));
    else
        m_outputLabel->setText(tr("%1 × %2 dots").arg(output.width()).arg(output.height()));
    m_outputLabel->setProperty("warning", tooWide);
    // The style sheet evaluates property selectors when a widget is polished. Changing the
    // property alone would leave the old colour, so the style is taken off and put on again.
    m_outputLabel->style()->unpolish(m_outputLabel);
    m_outputLabel->style()->polish(m_outputLabel);
    m_layerNote->setText(tr("DPI and dot time are saved to layer %1.").arg(m_layerLabel));
    // A spacing of 0.5 mm gives 50.8, shown as 51 per inch.
    m_frequencyLabel->setText(tr("= %1 per inch").arg(QString::number(25.4 / m_dotSpacingField->value(), 'f', 0)));
}

// Pass-Through sends the picture pixel for pixel: neither the size nor the
// DPI field resizes it, so its dots are the picture's own.
QSize ImageEngravePanel::outputDots() const
{
    // Until the picture's size is known, Pass-Through also falls through to the computed grid
    // below.
    if (currentMode() == EngravePassThrough && !m_picturePixels.isEmpty())
        return m_picturePixels;
    const int d = dpi();
    // A width of 100 mm at 254 DPI gives 1000 dots. Using mmToPixels keeps the labels in step with
    // the rounding of the pipeline.
    return QSize(mmToPixels(m_widthMm, d), mmToPixels(m_heightMm, d));
}

// The density the engraved dots have on the bed: the DPI field's value,
// except in Pass-Through, where the picture's own pixels span the width.
int ImageEngravePanel::footerDpi(int dotsWide) const
{
    if (currentMode() != EngravePassThrough || !(m_widthMm > 0.0))
        return dpi();
    // 1000 picture pixels across 50.8 mm, which is 2 inches, give 500 DPI. The check above keeps a
    // zero or NaN width away from this division.
    return int(std::lround(dotsWide / (m_widthMm / 25.4)));
}

// Takes the tone-corrected picture and the engraving raster from the driver and starts the
// display. Both are kept, so that changing view, zoom or window size needs no new render.
void ImageEngravePanel::setPreview(const QImage &prepared, const QImage &engraved)
{
    m_preparedImage = prepared;
    m_engravedImage = engraved;
    // The burned share is counted with the picture; the rest of the line is
    // what the fields say now.
    if (!m_engravedImage.isNull()) {
        const QSize dots = m_engravedImage.size();
        // A snapshot of size and density at the time of delivery: later edits must not mix with
        // the burned share of this raster. The cache key tells previewLanded which count belongs
        // to it.
        m_info = PreviewInfo{m_engravedImage.cacheKey(), dots, footerDpi(dots.width()), m_widthMm, m_heightMm};
        // Makes refreshPreview ask the pool even when the picture itself is already on screen,
        // since the count is made in the same task.
        m_infoPending = true;
    }
    refreshPreview();
}

// Colours a grey raster by a lookup table of 256 entries, so the blend is worked out once per grey
// and not once per pixel.
QImage ImageEngravePanel::engravedLook(const QImage &grey)
{
    if (grey.isNull())
        return QImage();
    const QImage source = grey.format() == QImage::Format_Grayscale8 ? grey : toGrayscale8(grey);
    QRgb table[256];
    for (int v = 0; v < 256; ++v) {
        // The burned share: 1 for grey 0, 0 for grey 255. Grey 128 gives about 0.498, and red
        // becomes 234 - 175 x 0.498 = 147.
        const double f = 1.0 - v / 255.0;
        const auto channel = [f](int material, int burn) {
            return int(std::lround(material + (burn - material) * f));
        };
        table[v] = qRgb(channel(engravePanelMaterial.red(), engravePanelBurn.red()),
                        channel(engravePanelMaterial.green(), engravePanelBurn.green()),
                        channel(engravePanelMaterial.blue(), engravePanelBurn.blue()));
    }
    QImage out(source.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < source.height(); ++y) {
        const uchar *in = source.constScanLine(y);
        auto *target = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            target[x] = table[in[x]];
    }
    return out;
}

// Compares images by cache key and not by pixels, which keeps the test cheap however large the
// rasters are. Every field that influences the picture has to take part; one left out would let an
// outdated picture pass as current.
bool ImageEngravePanel::PreviewAsk::operator==(const PreviewAsk &other) const
{
    return prepared == other.prepared && engraved == other.engraved && viewMode == other.viewMode
           && size == other.size && reduced == other.reduced;
}

// Makes the picture for one view at exactly the given size. It works from its arguments alone, as
// makePreview calls it away from the GUI thread. A null result stands for nothing to show and ends
// up as an empty pixmap.
QImage ImageEngravePanel::previewPicture(const QImage &prepared, const QImage &engravedGrey, int viewMode,
                                         const QSize &size, bool reduced)
{
    const int tw = size.width();
    const int th = size.height();
    if (viewMode == Original)
        return resampleArea(toGrayscale8(prepared), tw, th);
    if (engravedGrey.isNull())
        return QImage();
    if (reduced) {
        // Area averaging turns dots into the tone they make together: one burned dot among four
        // merges to a grey of about 191. Dropping pixels instead would produce false patterns. The
        // Dots view shows these greys too while it is below 1:1.
        const QImage smaller = resampleArea(engravedGrey, tw, th);
        return viewMode == EngravedLook ? engravedLook(smaller) : smaller;
    }
    // Nearest-neighbour scaling keeps hard edges, so at 2:1 a dot becomes a clean block of 2 x 2
    // screen pixels.
    if (viewMode == Dots)
        return engravedGrey.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The blur spreads each dot into its neighbours before colouring, so that scattered dots read
    // as a tone even at 1:1 and above.
    return engravedLook(engravePanelBlur(engravedGrey)).scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// On the pool.
ImageEngravePanel::PreviewMade ImageEngravePanel::makePreview(const QImage &prepared, const QImage &engraved,
                                                              const PreviewAsk &ask)
{
    PreviewMade made;
    const QImage grey = toGrayscale8(engraved);
    // In the format the pixmap holds, so that showing it converts nothing.
    made.picture =
        previewPicture(prepared, grey, ask.viewMode, ask.size, ask.reduced).convertToFormat(QImage::Format_RGB32);
    if (!grey.isNull()) {
        qint64 burned = 0;
        // Counted row by row because scan lines are padded to a multiple of four bytes, and the
        // padding must not be counted. Only grey 0 counts as burned, which fits the raster's two
        // values, 0 and 255.
        for (int y = 0; y < grey.height(); ++y) {
            const uchar *line = grey.constScanLine(y);
            burned += std::count(line, line + grey.width(), uchar(0));
        }
        made.burned = burned;
    }
    return made;
}

// Works out which picture the current view, zoom and window size call for, and asks the pool for
// it unless it is already shown. It is the single way to a new picture, so anything that affects
// the display ends by calling it.
void ImageEngravePanel::refreshPreview()
{
    for (int i = 0; i < 3; ++i) {
        m_viewButtons[i]->setChecked(i == m_viewMode);
        m_zoomButtons[i]->setChecked(i == m_zoom);
    }
    // The engraving raster sets the scale, so 1:1 means one dot per screen pixel in all views. The
    // tone-corrected picture's own size serves only until there is a raster.
    const QSize reference = !m_engravedImage.isNull() ? m_engravedImage.size() : m_preparedImage.size();
    const int w = reference.width();
    const int h = reference.height();
    if (w <= 0 || h <= 0) {
        m_pixmapItem->setPixmap(QPixmap());
        releaseOnPool(std::move(m_shownImage));
        // Clearing both requests makes a picture that lands later differ from the wanted one, so
        // previewLanded drops it and the view stays empty.
        m_wantedPicture = PreviewAsk();
        m_shownPicture = PreviewAsk();
        // What waits may be the one that counts the dots of the line.
        if (!m_infoPending)
            m_previewPictures->dropWaiting();
        showPreviewBusy();
        return;
    }
    double scale = m_zoom == ZoomTwo ? 2.0 : 1.0;
    if (m_zoom == ZoomFit) {
        const QSize viewport = m_previewView->viewport()->size();
        // Leaves 8 pixels of margin so that the fitted picture causes no scroll bars. A raster of
        // 1600 x 800 in a viewport of 808 x 608 gets min(0.5, 0.75) = 0.5. The floor of 0.01 keeps
        // the scale positive when the viewport is tiny.
        scale = std::max(std::min((viewport.width() - 8.0) / w, (viewport.height() - 8.0) / h), 0.01);
    }
    // A very long, thin raster can round to zero on its short side: 20 dots at a scale of 0.02 are
    // 0.4 pixels. One pixel is the least that still gives a picture.
    const int tw = std::max(1, int(std::lround(w * scale)));
    const int th = std::max(1, int(std::lround(h * scale)));

    m_wantedPicture = PreviewAsk{m_preparedImage.cacheKey(), m_engravedImage.cacheKey(), m_viewMode, QSize(tw, th),
                                 scale < 1.0};
    if (!(m_wantedPicture == m_shownPicture) || m_infoPending) {
        const PreviewAsk ask = m_wantedPicture;
        // The task captures the images by value. QImage shares its data, so this costs no pixel
        // copy, and a later setPreview can replace the members while the task still reads its own.
        m_previewPictures->ask(ask, [prepared = m_preparedImage, engraved = m_engravedImage, ask]() {
            return makePreview(prepared, engraved, ask);
        });
    } else {
        // The wanted picture is on screen again, for instance after switching a view there and
        // back, so a request still waiting has become pointless.
        m_previewPictures->dropWaiting();
    }
    showPreviewBusy();

    if (m_viewMode == EngravedLook)
        m_hintLabel->setText(tr("Simulation of the finished piece"));
    else if (m_viewMode == Original)
        m_hintLabel->setText(tr("Your picture with the tone settings"));
    else
        m_hintLabel->setText(scale < 1.0 ? tr("Zoom to 1:1 to see each dot") : tr("Each square is one laser dot"));
}

void ImageEngravePanel::showInfo(qint64 burned)
{
    // The product is formed in double because width times height could exceed an int. It cannot be
    // zero, as m_info is filled only from an image that is not null. For 1000 x 500 dots, 125000
    // burned ones make 25%.
    const double share = 100.0 * double(burned) / (double(m_info.dots.width()) * double(m_info.dots.height()));
    const QString separator = QStringLiteral("   ·   ");
    m_infoLabel->setText(tr("%1 × %2 dots").arg(m_info.dots.width()).arg(m_info.dots.height()) + separator
                         + tr("%1 DPI").arg(m_info.dpi) + separator
                         + tr("%1 × %2 mm").arg(QString::number(m_info.widthMm, 'f', 1),
                                               QString::number(m_info.heightMm, 'f', 1))
                         + separator + tr("%1% burned").arg(QString::number(share, 'f', 0)));
}

// Pictures and counts of earlier pictures, views or sizes land late and are
// dropped, all but the count of the dots still shown.
void ImageEngravePanel::previewLanded(const PreviewAsk &ask, PreviewMade made)
{
    // Checked before the picture is judged, because the count depends on the raster alone: a
    // result for an old zoom still carries the right number. The key comparison rejects counts of
    // an earlier raster.
    if (m_infoPending && made.burned >= 0 && ask.engraved == m_info.engraved) {
        m_infoPending = false;
        showInfo(made.burned);
    }
    // The user has moved on to another view, size or image. The large buffer is handed to the pool
    // to be freed, and the picture on screen stays until the wanted one lands.
    if (!(ask == m_wantedPicture)) {
        releaseOnPool(std::move(made.picture));
        showPreviewBusy();
        return;
    }
    m_shownPicture = ask;
    // The pixmap shares the picture's pixels, which the panel keeps so that
    // they are freed on the pool once the next picture is shown.
    QImage before = std::exchange(m_shownImage, std::move(made.picture));
    // The new pixmap replaces the old one before the previous image is released below. In the
    // other order the old pixmap would still hold those pixels.
    m_pixmapItem->setPixmap(m_shownImage.isNull() ? QPixmap() : QPixmap::fromImage(m_shownImage));
    releaseOnPool(std::move(before));
    m_pixmapItem->setTransformationMode(Qt::FastTransformation);
    // The scene does not shrink by itself when a smaller picture follows a larger one, so its
    // extent is set to the new size; centring and scroll range depend on it.
    m_previewScene->setSceneRect(0, 0, ask.size.width(), ask.size.height());
    m_previewView->resetTransform();
    showPreviewBusy();
}

void ImageEngravePanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A finished entry must never apply or close the panel.
        event->accept();
        return;
    // Handled here because the base class would only reject the dialog, and the owner would not
    // hear that the changes are to be discarded.
    case Qt::Key_Escape:
        event->accept();
        emit discardRequested();
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Only the Fit zoom depends on the viewport. Dragging the window edge asks for many sizes in a
// row, and previewLanded shows just the one that matches the last request.
void ImageEngravePanel::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_zoom == ZoomFit)
        refreshPreview();
}

// Closing the window by its frame counts as Cancel, so it sends the same request to discard before
// the base class handles the event.
void ImageEngravePanel::closeEvent(QCloseEvent *event)
{
    emit discardRequested();
    QDialog::closeEvent(event);
}

void ImageEngravePanel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The fit scale needs the laid-out viewport.
    QTimer::singleShot(0, this, &ImageEngravePanel::refreshPreview);
}
