/*
 * Builds and runs the window in which a finished firmware replay is played back and inspected.
 * setTrajectory() hands the replay to the canvas, which holds the samples, play state, playback
 * index and map mode; the buttons, slider and labels here mirror that state and are restyled by
 * hand. A 16 ms timer drives playback: it advances the canvas, then the slider, readouts and
 * graphs dialog follow. The window computes no replay itself, so a newly chosen method, a cancel
 * or a close goes out as a signal. updateControlsEnabled() derives from data, play state and busy
 * flag what can be used.
 */
#include "preview/TrajectorySimWidget.h"

#include "app/MessageBoxes.h"
#include "preview/SimGraphsDialog.h"
#include "preview/TrajectorySimCanvas.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QLayout>
#include <QPen>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using FiberInkvane::TrajectoryPlanning::Method;

// The buttons are not checkable; their on state is shown by swapping the On and Off sheet of a
// pair, while the state itself is kept in the canvas or in a member.
const char *const simMapOff =
    "QToolButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 5px; color: #475467; "
    "font: bold 11px 'Inter'; padding: 2px 4px; } QToolButton:hover { background: #EFF8FF; border-color: "
    "#2E90FA; color: #175CD3; } QToolButton:disabled { color: #98A2B3; background: #F2F4F7; border-color: "
    "#EAECF0; }";
const char *const simMapOn = "QToolButton { background: #2E90FA; border: 1px solid #1570EF; border-radius: 5px; "
                             "color: #FFFFFF; font: bold 11px 'Inter'; padding: 2px 4px; }";
const char *const simPillOn = "QToolButton { background: #2E90FA; border: 1px solid #1570EF; border-radius: 6px; "
                              "color: #FFFFFF; font: 600 12px 'Inter'; padding: 3px 11px; }";
const char *const simPillOff =
    "QToolButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 6px; color: #475467; "
    "font: 600 12px 'Inter'; padding: 3px 11px; } QToolButton:hover { background: #EFF8FF; border-color: "
    "#2E90FA; color: #175CD3; }";
const char *const simPrimary =
    "QToolButton { background: #2E90FA; border: 1px solid #1570EF; border-radius: 6px; color: #FFFFFF; "
    "font: 600 12px 'Inter'; padding: 4px 10px; } QToolButton:hover { background: #1570EF; } "
    "QToolButton:pressed { background: #175CD3; } QToolButton:disabled { background: #B2DDFF; border-color: "
    "#B2DDFF; }";
const char *const simSecondary =
    "QToolButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 6px; color: #344054; "
    "font: 600 12px 'Inter'; padding: 4px 12px; } QToolButton:hover { background: #EFF8FF; border-color: "
    "#2E90FA; color: #175CD3; } QToolButton:pressed { background: #D1E9FF; }";
const char *const simColourCombo =
    "QComboBox { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 5px; color: #475467; "
    "font: bold 9px 'Inter'; padding: 2px 2px; }QComboBox:hover { border-color: #2E90FA; color: #175CD3; }"
    "QComboBox::drop-down { border: none; width: 14px; }QComboBox QAbstractItemView { background: #FFFFFF; "
    "color: #344054; selection-background-color: #D1E9FF; selection-color: #175CD3; }";
const char *const simMethodCombo =
    "QComboBox { background: #FFFFFF; border: 1px solid #2E90FA; border-radius: 5px; color: #175CD3; "
    "font: bold 11px 'Inter'; padding: 3px 6px; }QComboBox::drop-down { border: none; width: 18px; }"
    "QComboBox QAbstractItemView { background: #FFFFFF; color: #344054; selection-background-color: #D1E9FF; "
    "selection-color: #175CD3; }";
const char *const simSlider =
    "QSlider { background: transparent; }QSlider::groove:horizontal { background: #D0D5DD; height: 6px; "
    "border-radius: 3px; }QSlider::sub-page:horizontal { background: #2E90FA; border-radius: 3px; }"
    "QSlider::add-page:horizontal { background: #EAECF0; border-radius: 3px; }QSlider::handle:horizontal { "
    "background: #FFFFFF; border: 2px solid #2E90FA; width: 14px; height: 14px; margin: -5px 0; "
    "border-radius: 8px; }QSlider::handle:horizontal:hover { background: #EFF8FF; }";
const char *const simCaption =
    "QLabel { color: #98A2B3; font: 600 11px 'Inter'; background: transparent; letter-spacing: 1px; }";
const char *const simBlue = "QLabel { color: #175CD3; font: bold 12px 'Inter'; background: transparent; }";
const char *const simGrey = "QLabel { color: #667085; font: 12px 'Inter'; background: transparent; }";

// The sheets are read as Latin-1, so a character outside it, such as a typographic quote, would
// come out wrong in one of these constants.
QString simSheet(const char *sheet)
{
    return QString::fromLatin1(sheet);
}

QLabel *simLabel(const QString &text, const char *sheet, QWidget *parent, const QString &toolTip = QString())
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(simSheet(sheet));
    if (!toolTip.isEmpty())
        label->setToolTip(toolTip);
    return label;
}

// 36 device pixels at ratio 2 give an 18 by 18 icon, and the painter works in these 18 units
// because the ratio is set before it starts.
QIcon simWarningIcon()
{
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath triangle;
    triangle.moveTo(9, 1.5);
    triangle.lineTo(17, 15.5);
    triangle.lineTo(1, 15.5);
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor(0xF7, 0x90, 0x09));
    QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(9, 6.5), QPointF(9, 10.5));
    // The pen's round cap turns the point into a dot as wide as the stroke above it.
    painter.drawPoint(QPointF(9, 13));
    return QIcon(pixmap);
}

} // namespace

TrajectorySimWidget::TrajectorySimWidget(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint)
{
    // Made first: buildSidebar() connects the colour map box to the canvas, and the layer and
    // Z-hop rows below take their starting state from it.
    m_canvas = new TrajectorySimCanvas(this);
    setWindowTitle(tr("Firmware Simulation"));
    resize(900, 650);
    setStyleSheet(QStringLiteral(
        "TrajectorySimWidget { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 8px; }"));

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(4);
    auto *sidebar = new QWidget(this);
    buildSidebar(sidebar);
    root->addWidget(sidebar);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    root->addLayout(column, 1);

    buildLoadingStrip();
    buildNoticeBanner();
    m_legendBar = new QFrame(this);
    m_legendBar->setObjectName(QStringLiteral("simLegendBar"));
    m_legendBar->setStyleSheet(QStringLiteral(
        "QFrame#simLegendBar { background: #F8FAFC; border: 1px solid #EAECF0; border-radius: 6px; }"));
    auto *legendLayout = new QHBoxLayout(m_legendBar);
    legendLayout->setContentsMargins(10, 4, 10, 4);
    legendLayout->setSpacing(5);
    m_legendBar->hide();

    m_plannerWarning = new QPlainTextEdit(this);
    m_plannerWarning->setReadOnly(true);
    m_plannerWarning->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_plannerWarning->setFixedHeight(42);
    // The hidden text box keeps its 42 pixels in the layout, so the canvas does not change height,
    // and need not rebuild its pictures, when the box is shown or hidden.
    QSizePolicy keep = m_plannerWarning->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_plannerWarning->setSizePolicy(keep);
    m_plannerWarning->hide();

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("simPlaybackSlider"));
    m_slider->setFixedHeight(16);
    m_slider->setStyleSheet(simSheet(simSlider));
    // Set before the slider is connected further down, so that these values do not reach
    // onSliderScrub().
    m_slider->setRange(0, 1000);
    m_slider->setValue(0);

    column->addWidget(m_loadingStrip);
    column->addWidget(m_noticeBanner);
    column->addWidget(m_legendBar);
    column->addWidget(m_canvas, 1);
    column->addWidget(m_plannerWarning);
    column->addWidget(m_slider);

    // The All and Selected buttons exist for their calls; no layout shows them.
    m_allButton = makePill(QStringLiteral("All"), QString(), true);
    m_allButton->setFixedSize(40, 24);
    m_selectedButton = makePill(QStringLiteral("Selected"), QString(), false);
    m_selectedButton->setFixedSize(64, 24);
    m_allButton->hide();
    m_selectedButton->hide();
    // Both go through setPreviewAllItems(), which sends previewModeChanged() only on a real
    // change.
    connect(m_allButton, &QToolButton::clicked, this, [this] { setPreviewAllItems(true); });
    connect(m_selectedButton, &QToolButton::clicked, this, [this] { setPreviewAllItems(false); });

    // Control row.
    auto *controls = new QHBoxLayout;
    controls->setSpacing(4);
    m_methodCombo = new QComboBox(this);
    m_methodCombo->setObjectName(QStringLiteral("simMethodCombo"));
    m_methodCombo->setFixedWidth(168);
    m_methodCombo->setStyleSheet(simSheet(simMethodCombo));
    m_methodCombo->setToolTip(tr("Which machine firmware to simulate. Remembered for the next simulation."));
    // The item data is the number of the planning method, not the row: row 1 carries 2. Lookups
    // must therefore use findData() and itemData(), as the stored setting holds this number too.
    m_methodCombo->addItem(tr("Legacy firmware"), 0);
    m_methodCombo->setItemData(0, tr("Inkvane_48_v14 firmware: Corda spline FIR outline planner"), Qt::ToolTipRole);
    m_methodCombo->addItem(tr("Native firmware"), 2);
    m_methodCombo->setItemData(1,
                               tr("Final firmware (Inkvane_48_v14_combined): Native outline planner, falls back "
                                  "to Legacy for a cut it cannot plan"),
                               Qt::ToolTipRole);
    m_playButton = new QToolButton(this);
    m_playButton->setObjectName(QStringLiteral("simPlayBtn"));
    m_playButton->setText(tr("Play"));
    m_playButton->setIcon(makePlaybackIcon(0, Qt::white));
    m_playButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_playButton->setIconSize(QSize(14, 14));
    m_playButton->setFixedSize(104, 30);
    m_playButton->setToolTip(tr("Play or pause the simulation (Space)"));
    m_playButton->setStyleSheet(simSheet(simPrimary));
    m_stopButton = new QToolButton(this);
    m_stopButton->setObjectName(QStringLiteral("simStopBtn"));
    m_stopButton->setText(tr("Stop"));
    m_stopButton->setIcon(makePlaybackIcon(2, QColor(0x34, 0x40, 0x54)));
    m_stopButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stopButton->setIconSize(QSize(14, 14));
    m_stopButton->setFixedSize(84, 30);
    m_stopButton->setToolTip(tr("Stop playback and show the whole path"));
    m_stopButton->setStyleSheet(simSheet(simSecondary));
    controls->addWidget(m_methodCombo);
    controls->addSpacing(8);
    controls->addWidget(m_playButton);
    controls->addWidget(m_stopButton);
    controls->addSpacing(8);
    for (const QString &text : {QStringLiteral("1x"), QStringLiteral("4x"), QStringLiteral("10x")}) {
        // The list is still empty only for the first button, so 1x starts lit. The order has to
        // match the factors in onSpeedChanged().
        QToolButton *speed = makePill(text, QString(), m_speedButtons.isEmpty());
        speed->setFixedHeight(26);
        speed->setMinimumWidth(40);
        m_speedButtons << speed;
        controls->addWidget(speed);
    }
    controls->addSpacing(8);
    m_fitButton = new QToolButton(this);
    m_fitButton->setText(QStringLiteral("Fit"));
    m_fitButton->setFixedSize(44, 28);
    m_fitButton->setStyleSheet(simSheet(simSecondary));
    connect(m_fitButton, &QToolButton::clicked, m_canvas, &TrajectorySimCanvas::resetView);
    controls->addWidget(m_fitButton);
    controls->addStretch(1);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("simCloseBtn"));
    m_closeButton->setText(QStringLiteral("Close"));
    m_closeButton->setFixedSize(72, 28);
    m_closeButton->setStyleSheet(simSheet(simSecondary));
    // resetAll() stops the playback timer and brings back the full plain view, so the window is
    // found in that state when it is shown again. closeRequested() goes out before the window is
    // hidden; hide() then leads to hideEvent(), which cancels a preparation that is still going
    // on.
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        resetAll();
        if (m_graphsDialog)
            m_graphsDialog->hide();
        emit closeRequested();
        hide();
    });
    controls->addWidget(m_closeButton);
    column->addLayout(controls);

    // Layer row.
    auto *layers = new QHBoxLayout;
    layers->setSpacing(6);
    layers->addWidget(simLabel(tr("SHOW"), simCaption, this));
    const QStringList layerTexts{QStringLiteral("Design path"), QStringLiteral("Smooth path"),
                                 QStringLiteral("Machine path"), QStringLiteral("Travel moves")};
    const QStringList layerTips{QStringLiteral("The design as drawn, before the machine's motion planning"),
                                QStringLiteral("The smoothed contour before filtering"),
                                QStringLiteral("The path the motors follow after the firmware's filtering"),
                                QStringLiteral("Moves with the laser off")};
    // Read from the canvas so that lit buttons and drawn layers agree from the start. The lists
    // share one order, which is also that of the cases in toggleLayer().
    const QList<bool> layerOn{m_canvas->showDesignPath(), m_canvas->showSmoothPath(), m_canvas->showMachinePath(),
                              m_canvas->showTravel()};
    for (int i = 0; i < layerTexts.size(); ++i) {
        QToolButton *layer = makePill(layerTexts.at(i), layerTips.at(i), layerOn.at(i));
        layer->setFixedHeight(26);
        connect(layer, &QToolButton::clicked, this, [this, i] { toggleLayer(i); });
        m_layerButtons << layer;
        layers->addWidget(layer);
    }
    m_threeDButton = makePill(QStringLiteral("3D view"),
                              QStringLiteral("Toggle 3D orbit view (left-drag to rotate, shows Z hops)"), false);
    m_threeDButton->setFixedHeight(26);
    connect(m_threeDButton, &QToolButton::clicked, this, [this] {
        m_canvas->setThreeDView(!m_canvas->isThreeDView());
        m_threeDButton->setStyleSheet(simSheet(m_canvas->isThreeDView() ? simPillOn : simPillOff));
        // Button 2 is the machine path. It is restyled from the canvas too, so it stays right if
        // the change of view alters that layer.
        m_layerButtons.at(2)->setStyleSheet(simSheet(m_canvas->showMachinePath() ? simPillOn : simPillOff));
    });
    layers->addWidget(m_threeDButton);
    layers->addStretch(1);
    column->addLayout(layers);

    // Z-hop row.
    auto *zHops = new QHBoxLayout;
    zHops->setSpacing(6);
    zHops->addWidget(simLabel(tr("Z HOP"), simCaption, this));
    // The position becomes the mode through ZHopMode(i), so the order must follow that enum and
    // match the short names in updateReadouts().
    const QStringList zTexts{QStringLiteral("Sequential"), QStringLiteral("Parallel"), QStringLiteral("Hybrid"),
                             QStringLiteral("Smooth")};
    const QStringList zTips{QStringLiteral("Sequential Z travel (Z-up → XY → Z-down)"),
                            QStringLiteral("Parabolic Z travel (simultaneous XYZ arc)"),
                            QStringLiteral("Hybrid — auto-select based on Z travel constraints"),
                            QStringLiteral("Smooth — concurrent jerk-limited Z hop with XY travel")};
    for (int i = 0; i < zTexts.size(); ++i) {
        QToolButton *mode = makePill(zTexts.at(i), zTips.at(i), false);
        mode->setFixedHeight(26);
        connect(mode, &QToolButton::clicked, this, [this, i] {
            // A click on the active mode does nothing, which spares the canvas a needless change.
            if (int(m_canvas->zHopMode()) == i)
                return;
            m_canvas->setZHopMode(ZHopMode(i));
            updateZHopButtons();
        });
        m_zHopButtons << mode;
        zHops->addWidget(mode);
    }
    zHops->addStretch(1);
    column->addLayout(zHops);
    updateZHopButtons();

    // Readout row.
    auto *readouts = new QHBoxLayout;
    readouts->setSpacing(12);
    m_commandTime = simLabel(tr("Command time: 0.0s"), simBlue, this,
                             tr("Nominal firmware-command duration for the selected profile. Physical machine time "
                                "requires a captured firmware trace and is not estimated as measured data."));
    m_measuredTime = simLabel(tr("Machine measured: N/A"), simGrey, this,
                              tr("The Inkvane firmware has no completed-job timing trace connected to this report. "
                                 "Connect recorded firmware telemetry to display measured elapsed time."));
    m_speedLabel = simLabel(tr("Speed: 0.0 mm/s"),
                            "QLabel { color: #C4320A; font: bold 12px 'Inter'; background: transparent; }", this);
    m_powerLabel = simLabel(tr("Pwr: 0.0%"),
                            "QLabel { color: #B54708; font: bold 12px 'Inter'; background: transparent; }", this);
    m_radiusLabel = simLabel(tr("R: 0.0 mm"), simGrey, this);
    m_percentLabel = simLabel(QStringLiteral("0.0%"), simBlue, this);
    m_percentLabel->setAlignment(Qt::AlignCenter);
    m_stepsLabel = simLabel(tr("0 steps"), simGrey, this);
    m_statusLabel = simLabel(tr("Legacy Corda FIR: ready"),
                             "QLabel { color: #027A48; font: bold 11px 'Inter'; background: transparent; }", this);
    m_commandTime->setObjectName(QStringLiteral("simCommandTime"));
    m_measuredTime->setObjectName(QStringLiteral("simMeasuredTime"));
    m_radiusLabel->setObjectName(QStringLiteral("simRadius"));
    m_stepsLabel->setObjectName(QStringLiteral("simSteps"));
    m_statusLabel->setObjectName(QStringLiteral("simStatus"));
    for (QLabel *label : {m_commandTime, m_measuredTime, m_speedLabel, m_powerLabel, m_radiusLabel, m_percentLabel,
                          m_stepsLabel})
        readouts->addWidget(label);
    readouts->addStretch(1);
    // The status takes the room that is left rather than widen the window
    // past its first size.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusLabel->setMinimumWidth(0);
    readouts->addWidget(m_statusLabel, 0);
    column->addLayout(readouts);

    // The stored firmware choice, kept as a valid entry.
    const int stored = QSettings().value(QStringLiteral("Simulation/LastPlanningMethod"), 2).toInt();
    const int entry = std::max(0, m_methodCombo->findData(stored));
    m_methodCombo->setCurrentIndex(entry);
    const int chosen = m_methodCombo->itemData(entry).toInt();
    m_canvas->setPlanningMethod(Method(chosen));
    QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), chosen);
    // Connected only after the choice is in place, so building the window does not emit
    // planningMethodChosen().
    connect(m_methodCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TrajectorySimWidget::onMethodIndexChanged);

    connect(m_playButton, &QToolButton::clicked, this, &TrajectorySimWidget::onPlayPauseClicked);
    connect(m_stopButton, &QToolButton::clicked, this, &TrajectorySimWidget::onStopResetClicked);
    for (QToolButton *speed : qAsConst(m_speedButtons))
        connect(speed, &QToolButton::clicked, this, &TrajectorySimWidget::onSpeedChanged);
    // m_mapButtons was filled by buildSidebar(); onMapModeClicked() tells the buttons apart by
    // sender() and their place in this list.
    for (QToolButton *mode : qAsConst(m_mapButtons))
        connect(mode, &QToolButton::clicked, this, &TrajectorySimWidget::onMapModeClicked);
    connect(m_graphsButton, &QToolButton::clicked, this, &TrajectorySimWidget::onGraphsClicked);
    connect(m_statsButton, &QToolButton::clicked, this, &TrajectorySimWidget::showStatistics);
    connect(m_slider, &QSlider::valueChanged, this, &TrajectorySimWidget::onSliderScrub);
    connect(&m_playTimer, &QTimer::timeout, this, &TrajectorySimWidget::onTimerTick);
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // The key works wherever the focus is within the window. It calls the slot directly and so has
    // to check the button itself, or Space would start playback while a preparation has the button
    // disabled.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        if (m_playButton->isEnabled())
            onPlayPauseClicked();
    });
    // No canvas signal is connected here for a changed layer, kind list or notice, so the legend
    // and banner are polled. A poll is cheap, since the legend is rebuilt only when its key
    // differs.
    m_legendTimer.setInterval(400);
    connect(&m_legendTimer, &QTimer::timeout, this, &TrajectorySimWidget::refreshLegendAndNotice);
    m_legendTimer.start();

    // Without data there is nothing to colour, chart or scrub. updateControlsEnabled() lifts this
    // once a trajectory is in and no preparation is running.
    for (QToolButton *button : qAsConst(m_mapButtons))
        button->setEnabled(false);
    m_statsButton->setEnabled(false);
    m_graphsButton->setEnabled(false);
    m_colourMapCombo->setEnabled(false);
    m_slider->setEnabled(false);
}

TrajectorySimWidget::~TrajectorySimWidget() = default;

// A button's place in m_mapButtons is its map mode number, so the order of calls matters. The
// first one made, Toolpath, starts lit because the list is still empty then.
QToolButton *TrajectorySimWidget::makeMapModeButton(const QString &text, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setText(text);
    button->setFixedSize(76, 34);
    button->setToolTip(toolTip);
    button->setStyleSheet(simSheet(m_mapButtons.isEmpty() ? simMapOn : simMapOff));
    m_mapButtons << button;
    return button;
}

// Creates the button without putting it in a layout; the caller does that, or leaves it hidden
// like the All and Selected pair.
QToolButton *TrajectorySimWidget::makePill(const QString &text, const QString &toolTip, bool on)
{
    auto *button = new QToolButton(this);
    button->setText(text);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    button->setStyleSheet(simSheet(on ? simPillOn : simPillOff));
    return button;
}

void TrajectorySimWidget::buildSidebar(QWidget *sidebar)
{
    sidebar->setFixedWidth(88);
    sidebar->setStyleSheet(QStringLiteral("QWidget { background: #F8FAFC; border-right: 1px solid #D0D5DD; }"));
    auto *layout = new QVBoxLayout(sidebar);
    layout->setSpacing(4);
    layout->setContentsMargins(4, 8, 4, 8);
    // The order is the mode numbering that setMapMode() receives, with 0 as the plain view;
    // updateControlsEnabled(), setTrajectory() and resetAll() rely on that 0.
    const QStringList texts{QStringLiteral("Toolpath"), QStringLiteral("Velocity"), QStringLiteral("Power"),
                            QStringLiteral("Pwr / Vel"), QStringLiteral("Accel"),   QStringLiteral("Jerk"),
                            QStringLiteral("Error")};
    const QStringList tips{QStringLiteral("Clean production view: cut, engraving and laser-off motion"),
                           QStringLiteral("Color path by velocity"),
                           QStringLiteral("Color path by commanded laser power"),
                           QStringLiteral("Color path by power-to-velocity ratio"),
                           QStringLiteral("Color path by acceleration"),
                           QStringLiteral("Color path by jerk"),
                           QStringLiteral("Color path by positional error")};
    for (int i = 0; i < texts.size(); ++i)
        layout->addWidget(makeMapModeButton(texts.at(i), tips.at(i)));
    layout->addSpacing(8);
    m_statsButton = new QToolButton(sidebar);
    m_statsButton->setText(QStringLiteral("Stats"));
    m_statsButton->setFixedSize(76, 38);
    m_statsButton->setStyleSheet(simSheet(simMapOff));
    m_graphsButton = new QToolButton(sidebar);
    m_graphsButton->setText(QStringLiteral("Graphs"));
    m_graphsButton->setFixedSize(76, 34);
    m_graphsButton->setStyleSheet(simSheet(simMapOff));
    layout->addWidget(m_statsButton);
    layout->addWidget(m_graphsButton);
    layout->addSpacing(8);
    m_colourMapCombo = new QComboBox(sidebar);
    m_colourMapCombo->setObjectName(QStringLiteral("simColourMapCombo"));
    m_colourMapCombo->addItems({QStringLiteral("Rainbow"), QStringLiteral("Viridis"), QStringLiteral("Turbo"),
                                QStringLiteral("Inferno"), QStringLiteral("Plasma")});
    // Chosen before the signal is connected, so the canvas is not told. Its own starting colour
    // map has to be number 1 as well.
    m_colourMapCombo->setCurrentIndex(1);
    m_colourMapCombo->setFixedWidth(80);
    m_colourMapCombo->setStyleSheet(simSheet(simColourCombo));
    connect(m_colourMapCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), m_canvas,
            &TrajectorySimCanvas::setColourMap);
    layout->addWidget(m_colourMapCombo);
    layout->addStretch(1);
}

void TrajectorySimWidget::buildLoadingStrip()
{
    m_loadingStrip = new QFrame(this);
    m_loadingStrip->setObjectName(QStringLiteral("simLoadingStrip"));
    m_loadingStrip->setStyleSheet(QStringLiteral(
        "QFrame#simLoadingStrip { background: #EFF8FF; border: 1px solid #B2DDFF; border-radius: 6px; }"));
    auto *layout = new QHBoxLayout(m_loadingStrip);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(10);
    m_loadingLabel = simLabel(tr("Preparing firmware simulation…"),
                              "QLabel { color: #175CD3; background: transparent; border: none; font: 600 13px "
                              "'Inter'; }",
                              m_loadingStrip);
    m_loadingLabel->setObjectName(QStringLiteral("simLoadingLabel"));
    m_progressBar = new QProgressBar(m_loadingStrip);
    m_progressBar->setObjectName(QStringLiteral("simProgressBar"));
    // A minimum and maximum of 0 make the bar show activity without a percentage.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(true);
    m_progressBar->setFixedSize(220, 16);
    m_cancelButton = new QPushButton(tr("Cancel"), m_loadingStrip);
    m_cancelButton->setObjectName(QStringLiteral("simCancelBtn"));
    m_cancelButton->setToolTip(tr("Stop preparing the simulation"));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 5px; color: #344054; "
        "font: 600 12px 'Inter'; padding: 4px 14px; }QPushButton:hover { border-color: #F04438; color: #B42318; }"));
    // Passed on as a signal only. The strip stays up until the owner answers with
    // showPreparing(false).
    connect(m_cancelButton, &QPushButton::clicked, this, &TrajectorySimWidget::cancelRequested);
    layout->addWidget(m_loadingLabel, 1);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_cancelButton);
    m_loadingStrip->hide();
}

void TrajectorySimWidget::buildNoticeBanner()
{
    m_noticeBanner = new QFrame(this);
    m_noticeBanner->setObjectName(QStringLiteral("simNoticeBanner"));
    m_noticeBanner->setStyleSheet(QStringLiteral(
        "QFrame#simNoticeBanner { background: #FFFAEB; border: 1px solid #FEDF89; border-radius: 6px; }"));
    auto *layout = new QHBoxLayout(m_noticeBanner);
    layout->setContentsMargins(10, 7, 6, 7);
    layout->setSpacing(8);
    auto *icon = new QLabel(m_noticeBanner);
    icon->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: 0px; }"));
    icon->setPixmap(simWarningIcon().pixmap(18, 18));
    m_noticeText = simLabel(QString(),
                            "QLabel { color: #93370D; font: 500 12px 'Inter'; background: transparent; border: 0px; }",
                            m_noticeBanner);
    m_noticeText->setWordWrap(true);
    m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *close = new QToolButton(m_noticeBanner);
    close->setText(QStringLiteral("×"));
    close->setFixedSize(22, 22);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(tr("Hide this note"));
    close->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: 0px; color: #B54708; font: 600 17px 'Inter'; "
        "border-radius: 4px; }QToolButton:hover { background: #FEF0C7; }"));
    connect(close, &QToolButton::clicked, this, [this] {
        // The hidden note is remembered by its trimmed text, which is how refreshLegendAndNotice()
        // compares it. Without this the next poll would bring the banner back; a note with another
        // text still appears.
        m_dismissedNotice = m_canvas->noticeText().trimmed();
        m_noticeBanner->hide();
    });
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(m_noticeText, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    m_noticeBanner->hide();
}

// Kind 0 is the play triangle, 1 the two pause bars and any other value the stop square. The
// shapes are drawn on a 28 unit grid and shown at 14, the icon size set on the buttons.
QIcon TrajectorySimWidget::makePlaybackIcon(int kind, const QColor &colour)
{
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (kind == 0) {
        const QPointF triangle[3] = {QPointF(7, 4), QPointF(24, 14), QPointF(7, 24)};
        painter.drawPolygon(triangle, 3);
    } else if (kind == 1) {
        painter.drawRoundedRect(QRectF(6, 4, 6, 20), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(16, 4, 6, 20), 1.5, 1.5);
    } else {
        painter.drawRoundedRect(QRectF(6, 6, 16, 16), 2, 2);
    }
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

// Ignored unless a preparation is running, so a late report cannot change a strip already put
// away. A negative percentage means unknown and shows mere activity; values over 100 are held at
// 100, and an empty text keeps the last one.
void TrajectorySimWidget::setProgress(int percent, const QString &text)
{
    if (!m_loadingStrip || !m_busy)
        return;
    if (!text.isEmpty())
        m_loadingLabel->setText(text);
    if (percent < 0) {
        m_progressBar->setRange(0, 0);
    } else {
        m_progressBar->setRange(0, 100);
        m_progressBar->setValue(std::min(percent, 100));
    }
}

// Switches the strip and the controls between preparing and ready. m_busy is set before
// updateControlsEnabled() runs, since that method reads it.
void TrajectorySimWidget::showPreparing(bool busy, const QString &text)
{
    if (!m_loadingStrip)
        return;
    m_busy = busy;
    m_loadingLabel->setText(text.isEmpty() ? tr("Preparing firmware simulation…") : text);
    m_cancelButton->setEnabled(true);
    if (busy) {
        // Back to an unknown amount, so that the value of an earlier preparation is not shown.
        m_progressBar->setRange(0, 0);
        m_loadingStrip->show();
        m_playButton->setEnabled(false);
    } else {
        m_loadingStrip->hide();
        m_playButton->setEnabled(m_canvas->hasData());
    }
    updateControlsEnabled();
}

// During playback only Play and Stop stay usable; during a preparation neither they nor the other
// controls here are, and without data the method box is the one that can remain. Scrubbing, map
// changes and reports therefore meet a path at rest.
void TrajectorySimWidget::updateControlsEnabled()
{
    const bool ready = m_canvas->hasData() && !m_busy;
    const bool playing = m_canvas->playState() == SimPlayState::Playing;
    const bool idle = ready && !playing;
    for (QToolButton *button : qAsConst(m_mapButtons))
        button->setEnabled(idle);
    m_statsButton->setEnabled(idle);
    m_graphsButton->setEnabled(idle);
    m_slider->setEnabled(idle);
    // The plain view uses fixed colours, so a colour map has no effect there.
    m_colourMapCombo->setEnabled(idle && m_canvas->mapMode() != SimMapMode(0));
    m_methodCombo->setEnabled(!playing && !m_busy && firmwareReplayMode);
    m_playButton->setEnabled(ready);
    m_stopButton->setEnabled(ready);
}

void TrajectorySimWidget::clear()
{
    // Stopped first, so no further tick asks the emptied canvas to advance.
    m_playTimer.stop();
    m_canvas->clear();
    updateReadouts();
}

// Takes over a finished replay and shows it whole: plain view, machine path on, playback index at
// the end. The timer stops first so that an earlier playback does not run on into the new samples.
void TrajectorySimWidget::setTrajectory(TrajectorySimData data)
{
    m_playTimer.stop();
    m_canvas->setTrajectory(data);
    m_canvas->setMapMode(0);
    m_canvas->setShowMachinePath(true);
    m_canvas->invalidatePictures(TrajectorySimCanvas::TrailPicture | TrajectorySimCanvas::CompositePicture);
    m_canvas->update();
    // Counted from the canvas, because setTrajectory() has moved the containers out of data.
    const int n = m_canvas->samples().size();
    m_canvas->setPlaybackIndex(n);
    for (int i = 0; i < m_mapButtons.size(); ++i)
        m_mapButtons.at(i)->setStyleSheet(simSheet(i == 0 ? simMapOn : simMapOff));
    m_layerButtons.at(2)->setStyleSheet(simSheet(simPillOn));
    // The slider has n + 1 positions because the index counts played samples: 0 is nothing, n the
    // whole path. Either call may come back through onSliderScrub(), which then sets the index to
    // n once more.
    m_slider->setRange(0, n);
    m_slider->setValue(n);
    updatePlayButton();
    updateControlsEnabled();
    updateReadouts();
}

// For a choice made by the owner. The box follows with its signals blocked, so the method is
// neither stored as the user's choice nor sent back as planningMethodChosen(). A method without an
// entry leaves the box as it is.
void TrajectorySimWidget::setPlanningMethod(Method method)
{
    m_canvas->setPlanningMethod(method);
    const int entry = m_methodCombo->findData(int(method));
    if (entry < 0)
        return;
    const QSignalBlocker blocker(m_methodCombo);
    m_methodCombo->setCurrentIndex(entry);
}

void TrajectorySimWidget::setPreviewAllItems(bool allItems)
{
    // The early return keeps a repeated call from sending previewModeChanged() again.
    if (allItems == m_previewAllItems)
        return;
    m_previewAllItems = allItems;
    m_allButton->setStyleSheet(simSheet(allItems ? simPillOn : simPillOff));
    m_selectedButton->setStyleSheet(simSheet(allItems ? simPillOff : simPillOn));
    emit previewModeChanged(allItems);
}

void TrajectorySimWidget::onMethodIndexChanged(int index)
{
    const int method = m_methodCombo->itemData(index).toInt();
    // Stored before the comparison, so the choice is remembered even if the canvas already uses
    // it.
    QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), method);
    if (Method(method) == m_canvas->planningMethod())
        return;
    // The replay on show belongs to the previous method, so playback is halted before the change
    // is announced. The canvas gets the method first; a receiver of planningMethodChosen() that
    // asks it finds the new one.
    m_playTimer.stop();
    if (m_canvas->playState() == SimPlayState::Playing) {
        m_canvas->pausePlayback();
        updatePlayButton();
    }
    m_canvas->setPlanningMethod(Method(method));
    emit planningMethodChosen(Method(method));
    updateReadouts();
}

void TrajectorySimWidget::updateZHopButtons()
{
    for (int i = 0; i < m_zHopButtons.size(); ++i)
        m_zHopButtons.at(i)->setStyleSheet(simSheet(int(m_canvas->zHopMode()) == i ? simPillOn : simPillOff));
}

// Flips one layer and marks just the pictures that contain it. The design concerns the base, which
// holds the faint tool path, and the composite, which holds the design shapes; the other three
// layers are painted into the trail. The composite is always included, since it is the picture
// that reaches the screen.
void TrajectorySimWidget::toggleLayer(int layer)
{
    bool on = false;
    switch (layer) {
    case 0:
        on = !m_canvas->showDesignPath();
        m_canvas->setShowDesignPath(on);
        m_canvas->invalidatePictures(TrajectorySimCanvas::BasePicture | TrajectorySimCanvas::CompositePicture);
        break;
    case 1:
        on = !m_canvas->showSmoothPath();
        m_canvas->setShowSmoothPath(on);
        m_canvas->invalidatePictures(TrajectorySimCanvas::TrailPicture | TrajectorySimCanvas::CompositePicture);
        break;
    case 2:
        on = !m_canvas->showMachinePath();
        m_canvas->setShowMachinePath(on);
        m_canvas->invalidatePictures(TrajectorySimCanvas::TrailPicture | TrajectorySimCanvas::CompositePicture);
        break;
    default:
        on = !m_canvas->showTravel();
        m_canvas->setShowTravel(on);
        m_canvas->invalidatePictures(TrajectorySimCanvas::TrailPicture | TrajectorySimCanvas::CompositePicture);
        break;
    }
    m_canvas->update();
    m_layerButtons.at(layer)->setStyleSheet(simSheet(on ? simPillOn : simPillOff));
}

// Whatever hides the window, the graphs dialog goes with it, since its cursor controls this
// playback, and a preparation still running is asked to stop.
void TrajectorySimWidget::hideEvent(QHideEvent *event)
{
    if (m_graphsDialog)
        m_graphsDialog->hide();
    if (m_busy)
        emit cancelRequested();
    QWidget::hideEvent(event);
}

// Samples to advance in one 16 ms tick, so that 1x is real time. A period of 0.001 s gives 16 at
// 1x and 64 at 4x; 0.005 s gives 3.2, rounded to 3. At least one sample is played, as 0.05 s would
// round to 0, and the floor of 0.0001 s prevents a division by zero.
int TrajectorySimWidget::stepsPerTick(double samplePeriod, int speedFactor)
{
    return std::max(1, int(std::lround(speedFactor * 0.016 / std::max(samplePeriod, 0.0001))));
}

// Three forms by length: 12.34 gives 12.3s, 75 gives 1m 15s, and 3725 gives 1 h 2 min, with the
// remaining 5 seconds dropped.
QString TrajectorySimWidget::commandTimeText(double seconds)
{
    if (seconds >= 3600.0)
        return tr("Command time: %1 h %2 min")
            .arg(qint64(seconds / 3600.0))
            .arg(qint64(std::fmod(seconds, 3600.0) / 60.0));
    if (seconds >= 60.0)
        return tr("Command time: %1m %2s")
            .arg(qint64(seconds / 60.0))
            .arg(QString::number(std::fmod(seconds, 60.0), 'f', 0));
    return tr("Command time: %1s").arg(QString::number(seconds, 'f', 1));
}

// Derives icon and caption from the canvas state alone; it has to be called after a change of play
// state, as nothing else updates the caption.
void TrajectorySimWidget::updatePlayButton()
{
    const SimPlayState state = m_canvas->playState();
    m_playButton->setIcon(makePlaybackIcon(state == SimPlayState::Playing ? 1 : 0, Qt::white));
    switch (state) {
    case SimPlayState::Playing:
        m_playButton->setText(tr("Pause"));
        break;
    case SimPlayState::Paused:
        m_playButton->setText(tr("Resume"));
        break;
    case SimPlayState::Finished:
        m_playButton->setText(tr("Replay"));
        break;
    default:
        m_playButton->setText(tr("Play"));
        break;
    }
}

// Starting playback or choosing a map mode turns the layer on: in the plain view, playback without
// it would move the head but not draw its path. The early return spares a full redraw of the
// trail.
void TrajectorySimWidget::showMachinePath()
{
    if (m_canvas->showMachinePath())
        return;
    m_canvas->setShowMachinePath(true);
    m_canvas->invalidatePictures(TrajectorySimCanvas::TrailPicture | TrajectorySimCanvas::CompositePicture);
    m_canvas->update();
    m_layerButtons.at(2)->setStyleSheet(simSheet(simPillOn));
}

void TrajectorySimWidget::styleMapButtons(int selected)
{
    for (int i = 0; i < m_mapButtons.size(); ++i)
        m_mapButtons.at(i)->setStyleSheet(simSheet(i == selected ? simMapOn : simMapOff));
}

void TrajectorySimWidget::onPlayPauseClicked()
{
    if (m_canvas->playState() == SimPlayState::Playing) {
        m_canvas->pausePlayback();
        m_playTimer.stop();
    } else {
        showMachinePath();
        // One call serves a first start, a resume and a replay; which of them it is depends on the
        // canvas state.
        m_canvas->startPlayback();
        // 16 ms is the tick length stepsPerTick() assumes; changing one without the other would
        // change the playback speed.
        m_playTimer.start(16);
    }
    updatePlayButton();
    updateControlsEnabled();
}

void TrajectorySimWidget::onStopResetClicked()
{
    resetAll();
}

// Stop means the whole path on show, not an empty canvas, so after resetPlayback() the index is
// put at the end. It is set on the canvas itself as well as through the slider, because a slider
// already at n sends no signal.
void TrajectorySimWidget::resetAll()
{
    m_playTimer.stop();
    m_canvas->resetPlayback();
    updatePlayButton();
    m_canvas->setMapMode(0);
    m_canvas->setShowMachinePath(true);
    m_canvas->invalidatePictures(TrajectorySimCanvas::TrailPicture | TrajectorySimCanvas::CompositePicture);
    m_canvas->update();
    const int n = m_canvas->samples().size();
    m_canvas->setPlaybackIndex(n);
    styleMapButtons(0);
    m_layerButtons.at(2)->setStyleSheet(simSheet(simPillOn));
    m_slider->setValue(n);
    updateControlsEnabled();
    updateReadouts();
}

// One playback step: the canvas moves first, then readouts, slider and graphs cursor follow its
// new index.
void TrajectorySimWidget::onTimerTick()
{
    const bool finished = m_canvas->advancePlayback(stepsPerTick(m_canvas->samplePeriod(), m_speedFactor));
    updateReadouts();
    {
        // onSliderScrub() ignores values during playback, but on the last tick the state is
        // already Finished and the signal would be handled as if the user had moved the slider.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_canvas->playbackIndex());
    }
    if (m_graphsDialog && m_graphsDialog->isVisible())
        m_graphsDialog->setCursorIndex(m_canvas->playbackIndex());
    // The controls locked during playback are released here, since no click marks the end.
    if (finished) {
        m_playTimer.stop();
        updatePlayButton();
        updateControlsEnabled();
    }
}

// Finds the button by sender(), so it works only as a slot of the speed buttons. The timer keeps
// its 16 ms; the new factor changes the number of samples from the next tick on.
void TrajectorySimWidget::onSpeedChanged()
{
    const int index = m_speedButtons.indexOf(qobject_cast<QToolButton *>(sender()));
    if (index < 0)
        return;
    static const int factors[3] = {1, 4, 10};
    m_speedFactor = factors[index];
    for (int i = 0; i < m_speedButtons.size(); ++i)
        m_speedButtons.at(i)->setStyleSheet(simSheet(i == index ? simPillOn : simPillOff));
}

void TrajectorySimWidget::onMapModeClicked()
{
    const int mode = m_mapButtons.indexOf(qobject_cast<QToolButton *>(sender()));
    if (mode < 0)
        return;
    // The buttons are disabled during playback; the pause here covers a call that arrives all the
    // same.
    if (m_canvas->playState() == SimPlayState::Playing) {
        m_canvas->pausePlayback();
        m_playTimer.stop();
        updatePlayButton();
    }
    m_canvas->setMapMode(mode);
    // The plain view draws the trail only up to the playback index, so it is moved to the end to
    // show the whole job. The map modes draw the full path anyway, so the index is left alone for
    // them.
    if (mode == 0)
        m_canvas->setPlaybackIndex(m_canvas->samples().size());
    showMachinePath();
    styleMapButtons(mode);
    updateControlsEnabled();
    updateReadouts();
}

// Moves the playback index to the slider's value, and the graphs cursor with it. While playing,
// the index belongs to the timer and the call has no effect.
void TrajectorySimWidget::onSliderScrub(int value)
{
    if (m_canvas->playState() == SimPlayState::Playing)
        return;
    m_canvas->setPlaybackIndex(value);
    if (m_graphsDialog && m_graphsDialog->isVisible())
        m_graphsDialog->setCursorIndex(value);
    updateReadouts();
}

// The way back from the graphs to the canvas. The slider follows with its signals blocked;
// otherwise it would call onSliderScrub(), which would set the cursor in the dialog that has just
// reported it.
void TrajectorySimWidget::onGraphsCursor(int index)
{
    if (m_canvas->playState() == SimPlayState::Playing)
        return;
    m_canvas->setPlaybackIndex(index);
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(index);
    }
    updateReadouts();
}

void TrajectorySimWidget::onGraphsClicked()
{
    if (!m_canvas->hasData())
        return;
    if (!m_graphsDialog) {
        // Made on first use and kept, with this window as parent and so as owner.
        m_graphsDialog = new SimGraphsDialog(this);
        connect(m_graphsDialog, &SimGraphsDialog::cursorIndexChanged, this, &TrajectorySimWidget::onGraphsCursor);
    }
    // Handed over on each click, so a dialog kept from an earlier replay shows the current one.
    m_graphsDialog->setData(m_canvas->samples(), m_canvas->smoothPath(), m_canvas->errorSeries(),
                            m_canvas->samplePeriod(), m_canvas->limits(), m_canvas->statistics());
    m_graphsDialog->show();
    m_graphsDialog->raise();
}

// Reads its values from the canvas and keeps none of its own, so an extra call changes nothing.
void TrajectorySimWidget::updateReadouts()
{
    refreshLegendAndNotice();
    const int n = m_canvas->samples().size();
    // The length of the whole job, not the playback position: 5000 samples at 0.001 s give 5.0s.
    m_commandTime->setText(commandTimeText(n * m_canvas->samplePeriod()));
    m_speedLabel->setText(tr("Speed: %1 mm/s").arg(QString::number(m_canvas->currentSpeed(), 'f', 1)));
    m_powerLabel->setText(tr("Pwr: %1%").arg(QString::number(m_canvas->currentPower(), 'f', 1)));
    const int i = m_canvas->playbackIndex();
    const double radius = m_canvas->currentRadius();
    // A nearly straight path has a huge radius, which would be a meaningless number; above 99999
    // mm it reads Inf, provided the index points at a sample.
    if (i >= 1 && i <= n && radius > 99999.0)
        m_radiusLabel->setText(tr("R: Inf"));
    else
        m_radiusLabel->setText(tr("R: %1 mm").arg(QString::number(radius, 'f', 1)));
    m_percentLabel->setText(QStringLiteral("%1%").arg(QString::number(m_canvas->progressPercent(), 'f', 1)));
    static const char *const zNames[4] = {"Seq", "Para", "Hyb", "Smth"};
    const int z = int(m_canvas->zHopMode());
    // The range check keeps a mode outside the four names from reading past the array.
    m_stepsLabel->setText(tr("%1 steps [Z:%2]")
                              .arg(n)
                              .arg(z >= 0 && z < 4 ? QLatin1String(zNames[z]) : QLatin1String("?")));
    if (m_canvas->hasData()) {
        m_statusLabel->setText(m_canvas->planningMethod() == Method::NativePathV1 ? tr("Native firmware replay")
                                                                                   : tr("Legacy firmware replay"));
    } else {
        m_statusLabel->clear();
    }
    m_statusLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #027A48; font: bold 12px 'Inter'; background: transparent; }"));
    m_statusLabel->setToolTip(m_canvas->diagnosticsText());
    m_plannerWarning->hide();
}

// Builds the plain text report. The values stand in the order of the placeholders, value 1 at
// index 0, so a line added to the text needs its value at the same place and the numbers after it
// shifted.
QString TrajectorySimWidget::statisticsReport() const
{
    const SimulationStatistics stats = m_canvas->statistics();
    const SimulationLimits &limits = m_canvas->limits();
    const auto fixed = [](double value, int decimals) { return QString::number(value, 'f', decimals); };
    const double t = stats.totalTime;
    const QString total = t >= 60.0 ? QStringLiteral("%1m %2s").arg(qint64(t / 60.0)).arg(fixed(std::fmod(t, 60.0), 1))
                                    : QStringLiteral("%1s").arg(fixed(t, 2));
    // Without valid error data a 0 would read as a perfect match, so the field says N/A.
    const auto error = [&](double value) {
        return stats.errorValid ? QStringLiteral("%1 mm").arg(fixed(value, 4)) : QStringLiteral("N/A");
    };
    const QStringList values{total,
                             fixed(t - stats.travelTime, 2),
                             fixed(stats.travelTime, 2),
                             fixed(stats.maxCutSpeed, 1),
                             fixed(limits.maxSpeed, 1),
                             fixed(stats.maxAcceleration, 1),
                             fixed(limits.maxAcceleration, 0),
                             fixed(stats.maxJerk, 1),
                             fixed(limits.maxJerk, 0),
                             fixed(stats.minPower, 1),
                             fixed(stats.maxPower, 1),
                             error(stats.maxError),
                             error(stats.meanError),
                             fixed(limits.maxPositionError, 3),
                             fixed(stats.maxTravelSpeed, 1),
                             QString::number(stats.pathCount),
                             QString::number(stats.segmentCount),
                             QString::number(stats.sampleCount)};
    QString body = QStringLiteral(
        "Firmware command time: %1  (cut: %2s, travel: %3s)\n"
        "Measured machine time: unavailable without firmware telemetry\n"
        "\n"
        "--- CUT ---\n"
        "Max Speed:        %4 mm/s   (limit: %5)\n"
        "Max Accel:        %6 mm/s\u00B2  (limit: %7)\n"
        "Max Jerk:         %8 mm/s\u00B3  (limit: %9)\n"
        "                  (acceleration and jerk over a 20 ms window: the firmware sends\n"
        "                  its motion as 1 to 5 ms steps of constant speed)\n"
        "Laser Power:      %10% - %11%\n"
        "Command/planner path error: max %12, avg %13 (limit: %14 mm)\n"
        "Physical following error:   unavailable (open-loop machine)\n"
        "\n"
        "--- TRAVEL ---\n"
        "Max Speed:        %15 mm/s\n"
        "\n"
        "Paths: %16  |  Segments: %17  |  Steps: %18");
    // Filled in one pass: a value never takes part in a later placeholder.
    QString filled;
    // Reads the digits after a percent sign as one number, so %10 is value 10 and not value 1
    // followed by a 0. A percent sign without a digit after it, as in the laser power line, is
    // copied as text. The limit of 18 is the number of values and has to grow with the list.
    for (int i = 0; i < body.size(); ++i) {
        if (body.at(i) == QLatin1Char('%') && i + 1 < body.size() && body.at(i + 1).isDigit()) {
            int j = i + 1;
            int number = 0;
            while (j < body.size() && body.at(j).isDigit() && number * 10 + body.at(j).digitValue() <= 18) {
                number = number * 10 + body.at(j).digitValue();
                ++j;
            }
            if (number >= 1 && number <= values.size()) {
                filled += values.at(number - 1);
                // The loop's own ++i then lands on the first character after the digits.
                i = j - 1;
                continue;
            }
        }
        filled += body.at(i);
    }
    // arg() is applied to the heading alone, before the text is appended, so percent signs in the
    // filled text are not taken for placeholders.
    QString report = QStringLiteral("Planner:          %1\nCommand Model:    ZOH position + velocity feedforward\n\n")
                         .arg(QLatin1String(FiberInkvane::TrajectoryPlanning::planningMethodInfo(m_canvas->planningMethod()).title))
        + filled;
    if (!m_canvas->diagnosticsText().isEmpty())
        report += QStringLiteral("\n\nDiagnostics:\n%1").arg(m_canvas->diagnosticsText());
    return report;
}

void TrajectorySimWidget::showStatistics()
{
    if (!m_canvas->hasData())
        return;
    MessageBoxes::Request request;
    request.parent = this;
    request.title = QStringLiteral("Simulation Statistics");
    request.text = statisticsReport();
    request.styleSheet = QStringLiteral(
        "QMessageBox { background: #FFFFFF; }QMessageBox QLabel { color: #344054; font: 13px 'Inter'; }"
        "QPushButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 5px; color: #344054; "
        "font: bold 12px 'Inter'; padding: 5px 16px; }QPushButton:hover { border-color: #2E90FA; color: #175CD3; }");
    request.objectName = QStringLiteral("simStatisticsBox");
    MessageBoxes::choose(request);
}

// Lists the layers now switched on and the path kinds that occur, so a job without fills gets no
// fill entry. Start and end marks are listed together with the travel moves.
QList<TrajectorySimWidget::LegendEntry> TrajectorySimWidget::legendEntries() const
{
    QList<LegendEntry> entries;
    if (!m_canvas->hasData() || m_canvas->paths().isEmpty())
        return entries;
    if (m_canvas->showDesignPath()) {
        // The same choice as in the drawing code: without design shapes, the faint tool path takes
        // the design's place and its colour is shown.
        const QColor design =
            m_canvas->designShapes().isEmpty() ? QColor(42, 80, 64, 160) : TrajectorySimCanvas::simDesignColour;
        entries.append({QStringLiteral("Design"), design, 0});
    }
    if (m_canvas->showSmoothPath())
        entries.append({QStringLiteral("Smooth path"), QColor(0, 180, 255, 200), 1});
    const QList<int> &kinds = m_canvas->pathKinds();
    if (kinds.contains(0))
        entries.append({QStringLiteral("Outline / cut"), TrajectorySimCanvas::simCutColour, 0});
    if (kinds.contains(1) || kinds.contains(2))
        entries.append({QStringLiteral("Fill / engraving"), TrajectorySimCanvas::simFillColour, 0});
    if (m_canvas->showTravel()) {
        entries.append({QStringLiteral("Travel, laser off"), QColor(68, 112, 164, 180), 1});
        entries.append({QStringLiteral("Scan motion, laser off"), QColor(100, 116, 139, 135), 1});
        entries.append({QStringLiteral("Job start"), QColor(0x06, 0x76, 0x47), 2});
        entries.append({QStringLiteral("Job end"), QColor(0xB4, 0x23, 0x18), 3});
    }
    return entries;
}

// Called by the timer every 400 ms and by updateReadouts() on each playback tick, so the legend is
// rebuilt only when its entries have changed.
void TrajectorySimWidget::refreshLegendAndNotice()
{
    if (!m_legendBar || !m_noticeBanner)
        return;
    const QList<LegendEntry> entries = legendEntries();
    QString key;
    // Label and colour are enough for the key, since a label always comes with the same swatch
    // shape.
    for (const LegendEntry &entry : entries)
        key += entry.label + QLatin1Char('|') + entry.colour.name(QColor::HexArgb) + QLatin1Char(',');
    if (key != m_legendKey) {
        m_legendKey = key;
        QLayout *layout = m_legendBar->layout();
        // takeAt() hands the item over, so it is deleted here; its widget is not part of the item
        // and goes separately, with deleteLater(), once control is back in the event loop. Spacers
        // have no widget.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        // The constructor gave the bar a QHBoxLayout, which is what this cast relies on.
        auto *row = static_cast<QHBoxLayout *>(layout);
        for (const LegendEntry &entry : entries) {
            // 48 by 24 pixels at ratio 2 make a swatch of 24 by 12 units, the space in which the
            // shapes below are placed.
            QPixmap picture(48, 24);
            picture.setDevicePixelRatio(2.0);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing, true);
            QColor colour = entry.colour;
            // Translucent strokes look pale on a small swatch, so the legend shows them at full
            // strength.
            colour.setAlpha(255);
            if (entry.swatch == 0) {
                painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(QPointF(2, 6), QPointF(22, 6));
            } else if (entry.swatch == 1) {
                QPen pen(colour, 1.6, Qt::CustomDashLine, Qt::FlatCap);
                // Dash lengths count in pen widths: 3.0 and 2.5 at 1.6 wide give dashes of 4.8 and
                // gaps of 4.
                pen.setDashPattern({3.0, 2.5});
                painter.setPen(pen);
                painter.drawLine(QPointF(1, 6), QPointF(23, 6));
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                if (entry.swatch == 2)
                    painter.drawEllipse(QRectF(8, 2, 8, 8));
                else
                    painter.drawRoundedRect(QRectF(8, 2, 8, 8), 1.5, 1.5);
            }
            painter.end();
            auto *swatch = new QLabel(m_legendBar);
            swatch->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: 0px; }"));
            swatch->setPixmap(picture);
            auto *text = new QLabel(entry.label, m_legendBar);
            text->setObjectName(QStringLiteral("simLegendText"));
            text->setStyleSheet(QStringLiteral(
                "QLabel { color: #475467; font: 500 12px 'Inter'; background: transparent; border: 0px; }"));
            row->addWidget(swatch);
            row->addWidget(text);
            row->addSpacing(10);
        }
        row->addStretch(1);
        m_legendBar->setVisible(!entries.isEmpty());
    }
    const QString notice = m_canvas->noticeText().trimmed();
    if (notice.isEmpty() || notice == m_dismissedNotice) {
        m_noticeBanner->hide();
    } else {
        // Set only on a change, so that the regular polls leave the label, and a text selection
        // made in it, alone.
        if (m_noticeText->text() != notice)
            m_noticeText->setText(notice);
        m_noticeBanner->show();
    }
}
