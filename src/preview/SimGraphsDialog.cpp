/*
 * Builds a window of seven stacked graph panels and keeps them in step with one another. The
 * constructor creates the panels from a fixed table and wires their signals; after that, setData
 * hands the same samples to all of them and adds the limit lines and the statistics text. When a
 * panel reports a new time range or cursor, the dialog passes it on to the whole list, and a
 * cursor change is also signalled to the outside. Panels are addressed by position in m_panels, so
 * the table order, the two index constants and the literal indices in setData must agree.
 */
#include "preview/SimGraphsDialog.h"

#include "preview/SimGraphPanel.h"
#include "preview/SimSample.h"
#include "preview/SimulationStatistics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString simGraphsButtonStyle = QStringLiteral(
    "QToolButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 6px; "
    "color: #344054; font: bold 12px 'Inter'; padding: 4px 12px; } "
    "QToolButton:hover { background: #EFF8FF; border-color: #2E90FA; color: #175CD3; } "
    "QToolButton:pressed { background: #D1E9FF; }");

// Has no hover rule, unlike the off style, so the chosen axis keeps its filled look under the
// mouse.
const QString simGraphsAxisOnStyle = QStringLiteral(
    "QToolButton { background: #2E90FA; border: 1px solid #1570EF; border-radius: 5px; "
    "color: #FFFFFF; font: bold 11px 'Inter'; padding: 1px 4px; } ");

const QString simGraphsAxisOffStyle = QStringLiteral(
    "QToolButton { background: #FFFFFF; border: 1px solid #D0D5DD; border-radius: 5px; "
    "color: #475467; font: bold 11px 'Inter'; padding: 1px 4px; } "
    "QToolButton:hover { background: #EFF8FF; border-color: #2E90FA; color: #175CD3; } ");

// One row of the panel table. The row number becomes the panel's index in m_panels, while series
// is the number given to SimGraphPanel::setSeries; the two differ from row 4 on, where index 4
// starts with series 6.
struct SimGraphSpec
{
    const char *title;
    const char *colour;
    int series;
};

// The acceleration and jerk graphs follow the axis choice.
constexpr int simAccelerationPanel = 4;
constexpr int simJerkPanel = 5;

QToolButton *makeSimGraphsButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    return button;
}

} // namespace

SimGraphsDialog::SimGraphsDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("Trajectory Graphs & Statistics"));
    resize(1200, 900);
    // The class selector confines this background to the dialog itself; a bare declaration would
    // cascade into the child widgets.
    setStyleSheet(QStringLiteral("SimGraphsDialog { background: #F8FAFC; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *controls = new QHBoxLayout;
    QToolButton *resetZoom = makeSimGraphsButton(QStringLiteral("Reset Zoom"),
                                                 QStringLiteral("resetZoomButton"), this);
    resetZoom->setFixedSize(106, 28);
    resetZoom->setStyleSheet(simGraphsButtonStyle);
    controls->addWidget(resetZoom);
    controls->addSpacing(8);
    auto *axisCaption = new QLabel(QStringLiteral("Acc/Jerk:"), this);
    axisCaption->setStyleSheet(QStringLiteral("color: #667085; font: bold 11px 'Inter';"));
    controls->addWidget(axisCaption);
    const struct
    {
        const char *text;
        const char *name;
        int width;
    } axes[3] = {{"X", "axisXButton", 36}, {"Y", "axisYButton", 36}, {"|XY|", "axisMagnitudeButton", 42}};
    for (int axis = 0; axis < 3; ++axis) {
        QToolButton *button = makeSimGraphsButton(QString::fromLatin1(axes[axis].text),
                                                  QString::fromLatin1(axes[axis].name), this);
        button->setCheckable(true);
        button->setFixedSize(axes[axis].width, 24);
        // The axis is captured by value because the lambda runs long after the loop has ended. The
        // signal is clicked rather than toggled because setAxis calls setChecked, which emits
        // toggled but not clicked, so the handler cannot trigger itself.
        connect(button, &QToolButton::clicked, this, [this, axis] { setAxis(axis); });
        controls->addWidget(button);
        // Appended in loop order, so a button's position in the list equals its axis number, which
        // setAxis relies on.
        m_axisButtons.append(button);
    }
    controls->addSpacing(8);
    m_statistics = new QLabel(this);
    m_statistics->setObjectName(QStringLiteral("statisticsLabel"));
    m_statistics->setWordWrap(true);
    m_statistics->setTextFormat(Qt::RichText);
    // The stretch of 1 gives the label the spare width of the row, which keeps Close at the right
    // edge.
    controls->addWidget(m_statistics, 1);
    QToolButton *close =
        makeSimGraphsButton(QStringLiteral("Close"), QStringLiteral("closeButton"), this);
    close->setFixedSize(72, 28);
    close->setStyleSheet(simGraphsButtonStyle);
    controls->addWidget(close);
    layout->addLayout(controls);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("graphsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the column grow with the viewport, so that the equal stretch factors below can share
    // the height among the panels; scrolling starts once their minimum heights no longer fit.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: #F8FAFC; } QScrollBar:vertical { background: #F2F4F7; "
        "width: 10px; } QScrollBar::handle:vertical { background: #98A2B3; border-radius: 4px; }"));
    auto *column = new QWidget(scroll);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(4);
    static constexpr SimGraphSpec specs[7] = {
        {"X Velocity (mm/s)", "#1570EF", 0},
        {"Y Velocity (mm/s)", "#039855", 1},
        {"Speed (mm/s)", "#7F56D9", 2},
        {"Laser Power (%)", "#F79009", 3},
        {"Acceleration |a| (mm/s\u00B2)", "#DC6803", 6},
        {"Jerk |j| (mm/s\u00B3)", "#C01048", 9},
        {"Position Error (mm)", "#D92D20", 10},
    };
    for (int i = 0; i < 7; ++i) {
        // Titles are decoded as UTF-8 because some contain a superscript two or three; the colour
        // strings are plain ASCII.
        auto *panel = new SimGraphPanel(QString::fromUtf8(specs[i].title),
                                        QColor(QLatin1String(specs[i].colour)), column);
        panel->setObjectName(QStringLiteral("graphPanel%1").arg(i + 1));
        panel->setSeries(specs[i].series);
        columnLayout->addWidget(panel, 1);
        m_panels.append(panel);
        connect(panel, &SimGraphPanel::timeRangeChanged, this, &SimGraphsDialog::shareTimeRange);
        connect(panel, &SimGraphPanel::cursorIndexChanged, this, &SimGraphsDialog::shareCursor);
    }
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);

    connect(resetZoom, &QToolButton::clicked, this, [this] {
        for (SimGraphPanel *panel : qAsConst(m_panels))
            panel->resetZoom();
    });
    // Hiding keeps the dialog and its panels alive, so the data, the axis choice and the
    // connections are still there when it is shown again.
    connect(close, &QToolButton::clicked, this, &QWidget::hide);

    // The buttons start as the magnitude choice, which the panels already plot.
    for (int axis = 0; axis < 3; ++axis) {
        m_axisButtons.at(axis)->setChecked(axis == 2);
        m_axisButtons.at(axis)->setStyleSheet(axis == 2 ? simGraphsAxisOnStyle : simGraphsAxisOffStyle);
    }
}

// The widgets belong to Qt's parent-child tree and are deleted with it; the two lists hold plain
// pointers and own nothing.
SimGraphsDialog::~SimGraphsDialog() = default;

// Can be called repeatedly: old limit lines are cleared before new ones are added, otherwise each
// call would stack another set. The axis choice is not touched here, and the power panel at index
// 3 gets no limit line.
void SimGraphsDialog::setData(const QVector<SimSample> &samples, const QVector<QPointF> &smoothPath,
                              const QVector<float> &errorSeries, double samplePeriod,
                              const SimulationLimits &limits, const SimulationStatistics &statistics)
{
    Q_UNUSED(smoothPath)
    for (SimGraphPanel *panel : qAsConst(m_panels)) {
        panel->setData(samples, samplePeriod);
        panel->clearReferenceLines();
    }
    m_panels.at(6)->setErrorSeries(errorSeries);

    const QString speedLabel = QStringLiteral("vMax %1").arg(QString::number(limits.maxSpeed, 'f', 0));
    const QColor speedColour(QStringLiteral("#FF4466"));
    for (int i = 0; i < 3; ++i)
        m_panels.at(i)->addReferenceLine(limits.maxSpeed, speedLabel, speedColour);
    m_panels.at(simAccelerationPanel)
        ->addReferenceLine(limits.maxAcceleration,
                           QStringLiteral("aMax %1").arg(QString::number(limits.maxAcceleration, 'f', 0)),
                           QColor(QStringLiteral("#FFD700")));
    m_panels.at(simJerkPanel)
        ->addReferenceLine(limits.maxJerk,
                           QStringLiteral("jMax %1").arg(QString::number(limits.maxJerk, 'f', 0)),
                           QColor(QStringLiteral("#FF6B2E")));
    // Three decimals because position limits can be fractions of a millimetre: 0.05 reads "eMax
    // 0.050", whereas the zero decimals used for the other limits would lose it.
    m_panels.at(6)->addReferenceLine(
        limits.maxPositionError,
        QStringLiteral("eMax %1").arg(QString::number(limits.maxPositionError, 'f', 3)),
        QColor(QStringLiteral("#FF4466")));
    m_statistics->setText(statisticsText(statistics));
}

void SimGraphsDialog::setCursorIndex(int index)
{
    for (SimGraphPanel *panel : qAsConst(m_panels))
        panel->setCursorIndex(index);
}

// Series numbers come in runs of three in X, Y, magnitude order, starting at 4 for acceleration
// and 7 for jerk. Axis 1 therefore selects series 5 and 8 and the second title of each array.
void SimGraphsDialog::setAxis(int axis)
{
    if (axis < 0 || axis > 2)
        return;
    for (int i = 0; i < 3; ++i) {
        // Setting every button makes the group exclusive. It also re-checks the current button
        // when it is clicked again, since a checkable button has by then switched itself off.
        m_axisButtons.at(i)->setChecked(i == axis);
        m_axisButtons.at(i)->setStyleSheet(i == axis ? simGraphsAxisOnStyle : simGraphsAxisOffStyle);
    }
    static const char *const accelerationTitles[3] = {
        "Acceleration X (mm/s\u00B2)", "Acceleration Y (mm/s\u00B2)", "Acceleration |a| (mm/s\u00B2)"};
    static const char *const jerkTitles[3] = {"Jerk X (mm/s\u00B3)", "Jerk Y (mm/s\u00B3)",
                                              "Jerk |j| (mm/s\u00B3)"};
    SimGraphPanel *acceleration = m_panels.at(simAccelerationPanel);
    acceleration->setSeries(4 + axis);
    acceleration->setTitle(QString::fromUtf8(accelerationTitles[axis]));
    SimGraphPanel *jerk = m_panels.at(simJerkPanel);
    jerk->setSeries(7 + axis);
    jerk->setTitle(QString::fromUtf8(jerkTitles[axis]));
}

QString SimGraphsDialog::statisticsText(const SimulationStatistics &statistics)
{
    const auto oneDecimal = [](double value) { return QString::number(value, 'f', 1); };
    // Without a valid error the text says N/A, so the number in maxError is not mistaken for a
    // measurement.
    const QString error = statistics.errorValid
                              ? QStringLiteral("%1 mm").arg(QString::number(statistics.maxError, 'f', 4))
                              : QStringLiteral("N/A");
    // All eight values go into a single arg call, which fills the markers in one pass and needs
    // every argument to be a QString. The percent sign after %6 has no digit behind it and stays
    // literal: powers of 20 and 80 give "20.0-80.0%".
    return QStringLiteral(
               "<span style='color:#8888AA; font-family:Inter; font-size:11px;'>Time: <span "
               "style='color:#00FFCC'>%1s</span>  |  Cut: <span style='color:#FF6B2E'>%2 "
               "mm/s</span> / <span style='color:#FFD700'>%3 mm/s\u00B2</span> / <span "
               "style='color:#FF4466'>%4 mm/s\u00B3</span>  |  Laser: <span "
               "style='color:#FFD700'>%5-%6%</span>  |  Err: <span "
               "style='color:#FF4466'>%7</span>  |  Travel: <span style='color:#888888'>%8 "
               "mm/s</span></span>")
        .arg(QString::number(statistics.totalTime, 'f', 2), oneDecimal(statistics.maxCutSpeed),
             oneDecimal(statistics.maxAcceleration), oneDecimal(statistics.maxJerk),
             oneDecimal(statistics.minPower), oneDecimal(statistics.maxPower), error,
             oneDecimal(statistics.maxTravelSpeed));
}

// The range also goes back to the panel that reported it. This cannot loop, because setTimeRange
// does not emit.
void SimGraphsDialog::shareTimeRange(double tMin, double tMax)
{
    for (SimGraphPanel *panel : qAsConst(m_panels))
        panel->setTimeRange(tMin, tMax);
}

// The panels are moved before the signal goes out, so a listener already finds them all at the new
// index. A listener may call setCursorIndex in reply without starting a loop.
void SimGraphsDialog::shareCursor(int index)
{
    setCursorIndex(index);
    emit cursorIndexChanged(index);
}
