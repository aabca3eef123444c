// The camera window of CameraPage: its structure, local links and toggles,
// the marker hint and the window's size and place on screen.

#include "camera/CameraPage.h"

#include "app/DialogTheme.h"
#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/ToggleSwitch.h"
#include "camera/CameraPreview.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>

#include <algorithm>

namespace {

// The read-outs before a position is known: it reads as none, so that no
// move starts from it.
const char unknownPositionText[] = QT_TRANSLATE_NOOP("CameraPage", "X: --  Y: --");

// The layout has no parent yet: the caller must add it to another layout, which then takes it
// over. Margins are zero because these rows sit inside card bodies or other layouts, where extra
// edges would push them out of line with their neighbours.
QHBoxLayout *cameraRow(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// Passing body as the parent installs the layout on it at once. A widget accepts a single layout,
// so call this once per body, and not for a body that gets its own row or grid, as the Fit and
// Detection cards do.
QVBoxLayout *cameraBodyLayout(QWidget *body, int spacing)
{
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The object name gives it the look of a link through the style sheet. It is a plain click button;
// a caller that needs an on/off link, such as the advanced settings one, makes it checkable
// itself.
QToolButton *cameraLink(const QString &text, QWidget *parent)
{
    auto *link = new QToolButton(parent);
    link->setObjectName(QStringLiteral("cameraLinkBtn"));
    link->setCursor(Qt::PointingHandCursor);
    link->setText(text);
    link->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return link;
}

// The validator is handed over and must not be null. QLineEdit does not take ownership in
// setValidator, so it is made a child of the edit and is deleted with it. The start text is set
// before the validator and is not checked, so callers must pass one that fits the range.
QLineEdit *cameraEdit(const QString &text, QValidator *validator, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    validator->setParent(edit);
    edit->setValidator(validator);
    return edit;
}

// Both limits are allowed values and at most three decimals are accepted, so -12.345 fits the
// offset range. Standard notation shuts out exponents such as 1e3.
QDoubleValidator *cameraDecimals(double bottom, double top)
{
    auto *validator = new QDoubleValidator(bottom, top, 3);
    validator->setNotation(QDoubleValidator::StandardNotation);
    // The values are read with a point, whatever the user's locale.
    validator->setLocale(QLocale::c());
    return validator;
}

// A window has a handle only once its native window exists, so a dialog that was never shown
// cannot tell its screen. That is why openPositioningView passes the page, which leads to the main
// window's screen. Without a handle the primary screen is used; this may be null when there is no
// screen at all, so callers test the result.
QScreen *cameraScreenOf(const QWidget *widget)
{
    if (widget) {
        if (const QWindow *handle = widget->window()->windowHandle()) {
            if (QScreen *screen = handle->screen())
                return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

// Builds from the outside in: dialog, splitter with picture and options, status row, jog bar.
// Steps that need the finished tree follow: the button loop, the style sheet, the connections and
// the first setMode. Nothing is shown here; openPositioningView gives the window its size and
// shows it.
void CameraPage::buildWindow()
{
    // As a child of the page the dialog is deleted with it and stays in front of the main window.
    // It is not modal, so the main window can be used while the camera is open.
    m_cameraWindow = new QDialog(this);
    m_cameraWindow->setObjectName(QStringLiteral("cameraWindow"));
    m_cameraWindow->setWindowTitle(tr("Camera"));
    m_cameraWindow->setModal(false);
    m_cameraWindow->setSizeGripEnabled(true);
    m_cameraWindow->setAttribute(Qt::WA_StyledBackground, true);
    // Starts from the flags the dialog already has, so that it remains a dialog, then adds the two
    // title bar buttons and takes away the question mark. setWindowFlags hides a widget that is
    // visible, so this belongs before the first show.
    m_cameraWindow->setWindowFlags((m_cameraWindow->windowFlags() | Qt::WindowMinimizeButtonHint
                                    | Qt::WindowMaximizeButtonHint)
                                   & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(m_cameraWindow);
    layout->setContentsMargins(px(12), px(12), px(12), px(12));
    layout->setSpacing(px(8));

    m_splitter = new QSplitter(Qt::Horizontal, m_cameraWindow);
    m_splitter->setObjectName(QStringLiteral("cameraSplitter"));
    // Keeps a drag from squeezing either side to nothing. Hiding the options is left to the
    // toggle, which also remembers the widths.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(px(8));

    m_windowPreview = new CameraPreview(m_splitter, true);
    m_windowPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_splitter->addWidget(m_windowPreview);

    // The toggle and the scroll area are neighbours inside this host. Hiding the scroll area
    // therefore leaves a narrow strip with the toggle, from which the options can be brought back.
    m_optionsHost = new QWidget(m_splitter);
    auto *hostLayout = new QHBoxLayout(m_optionsHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(px(6));
    m_optionsToggle = new QToolButton(m_optionsHost);
    m_optionsToggle->setObjectName(QStringLiteral("cameraOptionsToggle"));
    m_optionsToggle->setCheckable(true);
    m_optionsToggle->setChecked(true);
    m_optionsToggle->setCursor(Qt::PointingHandCursor);
    m_optionsToggle->setFixedWidth(px(18));
    m_optionsToggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_optionsToggle->setIconSize(QSize(px(12), px(12)));
    m_optionsToggle->setIcon(optionsToggleIcon(-90));
    m_optionsToggle->setToolTip(tr("Hide options: a larger picture. Jog, Detect and Read Position stay on the bar."));
    hostLayout->addWidget(m_optionsToggle);

    m_optionsScroll = new QScrollArea(m_optionsHost);
    m_optionsScroll->setObjectName(QStringLiteral("cameraOptionsScroll"));
    m_optionsScroll->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport, so hints wrap instead of running out to the
    // right, where no horizontal scroll bar could reach them.
    m_optionsScroll->setWidgetResizable(true);
    m_optionsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_optionsScroll->viewport()->setObjectName(QStringLiteral("cameraOptionsViewport"));
    // These limits hold for the splitter drag while the options are shown. A hidden scroll area no
    // longer counts in the host's layout, which is what lets onOptionsToggled shrink the host to
    // the width of the toggle.
    m_optionsScroll->setMinimumWidth(px(340));
    m_optionsScroll->setMaximumWidth(px(640));
    // The column comes back with its layout complete, as QScrollArea expects a widget's layout to
    // be in place before setWidget. The call also creates the panels and the brightness slider
    // that are connected further down.
    m_optionsScroll->setWidget(buildOptionsColumn(m_optionsScroll));
    hostLayout->addWidget(m_optionsScroll, 1);

    m_splitter->addWidget(m_optionsHost);
    // When the window grows, the picture takes the added width and the options keep theirs.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    layout->addWidget(m_splitter, 1);

    // The status row lies below the splitter, so it stays in view whatever the options show.
    // Picture and text of the marker hint start hidden and appear through setMarkerHint; the
    // status text takes the remaining width.
    auto *status = cameraRow(px(8));
    m_markerHintPicture = new QLabel(m_cameraWindow);
    m_markerHintPicture->hide();
    m_markerHintText = new QLabel(m_cameraWindow);
    m_markerHintText->setWordWrap(true);
    m_markerHintText->hide();
    m_statusLabel = new QLabel(m_cameraWindow);
    m_statusLabel->setObjectName(QStringLiteral("cameraStatus"));
    m_statusLabel->setWordWrap(true);
    status->addWidget(m_markerHintPicture);
    status->addWidget(m_markerHintText);
    status->addWidget(m_statusLabel, 1);
    layout->addLayout(status);

    layout->addWidget(buildJogBar(m_cameraWindow));

    // Return in a line edit must never press a button of the dialog.
    for (QPushButton *button : m_cameraWindow->findChildren<QPushButton *>()) {
        // Push buttons in a QDialog are auto-default unless told otherwise. The search covers
        // nested children too, but finds only buttons that exist by now, so it has to follow the
        // options column and the jog bar. A push button added to the window later must be switched
        // off separately.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_cameraWindow->setStyleSheet(windowStyleSheet());

    // Escape and the title bar's close button end in rejected. closePositioningView uses hide,
    // which does not send that signal, and therefore emits for itself; so either way of closing is
    // reported once.
    connect(m_cameraWindow, &QDialog::rejected, this, [this] { emit positioningViewChanged(false); });
    // Reports a changed picture size after a drag. QSplitter sends this signal for a moved handle
    // but not for setSizes, so onOptionsToggled has to report its own change.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_cameraWindow->isVisible())
            emit positioningViewChanged(true);
    });
    // Connected only now, after setChecked(true) on the toggle: otherwise onOptionsToggled would
    // run on a half-built window, before the scroll area exists.
    connect(m_optionsToggle, &QAbstractButton::toggled, this, &CameraPage::onOptionsToggled);
    connect(m_brightnessSlider, &QSlider::valueChanged, this,
            [this](int value) { m_brightnessValue->setText(brightnessText(value)); });

    // No segment has been checked so far, so the start mode is applied explicitly although m_mode
    // is already 0. It comes last because the panels, segments and status row have to exist first.
    setMode(0);
}

// Stacks the parts from top to bottom: the light marks switch, the mode segments, the three mode
// panels, then the advanced settings. The switch and the advanced link stand outside the mode
// panels, so they do not belong to one mode. The finished column goes into the scroll area.
QWidget *CameraPage::buildOptionsColumn(QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(QStringLiteral("cameraOptionsColumn"));
    column->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, px(6), 0);
    layout->setSpacing(px(8));

    const Card lightCard = makeCard(QString(), column);
    auto *lightRow = new QHBoxLayout(lightCard.body);
    lightRow->setContentsMargins(0, 0, 0, 0);
    lightRow->setSpacing(px(8));
    m_lightMarksSwitch = new ToggleSwitch(lightCard.body);
    m_lightMarksSwitch->setCompact(true);
    m_lightMarksSwitch->setToolTip(
        tr("On: the marks are light on a dark ground - an engraving in clear or black acrylic, white on dark "
           "stock. Off: dark marks on a light ground - printed paper, a burn on wood. Only that kind is looked "
           "for, so the bed showing through or a sheet's edge is not taken for a mark."));
    lightRow->addWidget(m_lightMarksSwitch);
    lightRow->addWidget(makeCaption(tr("Light marks on dark material"), lightCard.body));
    lightRow->addStretch(1);
    layout->addWidget(lightCard.card);

    auto *segmentBar = new QWidget(column);
    segmentBar->setObjectName(QStringLiteral("cameraSegBar"));
    // Lets a plain widget draw the background and rounded corners that the style sheet gives it by
    // object name. The options column, the next step box and the jog bar set it for the same
    // reason.
    segmentBar->setAttribute(Qt::WA_StyledBackground, true);
    auto *segmentLayout = new QHBoxLayout(segmentBar);
    segmentLayout->setContentsMargins(3, 3, 3, 3);
    segmentLayout->setSpacing(3);
    m_segmentGroup = new QButtonGroup(this);
    m_segmentGroup->setExclusive(true);
    // The doubled ampersand shows as one on a button; a single one would be taken as the mark of a
    // keyboard shortcut.
    const struct
    {
        QString text;
        QString tip;
    } segments[] = {
        {tr("Print && Cut"), tr("Every sheet: find the printed marks and align the job to them")},
        {tr("Setup"), tr("Once: the camera's orientation, scale and offset from the laser")},
    };
    for (const auto &segment : segments) {
        auto *button = new QPushButton(segment.text, segmentBar);
        button->setObjectName(QStringLiteral("cameraSegBtn"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        button->setToolTip(segment.tip);
        segmentLayout->addWidget(button, 1);
        // The id is the list's size before the button is appended, so the first gets 0 and the
        // second 1. These ids go straight to setMode as mode numbers, so a new segment must keep
        // the order of the modes.
        m_segmentGroup->addButton(button, int(m_segmentButtons.size()));
        m_segmentButtons << button;
    }
    layout->addWidget(segmentBar);
    // idClicked comes from a user's click and not from setChecked, so setMode can be called from
    // code, and buttons checked from code, without this connection firing back.
    connect(m_segmentGroup, &QButtonGroup::idClicked, this, &CameraPage::setMode);

    // The order fixes the meaning of the index: 0 Print & Cut, 1 Setup, 2 Single mark. All three
    // go into the same layout, where a hidden panel takes no room.
    m_panels << buildPrintCutPanel(column) << buildSetupPanel(column) << buildSingleMarkPanel(column);
    for (QWidget *panel : qAsConst(m_panels))
        layout->addWidget(panel);

    m_advancedLink = cameraLink(tr("Show advanced settings"), column);
    m_advancedLink->setCheckable(true);
    layout->addWidget(m_advancedLink, 0, Qt::AlignLeft);
    m_advancedPanel = buildAdvancedPanel(column);
    m_advancedPanel->hide();
    layout->addWidget(m_advancedPanel);
    // Takes up the spare height, so that short panels stay at the top instead of being spread over
    // the column.
    layout->addStretch(1);

    // Panel and link text follow the checked state, not the click. Code can thus close the
    // settings with setChecked(false), as the Open Single Mark button does, and both stay in step.
    connect(m_advancedLink, &QAbstractButton::toggled, this, [this](bool on) {
        m_advancedPanel->setVisible(on);
        m_advancedLink->setText(on ? tr("Hide advanced settings") : tr("Show advanced settings"));
    });
    return column;
}

// One card with the whole job of aligning a sheet: layer choice, a block for each of the four
// marks, the next step box, then the warnings and details. Widgets that matter only in some states
// are created here and hidden, so their handles exist from the start.
QWidget *CameraPage::buildPrintCutPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *panelLayout = cameraBodyLayout(panel, px(8));
    const Card card = makeCard(tr("Print & Cut"), panel);
    panelLayout->addWidget(card.card);
    auto *body = cameraBodyLayout(card.body, px(10));
    QWidget *host = card.body;

    auto *layerRow = cameraRow(px(8));
    layerRow->addWidget(makeCaption(tr("Mark layer"), host));
    m_markLayerCombo = new QComboBox(host);
    // The item carries -1 as its data, which tells Automatic apart from a real layer without
    // relying on its position or its translated text.
    m_markLayerCombo->addItem(tr("Automatic"), QVariant(int(-1)));
    m_markLayerCombo->setToolTip(tr("The layer that holds the registration marks. Automatic: the first layer with "
                                    "Output off that holds only small vector marks. The marks are lettered A-D by "
                                    "position and shown on the canvas."));
    layerRow->addWidget(m_markLayerCombo, 1);
    body->addLayout(layerRow);

    m_markLayerHint = makeHint(QString(), host);
    body->addWidget(m_markLayerHint);
    m_markLayerWarning = new QLabel(host);
    m_markLayerWarning->setObjectName(QStringLiteral("cameraStreamState"));
    m_markLayerWarning->setWordWrap(true);
    // The style sheet can select on this property, so the label gets the look of an unavailable
    // stream. Qt evaluates such a selector when it polishes a widget: set here it works at once,
    // but a later change needs a new polish.
    m_markLayerWarning->setProperty("state", QStringLiteral("unavailable"));
    m_markLayerWarning->hide();
    body->addWidget(m_markLayerWarning);

    const QStringList letters{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    // Makes one block per mark and appends to four lists in each pass, so an index means the same
    // mark in all of them: 2 is mark C for its texts as well as its buttons. A widget added to one
    // list only would shift the others against it.
    for (const QString &letter : letters) {
        auto *grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(px(8));
        grid->setVerticalSpacing(px(2));
        grid->setColumnStretch(1, 1);
        auto *id = new QLabel(letter, host);
        id->setObjectName(QStringLiteral("cameraMarkerId"));
        id->setFixedSize(px(24), px(24));
        id->setAlignment(Qt::AlignCenter);
        // The letter spans the three rows of the block: what was found, what was captured, and the
        // buttons. Only the second column stretches, so the texts start at the same place for each
        // mark.
        grid->addWidget(id, 0, 0, 3, 1, Qt::AlignTop);
        QLabel *found = makeHint(tr("%1: no mark").arg(letter), host);
        QLabel *captured = makeHint(tr("%1: not captured").arg(letter), host);
        grid->addWidget(found, 0, 1);
        grid->addWidget(captured, 1, 1);
        auto *buttons = cameraRow(px(4));
        QPushButton *capture = makeButton(tr("Capture"), QStringLiteral("cameraChipBtn"), host);
        capture->setToolTip(tr("Store the detected centre, at the current head position, as marker %1").arg(letter));
        QPushButton *move = makeButton(tr("Move"), QStringLiteral("cameraChipBtn"), host);
        move->setToolTip(tr("Move the laser to captured marker %1").arg(letter));
        buttons->addWidget(capture);
        buttons->addWidget(move);
        buttons->addStretch(1);
        grid->addLayout(buttons, 2, 1);
        body->addLayout(grid);
        m_markFoundLabels << found;
        m_markCaptureLabels << captured;
        m_captureButtons << capture;
        m_moveButtons << move;
    }

    auto *nextBox = new QWidget(host);
    // The name links the box to its rule in windowStyleSheet, which sets it off from the rest of
    // the card.
    nextBox->setObjectName(QStringLiteral("cameraNextBox"));
    nextBox->setAttribute(Qt::WA_StyledBackground, true);
    auto *nextLayout = new QVBoxLayout(nextBox);
    nextLayout->setContentsMargins(px(10), px(10), px(10), px(10));
    nextLayout->setSpacing(px(8));
    m_nextStepText = new QLabel(nextBox);
    m_nextStepText->setObjectName(QStringLiteral("cameraNextStepText"));
    m_nextStepText->setWordWrap(true);
    nextLayout->addWidget(m_nextStepText);
    m_nextStepButton = makeButton(tr("Find Marks"), QStringLiteral("cameraPrimaryBtn"), nextBox);
    nextLayout->addWidget(m_nextStepButton);
    // Search Here and Skip sit in a widget of their own, so one call shows or hides both. A bare
    // layout could not be hidden.
    m_searchRow = new QWidget(nextBox);
    auto *searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(px(6));
    m_searchHereButton = makeButton(tr("Search Here"), QStringLiteral("cameraPrimaryBtn"), m_searchRow);
    m_searchHereButton->setToolTip(tr("Look for the mark at the head's position now, and around it"));
    m_skipButton = makeButton(tr("Skip"), QStringLiteral("cameraSecondaryBtn"), m_searchRow);
    m_skipButton->setToolTip(tr("Leave this mark out and go on to the next. The fit needs three marks"));
    searchLayout->addWidget(m_searchHereButton, 1);
    searchLayout->addWidget(m_skipButton, 1);
    m_searchRow->hide();
    nextLayout->addWidget(m_searchRow);
    body->addWidget(nextBox);

    m_mismatchWarning = new QLabel(host);
    // Shares its name and state with the layer warning above and so looks the same. It starts
    // hidden, as there is no fit to judge before marks are captured.
    m_mismatchWarning->setObjectName(QStringLiteral("cameraStreamState"));
    m_mismatchWarning->setWordWrap(true);
    m_mismatchWarning->setProperty("state", QStringLiteral("unavailable"));
    m_mismatchWarning->hide();
    body->addWidget(m_mismatchWarning);

    m_useFitAnywayButton = makeButton(tr("Use This Fit Anyway"), QStringLiteral("cameraSecondaryBtn"), host);
    m_useFitAnywayButton->setToolTip(
        tr("Align Frame, Run and Send to this fit although a mark does not match the others"));
    m_useFitAnywayButton->hide();
    body->addWidget(m_useFitAnywayButton);

    m_capturedCountLabel =
        makeHint(tr("Captured markers: 0. Capture at least 3 matched markers to solve alignment."), host);
    body->addWidget(m_capturedCountLabel);

    m_newSheetButton = makeButton(tr("New Sheet"), QStringLiteral("cameraSecondaryBtn"), host);
    m_newSheetButton->setToolTip(
        tr("Forget the captured marks, for the next sheet. Jobs run unaligned until marks are found again"));
    body->addWidget(m_newSheetButton);

    // Unlike the advanced link this one is not checkable. Whether the details are shown is read
    // from the label itself, in onDetailsClicked.
    m_detailsLink = cameraLink(tr("Show details"), host);
    body->addWidget(m_detailsLink, 0, Qt::AlignLeft);

    m_diagnosticsLabel = new QLabel(host);
    m_diagnosticsLabel->setObjectName(QStringLiteral("cameraDiagnostics"));
    m_diagnosticsLabel->setWordWrap(true);
    m_diagnosticsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // This explicit hide is what onDetailsClicked finds through isHidden, so the first click shows
    // the text. The link starts with the matching wording.
    m_diagnosticsLabel->hide();
    body->addWidget(m_diagnosticsLabel);
    return panel;
}

// Three numbered cards in the order they have to be worked through: orientation, then the dot,
// then the measurement that uses the dot. The hidden and disabled buttons set the start of that
// path.
QWidget *CameraPage::buildSetupPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *panelLayout = cameraBodyLayout(panel, px(8));

    const Card orientation = makeCard(tr("1   Orientation"), panel);
    auto *orientationBody = cameraBodyLayout(orientation.body, px(8));
    orientationBody->addWidget(makeHint(
        tr("Jog right: the picture should slide left. Jog down: it should slide up. Turn it until both do."),
        orientation.body));
    auto *rotateRow = cameraRow(px(10));
    rotateRow->addWidget(makeCaption(tr("Rotate"), orientation.body));
    m_orientationCombo = new QComboBox(orientation.body);
    // The entries run in quarter turns, so the index times 90 is the clockwise turn: index 3 gives
    // 270°, the same as 90° anticlockwise. They carry no other data, so a changed order would
    // change the meaning of an index.
    m_orientationCombo->addItems({tr("0°"), tr("90° clockwise"), tr("180°"), tr("90° anticlockwise")});
    m_orientationCombo->setToolTip(tr("A camera mounted on its side needs 90°; one mounted upside down needs 180°. "
                                      "Saved as soon as it is changed"));
    rotateRow->addWidget(m_orientationCombo, 1);
    rotateRow->addSpacing(px(6));
    m_mirrorCheck = new QCheckBox(tr("Mirror"), orientation.body);
    m_mirrorCheck->setToolTip(tr("Flip the picture left to right, after turning it"));
    rotateRow->addWidget(m_mirrorCheck);
    orientationBody->addLayout(rotateRow);
    panelLayout->addWidget(orientation.card);

    const Card dot = makeCard(tr("2   Engrave a calibration dot"), panel);
    auto *dotBody = cameraBodyLayout(dot.body, px(8));
    m_dotStepHint = makeHint(QString(), dot.body);
    dotBody->addWidget(m_dotStepHint);
    auto *sizeRow = cameraRow(px(6));
    sizeRow->addWidget(makeCaption(tr("Dot size"), dot.body));
    // A diameter in millimetres, typed with a decimal point. As the scale is found from this
    // number, a wrong one falsifies it in proportion: a dot of 6 mm entered as 3 would double the
    // pixels per millimetre.
    m_markDiameterEdit = cameraEdit(QStringLiteral("6.00"), cameraDecimals(0, 1000), dot.body);
    m_markDiameterEdit->setFixedWidth(px(72));
    m_markDiameterEdit->setToolTip(tr("The calibration circle's diameter, in mm. Detect in Setup sets the px/mm "
                                      "scale from it; elsewhere the saved scale is used, whatever the mark's size"));
    sizeRow->addWidget(m_markDiameterEdit);
    sizeRow->addWidget(makeCaption(tr("mm"), dot.body));
    sizeRow->addStretch(1);
    dotBody->addLayout(sizeRow);
    m_createCalibrationJobButton = makeButton(tr("Create Calibration Job"), QStringLiteral("cameraPrimaryBtn"),
                                              dot.body);
    m_createCalibrationJobButton->setToolTip(tr("Open a separate plot containing the calibration dot"));
    dotBody->addWidget(m_createCalibrationJobButton);
    m_recordEngravingButton = makeButton(tr("Record Engraving Position"), QStringLiteral("cameraPrimaryBtn"),
                                         dot.body);
    m_recordEngravingButton->setToolTip(tr("Press after the dot is engraved, before jogging"));
    // Create Calibration Job is the visible button at first. There is no position to record until
    // a dot has been engraved.
    m_recordEngravingButton->hide();
    dotBody->addWidget(m_recordEngravingButton);
    auto *positionRow = cameraRow(px(8));
    positionRow->addWidget(makeCaption(tr("Engraving position"), dot.body));
    m_engravingPositionValue = makeValue(dot.body);
    positionRow->addWidget(m_engravingPositionValue, 1);
    dotBody->addLayout(positionRow);
    panelLayout->addWidget(dot.card);

    const Card measure = makeCard(tr("3   Measure scale and offset"), panel);
    auto *measureBody = cameraBodyLayout(measure.body, px(8));
    measureBody->addWidget(makeHint(tr("Jog until the whole dot is in the picture. If calipers give it another "
                                       "size, correct Dot size. Then Measure."),
                                    measure.body));
    m_measureButton = makeButton(tr("Measure Scale && Offset"), QStringLiteral("cameraPrimaryBtn"), measure.body);
    // Starts disabled, since at this point there is neither a dot nor a recorded engraving
    // position to measure against.
    m_measureButton->setEnabled(false);
    m_measureButton->setToolTip(tr("Finds the dot: its size gives the scale, its place the camera's offset from "
                                   "the laser. Both are saved"));
    measureBody->addWidget(m_measureButton);
    m_scaleStateLabel = new QLabel(measure.body);
    m_scaleStateLabel->setObjectName(QStringLiteral("cameraStepState"));
    m_scaleStateLabel->setWordWrap(true);
    m_offsetStateLabel = new QLabel(measure.body);
    m_offsetStateLabel->setObjectName(QStringLiteral("cameraStepState"));
    m_offsetStateLabel->setWordWrap(true);
    measureBody->addWidget(m_scaleStateLabel);
    measureBody->addWidget(m_offsetStateLabel);
    m_cancelSetupButton = makeButton(tr("Cancel Setup"), QStringLiteral("cameraSecondaryBtn"), measure.body);
    m_cancelSetupButton->hide();
    measureBody->addWidget(m_cancelSetupButton);
    measureBody->addWidget(
        makeHint(tr("Measure again when the camera is moved, or its height or focus changed."), measure.body));
    panelLayout->addWidget(measure.card);
    return panel;
}

// Reached through the advanced settings instead of a segment, hence the link back at its top. The
// two cards follow the work: find the mark, then move the laser by it.
QWidget *CameraPage::buildSingleMarkPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *panelLayout = cameraBodyLayout(panel, px(8));

    m_backLink = cameraLink(tr("‹  Back to Print & Cut"), panel);
    panelLayout->addWidget(m_backLink, 0, Qt::AlignLeft);
    connect(m_backLink, &QAbstractButton::clicked, this, [this] { setMode(0); });
    panelLayout->addWidget(
        makeHint(tr("Single mark: place a job by one printed mark, without turning or resizing it."), panel));

    const Card detection = makeCard(tr("Detection"), panel);
    auto *detectionGrid = new QGridLayout(detection.body);
    detectionGrid->setContentsMargins(0, 0, 0, 0);
    detectionGrid->setHorizontalSpacing(px(8));
    detectionGrid->setVerticalSpacing(px(6));
    detectionGrid->setColumnStretch(1, 1);
    detectionGrid->addWidget(makeCaption(tr("Type"), detection.body), 0, 0);
    m_markTypeCombo = new QComboBox(detection.body);
    m_markTypeCombo->addItems({tr("Circle"), tr("Cross")});
    m_markTypeCombo->setToolTip(tr("Choose the shape to locate in Single mark mode"));
    detectionGrid->addWidget(m_markTypeCombo, 0, 1);
    detectionGrid->addWidget(makeCaption(tr("Search Zone"), detection.body), 1, 0);
    auto *zoneRow = cameraRow(px(5));
    // The switch is on from the start, in agreement with the filled-in zone size beside it.
    m_searchZoneSwitch = new ToggleSwitch(detection.body);
    m_searchZoneSwitch->setCompact(true);
    m_searchZoneSwitch->setChecked(true);
    m_searchZoneSwitch->setToolTip(tr("Show the search zone and look for the mark only inside it"));
    zoneRow->addWidget(m_searchZoneSwitch);
    zoneRow->addSpacing(px(2));
    zoneRow->addWidget(makeCaption(tr("W"), detection.body));
    // Whole pixels from 20 to 2000. The validator refuses only text that cannot become valid, so
    // on the way to 120 the edit holds 1 and then 12, which are below the limit. Code that reads
    // the text while it is typed has to allow for that.
    m_zoneWidthEdit = cameraEdit(QStringLiteral("120"), new QIntValidator(20, 2000), detection.body);
    m_zoneWidthEdit->setFixedWidth(px(52));
    zoneRow->addWidget(m_zoneWidthEdit);
    zoneRow->addWidget(makeCaption(tr("H"), detection.body));
    m_zoneHeightEdit = cameraEdit(QStringLiteral("90"), new QIntValidator(20, 2000), detection.body);
    m_zoneHeightEdit->setFixedWidth(px(52));
    zoneRow->addWidget(m_zoneHeightEdit);
    zoneRow->addWidget(makeCaption(tr("px"), detection.body));
    zoneRow->addStretch(1);
    detectionGrid->addLayout(zoneRow, 1, 1);
    panelLayout->addWidget(detection.card);

    const Card position = makeCard(tr("Position"), panel);
    auto *positionGrid = new QGridLayout(position.body);
    positionGrid->setContentsMargins(0, 0, 0, 0);
    positionGrid->setHorizontalSpacing(px(8));
    positionGrid->setVerticalSpacing(px(6));
    positionGrid->setColumnStretch(1, 1);
    // The hint fills row 0 across both columns. The value rows start at 1 for that reason.
    positionGrid->addWidget(makeHint(tr("Jog the mark into the green box, Detect Mark, then Read Position. Send "
                                        "the laser to the mark's centre or top-left."),
                                     position.body),
                            0, 0, 1, 2);
    m_headValue = makeValue(position.body);
    m_laserStartValue = makeValue(position.body);
    m_jobTopLeftValue = makeValue(position.body);
    // These three depend on a position that has not been read yet, so they show dashes. The text
    // is marked for translation in the context CameraPage, the one tr looks in here. The offset is
    // different: it is a setting and starts with real zeros.
    for (QLabel *value : {m_headValue, m_laserStartValue, m_jobTopLeftValue})
        value->setText(tr(unknownPositionText));
    m_offsetValue = makeValue(position.body);
    m_offsetValue->setText(tr("X: 0.00  Y: 0.00"));
    const struct
    {
        QString caption;
        QLabel *value;
    } rows[] = {
        {tr("Head"), m_headValue},
        {tr("Laser Start"), m_laserStartValue},
        {tr("Job Top-Left"), m_jobTopLeftValue},
        {tr("Offset"), m_offsetValue},
    };
    // Counts on through the loop: the four values take rows 1 to 4, which leaves row 5 for the two
    // move buttons. A further entry in the table moves the buttons down by itself.
    int row = 1;
    for (const auto &entry : rows) {
        positionGrid->addWidget(makeCaption(entry.caption, position.body), row, 0);
        positionGrid->addWidget(entry.value, row, 1);
        ++row;
    }
    auto *moves = cameraRow(px(6));
    m_moveToCenterButton = makeButton(tr("Move to Center"), QStringLiteral("cameraMachineBtn"), position.body);
    m_moveToCenterButton->setToolTip(
        tr("Move the laser to Laser Start: the detected centre plus the saved camera-to-laser offset"));
    m_moveToTopLeftButton = makeButton(tr("Move to Top-Left"), QStringLiteral("cameraMachineBtn"), position.body);
    m_moveToTopLeftButton->setToolTip(tr("Move the laser to the job's top-left: Laser Start less the marker radius"));
    moves->addWidget(m_moveToCenterButton, 1);
    moves->addWidget(m_moveToTopLeftButton, 1);
    positionGrid->addLayout(moves, row, 0, 1, 2);
    panelLayout->addWidget(position.card);
    panelLayout->addStretch(1);
    return panel;
}

// Settings that are seldom needed, one card per subject, shown below whichever mode panel is open.
// The slider, the stream line and the single mark button made here are also used by other parts of
// the page.
QWidget *CameraPage::buildAdvancedPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *panelLayout = cameraBodyLayout(panel, px(8));

    const Card fit = makeCard(tr("Fit"), panel);
    auto *fitRow = new QHBoxLayout(fit.body);
    fitRow->setContentsMargins(0, 0, 0, 0);
    fitRow->setSpacing(px(8));
    fitRow->addWidget(makeCaption(tr("Fit"), fit.body));
    m_fitModeCombo = new QComboBox(fit.body);
    // The entries carry no data and their texts are translated, so only the position tells them
    // apart. Automatic has to remain at 0, the index that is chosen below.
    m_fitModeCombo->addItems({tr("Auto (recommended)"), tr("Keep size"), tr("Resize evenly"), tr("Resize and stretch")});
    m_fitModeCombo->setCurrentIndex(0);
    m_fitModeCombo->setToolTip(
        tr("Keep size: move and turn the job. Resize evenly: also one scale. Resize and stretch: also a separate "
           "scale across and down, for a printer that stretches the sheet - needs 4 marks. Auto resizes evenly, "
           "and stretches only when 4 marks show a stretch."));
    fitRow->addWidget(m_fitModeCombo, 1);
    panelLayout->addWidget(fit.card);

    const Card offset = makeCard(tr("Camera-to-laser offset"), panel);
    auto *offsetBody = cameraBodyLayout(offset.body, px(8));
    auto *offsetGrid = new QGridLayout;
    offsetGrid->setContentsMargins(0, 0, 0, 0);
    offsetGrid->setHorizontalSpacing(px(8));
    offsetGrid->setVerticalSpacing(px(6));
    // The two edits stand in columns 2 and 4 and share the spare width equally; the captions in
    // between keep their natural width.
    offsetGrid->setColumnStretch(2, 1);
    offsetGrid->setColumnStretch(4, 1);
    // Negative values are allowed because the camera may sit on either side of the laser. Both
    // edits take the range from -10000 to 10000 mm, with a point and up to three decimals.
    m_offsetXEdit = cameraEdit(QStringLiteral("0.00"), cameraDecimals(-10000, 10000), offset.body);
    m_offsetYEdit = cameraEdit(QStringLiteral("0.00"), cameraDecimals(-10000, 10000), offset.body);
    offsetGrid->addWidget(makeCaption(tr("Offset (mm)"), offset.body), 0, 0);
    offsetGrid->addWidget(makeCaption(tr("X"), offset.body), 0, 1);
    offsetGrid->addWidget(m_offsetXEdit, 0, 2);
    offsetGrid->addWidget(makeCaption(tr("Y"), offset.body), 0, 3);
    offsetGrid->addWidget(m_offsetYEdit, 0, 4);
    offsetBody->addLayout(offsetGrid);
    m_applyOffsetButton = makeButton(tr("Apply Typed Offset"), QStringLiteral("cameraSecondaryBtn"), offset.body);
    m_applyOffsetButton->setToolTip(tr("Use and save the offset typed here"));
    offsetBody->addWidget(m_applyOffsetButton);
    panelLayout->addWidget(offset.card);

    const Card picture = makeCard(tr("Picture"), panel);
    auto *pictureBody = cameraBodyLayout(picture.body, px(8));
    auto *brightnessRow = cameraRow(px(8));
    brightnessRow->addWidget(makeCaption(tr("Brightness"), picture.body));
    m_brightnessSlider = new QSlider(Qt::Horizontal, picture.body);
    m_brightnessSlider->setObjectName(QStringLiteral("cameraBrightnessSlider"));
    // Centred on 0, which means no correction by hand. The value is set before buildWindow
    // connects the slider, so the label beside it has to get its first text separately.
    m_brightnessSlider->setRange(-50, 50);
    m_brightnessSlider->setSingleStep(5);
    m_brightnessSlider->setPageStep(10);
    m_brightnessSlider->setValue(0);
    m_brightnessSlider->setCursor(Qt::PointingHandCursor);
    m_brightnessSlider->setToolTip(tr("Double-click to go back to 0 (automatic only)"));
    // The double-click promised in the tool tip arrives through the page's eventFilter, as QSlider
    // offers no signal for it.
    m_brightnessSlider->installEventFilter(this);
    brightnessRow->addWidget(m_brightnessSlider, 1);
    m_brightnessValue = makeCaption(brightnessText(0), picture.body);
    // Reserves room for the longest caption, so that the slider does not change its length while
    // the number grows from 0 % to -50 %.
    m_brightnessValue->setMinimumWidth(px(44));
    m_brightnessValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    brightnessRow->addWidget(m_brightnessValue);
    pictureBody->addLayout(brightnessRow);
    pictureBody->addWidget(makeHint(tr("The picture's brightness is set automatically. Change this only if marks "
                                       "are not found because the picture is still too dark or too light."),
                                    picture.body));
    panelLayout->addWidget(picture.card);

    const Card stream = makeCard(tr("Camera Stream"), panel);
    auto *streamBody = cameraBodyLayout(stream.body, px(8));
    m_streamCardLabel = new QLabel(stream.body);
    m_streamCardLabel->setObjectName(QStringLiteral("cameraStreamState"));
    m_streamCardLabel->setWordWrap(true);
    streamBody->addWidget(m_streamCardLabel);
    // Carries no validator, as any address may be typed. setStreamState reads the host from this
    // text when it is given none.
    m_streamUrlEdit = new QLineEdit(QStringLiteral("http://127.0.0.1:8080/?action=stream"), stream.body);
    m_streamUrlEdit->setObjectName(QStringLiteral("cameraStreamUrlEdit"));
    m_streamUrlEdit->setAccessibleName(tr("Camera stream address"));
    streamBody->addWidget(m_streamUrlEdit);
    streamBody->addWidget(makeHint(tr("Follows the machine's Ethernet or Wi-Fi address on the Machine page. A typed "
                                      "address is used only when there is no network address (USB)."),
                                   stream.body));
    panelLayout->addWidget(stream.card);

    const Card single = makeCard(tr("Single mark"), panel);
    auto *singleBody = cameraBodyLayout(single.body, px(8));
    singleBody->addWidget(makeHint(tr("Send the laser to one printed mark's centre or top-left, and start a job "
                                      "there. No turning or resizing: for a sheet with registration marks use "
                                      "Print & Cut."),
                                   single.body));
    m_openSingleMarkButton = makeButton(tr("Open Single Mark"), QStringLiteral("cameraSecondaryBtn"), single.body);
    singleBody->addWidget(m_openSingleMarkButton);
    panelLayout->addWidget(single.card);
    connect(m_openSingleMarkButton, &QAbstractButton::clicked, this, [this] {
        // Goes through the link instead of hiding the panel directly: the toggled handler then
        // hides the panel and corrects the link's text. The settings are folded before the switch,
        // so the Single mark panel is not followed by the long list the button was pressed in.
        m_advancedLink->setChecked(false);
        setMode(2);
    });
    return panel;
}

// The bar is placed below the splitter and outside the options, so jogging, detecting and reading
// the position remain possible when the options are hidden.
QWidget *CameraPage::buildJogBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    // Borrows the name of the cards to get their look from the shared sheet. The fixed vertical
    // policy keeps its height, so extra height in the window goes to the picture.
    bar->setObjectName(QStringLiteral("cameraCard"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(px(10), px(8), px(12), px(8));
    layout->setSpacing(px(14));

    m_jogPad = new JogPad(bar);
    m_jogPad->setFixedSize(px(100), px(100));
    layout->addWidget(m_jogPad, 0, Qt::AlignVCenter);

    auto *combos = new QGridLayout;
    combos->setHorizontalSpacing(px(6));
    combos->setVerticalSpacing(px(8));
    m_stepCombo = new QComboBox(bar);
    // Steps in millimetres, written with a point and left untranslated, so the text can be read as
    // a number in any language.
    m_stepCombo->addItems({QStringLiteral("0.1"), QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("5"),
                           QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100")});
    // setCurrentText on a list that cannot be edited picks the entry with exactly this text and
    // does nothing if there is none. The default must therefore be spelled as in the list; the
    // same goes for the speed below.
    m_stepCombo->setCurrentText(QStringLiteral("10"));
    m_stepCombo->setMinimumWidth(px(84));
    m_speedCombo = new QComboBox(bar);
    m_speedCombo->addItems({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("50"),
                            QStringLiteral("100"), QStringLiteral("150"), QStringLiteral("300")});
    m_speedCombo->setCurrentText(QStringLiteral("100"));
    m_speedCombo->setMinimumWidth(px(84));
    combos->addWidget(makeCaption(tr("Step"), bar), 0, 0);
    combos->addWidget(m_stepCombo, 0, 1);
    combos->addWidget(makeCaption(tr("mm"), bar), 0, 2);
    combos->addWidget(makeCaption(tr("Speed"), bar), 1, 0);
    combos->addWidget(m_speedCombo, 1, 1);
    combos->addWidget(makeCaption(tr("mm/s"), bar), 1, 2);
    layout->addLayout(combos);

    // The size is used twice for each button, to draw the glyph and as the button's icon size, so
    // the icon is not scaled a second time.
    const int iconSize = px(14);
    const QColor actionColour(QStringLiteral("#1F5FD6"));
    auto *actions = new QVBoxLayout;
    actions->setSpacing(px(8));
    actions->addStretch(1);
    m_detectMarkButton = makeButton(tr("Detect Mark"), QStringLiteral("cameraActionBtn"), bar);
    m_detectMarkButton->setIcon(Glyphs::icon(112, actionColour, iconSize));
    m_detectMarkButton->setIconSize(QSize(iconSize, iconSize));
    m_detectMarkButton->setToolTip(tr("Find the mark inside the green search box"));
    m_readPositionButton = makeButton(tr("Read Position"), QStringLiteral("cameraActionBtn"), bar);
    m_readPositionButton->setIcon(Glyphs::icon(87, actionColour, iconSize));
    m_readPositionButton->setIconSize(QSize(iconSize, iconSize));
    m_readPositionButton->setToolTip(tr("Ask the machine where the head is"));
    actions->addWidget(m_detectMarkButton);
    actions->addWidget(m_readPositionButton);
    actions->addStretch(1);
    layout->addLayout(actions);

    auto *values = new QGridLayout;
    values->setHorizontalSpacing(px(8));
    values->setVerticalSpacing(px(4));
    values->setColumnStretch(1, 1);
    m_barHeadValue = makeValue(bar);
    m_barLaserValue = makeValue(bar);
    m_barOffsetValue = makeValue(bar);
    m_barOffsetValue->setText(tr("X: 0.00  Y: 0.00"));
    const struct
    {
        QString caption;
        QLabel *value;
    } rows[] = {{tr("Head"), m_barHeadValue}, {tr("Laser"), m_barLaserValue}, {tr("Offset"), m_barOffsetValue}};
    int row = 0;
    for (const auto &entry : rows) {
        // The limits hold the read-outs at a steady width, so that changing digits do not move the
        // neighbouring controls while the head is jogging.
        entry.value->setMinimumWidth(px(176));
        entry.value->setMaximumWidth(px(240));
        entry.value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        values->addWidget(makeCaption(entry.caption, bar), row, 0);
        values->addWidget(entry.value, row, 1);
        ++row;
    }
    layout->addLayout(values);
    layout->addStretch(1);

    // Made without a text because its wording depends on the stream's state, which setStreamState
    // supplies. It is a button, not a label, so that it can be clicked.
    m_streamChip = makeButton(QString(), QStringLiteral("cameraStreamState"), bar);
    layout->addWidget(m_streamChip, 0, Qt::AlignVCenter);
    return bar;
}

// Joins three layers: the sheet common to dialogs, the one shared with the page, and the window's
// own rules. The own rules come last because the later one wins when two rules are equally
// specific. They find their widgets by object name, so a name changed in a builder has to be
// changed here too.
QString CameraPage::windowStyleSheet() const
{
    // Gives the scaled size as text. The form of arg that fills several places in one pass takes
    // strings, and matches them by position: for the action buttons %1 is the radius p(8), %2 and
    // %3 are the padding p(5) and p(12), %4 the height p(20).
    const auto p = [this](int pixels) { return QString::number(px(pixels)); };
    QString sheet = DialogTheme::dialogStyleSheet();
    sheet += cameraStyleSheet();
    // Dialog, scroll area, viewport and column lie on top of each other, so they get the same
    // colour. One left out could show a different ground between the cards.
    sheet += QStringLiteral("QDialog#cameraWindow,QScrollArea#cameraOptionsScroll,QWidget#cameraOptionsViewport,"
                            "QWidget#cameraOptionsColumn{background:#F7F8FA;border:none;}");
    sheet += QStringLiteral("QWidget#cameraNextBox{background:#EEF5FF;border:1px solid #C9DDFB;border-radius:%1px;}")
                 .arg(p(10));
    sheet += QStringLiteral("QLabel#cameraNextStepText{color:#1F2937;font-weight:bold;font-size:%1px;"
                            "background:transparent;}")
                 .arg(p(12));
    sheet += QStringLiteral("QLabel#cameraStepState{color:#3C4450;font-size:%1px;background:transparent;}").arg(p(12));
    sheet += QStringLiteral("QPushButton#cameraActionBtn{background:#FFFFFF;border:1px solid #9DBFEF;"
                            "border-radius:%1px;color:#1F5FD6;padding:%2px %3px;min-height:%4px;min-width:%5px;"
                            "font-weight:bold;font-size:%6px;}"
                            "QPushButton#cameraActionBtn:hover{background:#F0F6FF;border-color:#1A73E8;"
                            "color:#174FB8;}"
                            "QPushButton#cameraActionBtn:pressed{background:#DCE9FD;border-color:#1667D2;}")
                 .arg(p(8), p(5), p(12), p(20), p(112), p(12));
    // The transparent border has the same width as the coloured one used on hover, so the button
    // does not jump when the pointer enters it. The segment buttons do the same for their checked
    // state.
    sheet += QStringLiteral("QToolButton#cameraOptionsToggle{background:#ECEFF3;border:1px solid transparent;"
                            "border-radius:%1px;padding:0px;}"
                            "QToolButton#cameraOptionsToggle:hover{background:#E3EEFD;border-color:#B9D2F8;}")
                 .arg(p(6));
    sheet += QStringLiteral("QSplitter#cameraSplitter::handle{background:transparent;}"
                            "QSplitter#cameraSplitter::handle:hover{background:#D4E4FB;border-radius:%1px;}")
                 .arg(p(3));
    sheet += QStringLiteral("QWidget#cameraSegBar{background:#ECEFF3;border-radius:%1px;}").arg(p(9));
    sheet += QStringLiteral("QPushButton#cameraSegBtn{background:transparent;border:1px solid transparent;"
                            "border-radius:%1px;padding:%2px %3px;min-height:%4px;color:#1C2C5C;}"
                            "QPushButton#cameraSegBtn:hover{color:#1A73E8;}"
                            "QPushButton#cameraSegBtn:checked{background:#FFFFFF;border-color:#E4E7EC;"
                            "color:#1A73E8;font-weight:bold;}")
                 .arg(p(7), p(4), p(8), p(18));
    // Applies to every check box and radio button in the window, as it names the type and not an
    // object.
    sheet += QStringLiteral("QRadioButton,QCheckBox{font-family:'Inter';font-size:%1px;spacing:%2px;}")
                 .arg(p(12), p(8));
    return sheet;
}

// Turns one glyph instead of using two. The callers pass -90 while the options are shown and 90
// while they are hidden, half a turn apart, so the arrow points the opposite way.
QIcon CameraPage::optionsToggleIcon(double angle) const
{
    const QPixmap source = Glyphs::pixmap(62, QColor(QStringLiteral("#3C4450")), px(12));
    QPixmap turned = source.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
    // Carries the source's pixel ratio over to the turned picture. A glyph of 24 device pixels at
    // ratio 2 is meant to show at 12; with a ratio of 1 it would count as 24.
    turned.setDevicePixelRatio(source.devicePixelRatio());
    return QIcon(turned);
}

// Shows or hides the scroll area and shares the width out again. Hiding stores the widths, locks
// the host to the toggle's width and gives the rest to the picture; showing undoes this in the
// order limit, scroll area, widths. The toggle remains visible in both states.
void CameraPage::onOptionsToggled(bool shown)
{
    // Read before anything is hidden or limited, since those steps can make the splitter lay
    // itself out anew and the old widths would be lost.
    const QList<int> current = m_splitter->sizes();
    const int total = current.size() == 2 ? current.at(0) + current.at(1) : 0;
    if (shown) {
        // The limit set on hiding must go first. With it in place, setSizes could not give the
        // host more than the width of the toggle.
        m_optionsHost->setMaximumWidth(QWIDGETSIZE_MAX);
        m_optionsScroll->show();
        if (m_savedSplitterSizes.size() == 2)
            m_splitter->setSizes(m_savedSplitterSizes);
        m_optionsToggle->setIcon(optionsToggleIcon(-90));
        m_optionsToggle->setToolTip(
            tr("Hide options: a larger picture. Jog, Detect and Read Position stay on the bar."));
    } else {
        if (current != m_savedSplitterSizes)
            m_savedSplitterSizes = current;
        // Has to come before the host is narrowed: a visible scroll area would still claim its
        // minimum width.
        m_optionsScroll->hide();
        const int w = m_optionsToggle->width();
        // Without this limit the strip could be dragged wider although there is nothing in it to
        // show.
        m_optionsHost->setMaximumWidth(w);
        // Gives the picture all that the strip leaves. With widths of 1166 and 376 the total is
        // 1542, and a toggle of 18 leaves 1524. The lower bound of 1 covers a total of 0, before
        // the splitter has two usable sizes.
        m_splitter->setSizes({std::max(total - w, 1), w});
        m_optionsToggle->setIcon(optionsToggleIcon(90));
        m_optionsToggle->setToolTip(tr("Show options: Print & Cut and Setup"));
    }
    // The picture has a new size, so a visible window reports again. A hidden one keeps quiet, as
    // true would announce an open window.
    if (m_cameraWindow->isVisible())
        emit positioningViewChanged(true);
}

void CameraPage::onDetailsClicked()
{
    // isHidden looks at the label's own state. isVisible would also be false when only the panel
    // or the window is hidden, and the click would then not reliably switch over.
    const bool show = m_diagnosticsLabel->isHidden();
    m_diagnosticsLabel->setVisible(show);
    m_detailsLink->setText(show ? tr("Hide details") : tr("Show details"));
}

// The first opening computes a size and divides the splitter; later ones just show the window
// again as it was left. Both then pass through fitWindowOnScreen, because the screen may have
// changed in the meantime, and end by bringing the window to the front.
void CameraPage::openPositioningView()
{
    const bool openedBefore = m_windowOpenedBefore;
    m_windowOpenedBefore = true;
    if (!openedBefore) {
        // Asks for the page's screen, so the window opens where the user is working. Without any
        // screen it is shown at Qt's own default size.
        if (QScreen *screen = cameraScreenOf(this)) {
            const QRect area = screen->availableGeometry();
            const QSize hint = m_cameraWindow->minimumSizeHint();
            // Takes 82 % of the free width and 85 % of the height, more if the contents need it,
            // but leaves at least 16 and 48 pixels free. On a free area of 1920 by 1040 with small
            // contents this gives 1574 by 884.
            const int width = std::min(area.width() - 16, std::max(area.width() * 82 / 100, hint.width()));
            const int height = std::min(area.height() - 48, std::max(area.height() * 85 / 100, hint.height()));
            m_cameraWindow->resize(width, height);
            // Showing and then activating the layout gives the splitter its real width. Read
            // earlier, that width would not yet match the new window size and the division below
            // would be wrong.
            m_cameraWindow->show();
            if (QLayout *layout = m_cameraWindow->layout())
                layout->activate();
            const int options = px(376);
            // The options start at a fixed width and the picture gets the rest, at least 1. If a
            // splitter is 1550 wide and the options take 376, the picture asks for 1174; the
            // splitter adjusts this for its handle.
            m_splitter->setSizes({std::max(m_splitter->width() - options, 1), options});
        } else {
            m_cameraWindow->show();
        }
    } else {
        m_cameraWindow->show();
    }
    // Centres only the first time. On later openings the place chosen by the user is kept as long
    // as it lies on the screen.
    fitWindowOnScreen(!openedBefore);
    // The window system may place the frame only once it is shown.
    QTimer::singleShot(0, this, [this] { fitWindowOnScreen(false); });
    // Needed when the window is already open but behind others or without the focus, where show
    // alone would change nothing.
    m_cameraWindow->raise();
    m_cameraWindow->activateWindow();
    emit positioningViewChanged(true);
}

// The early return keeps a second call from reporting a closing that did not happen.
void CameraPage::closePositioningView()
{
    if (!m_cameraWindow->isVisible())
        return;
    m_cameraWindow->hide();
    emit positioningViewChanged(false);
}

bool CameraPage::isPositioningViewVisible() const
{
    return m_cameraWindow && m_cameraWindow->isVisible();
}

bool CameraPage::isSetupShownInWindow() const
{
    return m_mode == 1 && isPositioningViewVisible();
}

// Shrinks the window until it fits with its frame, then moves it inside the free area, which
// leaves out task bars and docks. It is called directly after show and once more from the event
// loop, when the real frame is known; a run that finds everything in place changes nothing.
void CameraPage::fitWindowOnScreen(bool centre)
{
    // A maximised or full screen window is placed by the window system, and resizing or moving it
    // here would work against that. The check for visibility also covers a window closed before
    // the delayed call arrives.
    if (!m_cameraWindow->isVisible() || m_cameraWindow->isMaximized() || m_cameraWindow->isFullScreen())
        return;
    QScreen *screen = m_cameraWindow->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;

    const QRect area = screen->availableGeometry();
    const QRect frame = m_cameraWindow->frameGeometry();
    // The difference between frame and window is what borders and title bar take. A frame of 1590
    // by 923 around 1574 by 884 uses 16 and 39, so an area of 1920 by 1040 allows at most 1904 by
    // 1001.
    const int largestWidth = area.width() - (frame.width() - m_cameraWindow->width());
    const int largestHeight = area.height() - (frame.height() - m_cameraWindow->height());
    if (m_cameraWindow->width() > largestWidth || m_cameraWindow->height() > largestHeight) {
        // The sides are limited separately, so one that fits is kept. The lower bounds of 200 and
        // 150 keep the window usable on a tiny area, even if it then sticks out.
        m_cameraWindow->resize(std::max(std::min(largestWidth, m_cameraWindow->width()), 200),
                               std::max(std::min(largestHeight, m_cameraWindow->height()), 150));
    }

    // Read again because the resize above may have changed the frame; the first rectangle would
    // give a wrong centre and wrong limits.
    const QRect fitted = m_cameraWindow->frameGeometry();
    int left = centre ? area.left() + (area.width() - fitted.width()) / 2 : fitted.left();
    int top = centre ? area.top() + (area.height() - fitted.height()) / 2 : fitted.top();
    // With an area from 0 to 1920 and a frame 1600 wide, left may lie between 0 and 320. If the
    // frame is wider than the area the upper limit would drop below the lower one, which
    // std::clamp does not allow; the inner max prevents this and pins the window to the left edge.
    left = std::clamp(left, area.left(), std::max(area.left(), area.left() + area.width() - fitted.width()));
    // Works like the line above. A window that is too high is pinned to the top, so its title bar
    // can still be grabbed.
    top = std::clamp(top, area.top(), std::max(area.top(), area.top() + area.height() - fitted.height()));
    if (QPoint(left, top) != fitted.topLeft())
        m_cameraWindow->move(left, top);
}

// Shows, hides or redraws the hint. Outside mode 0, or without an id or shapes, both labels are
// hidden and the last drawing is kept; the same mark later reappears without painting. Only a new
// id or new shapes lead to the drawing below.
void CameraPage::setMarkerHint(const QString &markerId, const QList<QPolygonF> &shapes)
{
    if (m_mode != 0 || markerId.isEmpty() || shapes.isEmpty()) {
        m_markerHintText->hide();
        m_markerHintPicture->hide();
        return;
    }
    // Shown before the comparison, because an earlier call may have hidden the labels although the
    // mark is still the same.
    m_markerHintText->show();
    m_markerHintPicture->show();
    if (markerId == m_lastMarkerId && shapes == m_lastMarkerShapes)
        return;
    // Stored before drawing, so a mark that yields no picture is remembered too and is not worked
    // through again on each call.
    m_lastMarkerId = markerId;
    m_lastMarkerShapes = shapes;
    m_markerHintText->setText(tr("Looking for marker %1").arg(markerId));

    QPainterPath fill;
    QPainterPath stroke;
    QRectF bounds;
    for (const QPolygonF &polygon : shapes) {
        if (polygon.isEmpty())
            continue;
        // A polygon counts as closed when its first and last point are equal. Closed outlines are
        // filled, and as the path uses the odd-even rule, one lying inside another leaves a hole,
        // as in a ring. Open ones, such as the strokes of a cross, are drawn as lines.
        if (polygon.isClosed())
            fill.addPolygon(polygon);
        else
            stroke.addPolygon(polygon);
        // A null rectangle means that nothing has been collected yet, so the first polygon sets
        // the bounds and the following ones widen them.
        bounds = bounds.isNull() ? polygon.boundingRect() : bounds.united(polygon.boundingRect());
    }
    // Covers shapes that are all empty as well as ones with no extent in one direction. The old
    // picture is cleared so that it does not stand beside the new marker's name; the text remains.
    if (bounds.width() <= 0.0 || bounds.height() <= 0.0) {
        m_markerHintPicture->clear();
        return;
    }

    const int d = px(42);
    const qreal ratio = devicePixelRatioF();
    // Allocates real pixels and then sets the ratio, so the painter still works in logical units
    // while the result is sharp. A picture of 42 at ratio 1.5 has 63 pixels a side.
    QPixmap picture(QSize(d, d) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Fits the longer side and leaves a margin of half of px(10) all round. With unscaled sizes
    // and a mark 8 units wide this is (42 - 10) / 8 = 4. One factor for both directions keeps the
    // mark's proportions.
    const double s = (d - px(10)) / std::max(bounds.width(), bounds.height());
    // The painter applies these steps to a point in reverse: the mark's centre moves to the
    // origin, is scaled there and then goes to the middle of the picture. Another order would
    // scale the shift as well.
    painter.translate(d / 2.0, d / 2.0);
    painter.scale(s, s);
    painter.translate(-bounds.center());
    painter.fillPath(fill, Qt::black);
    // The pen is scaled along with the shape, so its width is divided by the factor first: at a
    // scale of 4 it is 0.5 units, which comes out as 2 pixels for a mark of any size.
    painter.strokePath(stroke, QPen(Qt::black, 2.0 / s, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Ends the painting before the pixmap is handed to the label, so it is not copied while a
    // painter is still active on it.
    painter.end();
    m_markerHintPicture->setPixmap(picture);
}
