/*
 * Builds the preview window's widgets in code and plays a timed job back over a canvas. The canvas
 * holds the current time: the timer tick and the time slider both write it there, and
 * updateReadout reads it back to fill the clock and the tiles. showWaiting and setJob move the
 * window between a disabled waiting state and a loaded job, and both stop playback first. Code
 * that moves the time slider itself blocks the slider's signals, so that the move does not come
 * back through onSliderMoved. The look hangs on the object names, which the style sheet uses as
 * selectors.
 */
#include "preview/JobPreviewWindow.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/ToggleSwitch.h"
#include "preview/JobPreviewCanvas.h"

#include <QCloseEvent>
#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Gives a filled square as HTML, so the label that shows it must be in rich text mode. The colour
// goes into the markup as it is and has to be a valid CSS colour such as #878787.
QString legendSwatch(const QString &colour)
{
    return QStringLiteral("<span style='color:%1'>&#9632;</span>").arg(colour);
}

} // namespace

// The widgets come first because updatePlayButton writes to the play button. The timer is created
// here but started in onPlayClicked, so an idle window gets no ticks.
JobPreviewWindow::JobPreviewWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    buildUi();
    applyStyleSheet();
    m_playTimer = new QTimer(this);
    m_playTimer->setInterval(16);
    connect(m_playTimer, &QTimer::timeout, this, &JobPreviewWindow::onTick);
    updatePlayButton();
}

int JobPreviewWindow::px(int size) const
{
    return scaledForDpi(this, size);
}

void JobPreviewWindow::buildUi()
{
    setObjectName(QStringLiteral("jobPreviewWindow"));
    setWindowTitle(tr("Preview"));
    resize(1100, 800);
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(px(14), px(14), px(14), px(14));
    layout->setSpacing(px(10));

    m_canvasCard = new QFrame(this);
    m_canvasCard->setObjectName(QStringLiteral("previewCanvasCard"));
    auto *cardLayout = new QVBoxLayout(m_canvasCard);
    // One unscaled pixel, like the border the style sheet draws round the card, so that the canvas
    // stays clear of that border.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_canvas = new JobPreviewCanvas(m_canvasCard);
    m_canvas->setObjectName(QStringLiteral("previewCanvas"));
    cardLayout->addWidget(m_canvas);
    // The card is the one item in the column with a stretch factor, so it takes the extra height
    // when the window grows.
    layout->addWidget(m_canvasCard, 1);

    auto *playRow = new QHBoxLayout;
    playRow->setContentsMargins(0, 0, 0, 0);
    playRow->setSpacing(px(12));
    m_playButton = new QPushButton(tr("Play"), this);
    // Object names are the selectors of applyStyleSheet, so a renamed widget loses its style. Some
    // are shared, such as previewNote on three labels, and a lookup by such a name does not
    // identify one widget.
    m_playButton->setObjectName(QStringLiteral("previewPlayBtn"));
    m_playButton->setFixedSize(px(104), px(38));
    m_playButton->setIconSize(QSize(px(17), px(17)));
    m_playButton->setCursor(Qt::PointingHandCursor);
    m_timeSlider = new QSlider(Qt::Horizontal, this);
    m_timeSlider->setObjectName(QStringLiteral("previewTimeSlider"));
    // The slider counts milliseconds. This range just holds until setJob puts in the length of the
    // job.
    m_timeSlider->setRange(0, 1);
    m_timeSlider->setFixedHeight(px(30));
    m_clock = new QLabel(QStringLiteral("0:00.0 / 0:00"), this);
    m_clock->setObjectName(QStringLiteral("previewClock"));
    // The minimum width keeps the time slider from changing length while the digits of the clock
    // change.
    m_clock->setMinimumWidth(px(132));
    m_clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    playRow->addWidget(m_playButton);
    playRow->addWidget(m_timeSlider, 1);
    playRow->addWidget(m_clock);
    layout->addLayout(playRow);

    auto *tiles = new QHBoxLayout;
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(px(8));
    m_doingValue = addTile(tiles, tr("Doing"), 3);
    m_positionValue = addTile(tiles, tr("Head position"), 3);
    m_speedValue = addTile(tiles, tr("Speed"), 2);
    m_accelerationValue = addTile(tiles, tr("Acceleration"), 2);
    m_powerValue = addTile(tiles, tr("Laser power"), 2);
    layout->addLayout(tiles);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("previewNote"));
    layout->addWidget(m_summary);

    auto *options = new QHBoxLayout;
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(px(8));
    auto *rateCaption = new QLabel(tr("Playback speed"), this);
    rateCaption->setObjectName(QStringLiteral("previewOptionLabel"));
    m_rateSlider = new QSlider(Qt::Horizontal, this);
    m_rateSlider->setObjectName(QStringLiteral("previewSpeedSlider"));
    // Positions on a logarithmic scale, not rates; playbackSpeed turns them into a factor.
    m_rateSlider->setRange(0, 1000);
    m_rateSlider->setFixedSize(px(160), px(28));
    m_rateSlider->setToolTip(tr("Playback rate only; this does not change the job speed"));
    m_rateLabel = new QLabel(this);
    m_rateLabel->setObjectName(QStringLiteral("previewNote"));
    m_rateLabel->setMinimumWidth(px(52));
    options->addWidget(rateCaption);
    options->addWidget(m_rateSlider);
    options->addWidget(m_rateLabel);
    options->addSpacing(px(18));
    m_travelSwitch = addOption(options, tr("Travel paths"), true);
    m_shadeSwitch = addOption(options, tr("Shade by power"), false);
    m_invertSwitch = addOption(options, tr("Invert"), false);
    // Kept in a local because no other method uses this switch; from outside it can be found by
    // its object name.
    ToggleSwitch *follow = addOption(options, tr("Follow head"), false);
    follow->setObjectName(QStringLiteral("previewFollowHeadSwitch"));
    follow->setAccessibleName(tr("Follow head"));
    follow->setToolTip(tr("Zoom in and follow the laser head during playback"));
    options->addStretch(1);
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("previewCloseBtn"));
    m_closeButton->setFixedSize(px(96), px(38));
    m_closeButton->setIcon(Glyphs::icon(102, QColor(0x1F, 0x29, 0x37), px(16)));
    m_closeButton->setIconSize(QSize(px(16), px(16)));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    options->addWidget(m_closeButton);
    layout->addLayout(options);

    m_noteLabel = new QLabel(this);
    m_noteLabel->setObjectName(QStringLiteral("previewNote"));
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setTextFormat(Qt::RichText);
    layout->addWidget(m_noteLabel);

    // The connections are made last, after the ranges and switch states are set, so building the
    // window triggers no handler. The canvas therefore hears of later toggles but not of the
    // starting states, and the states passed to addOption have to agree with the canvas's own
    // defaults.
    connect(m_timeSlider, &QSlider::valueChanged, this, &JobPreviewWindow::onSliderMoved);
    // The slot just rewrites the label. onTick reads the slider afresh at each tick, so a new rate
    // takes effect with the next frame.
    connect(m_rateSlider, &QSlider::valueChanged, this,
            [this] { m_rateLabel->setText(speedText(playbackSpeed())); });
    connect(m_travelSwitch, &QAbstractButton::toggled, m_canvas, &JobPreviewCanvas::setShowTravel);
    connect(m_shadeSwitch, &QAbstractButton::toggled, m_canvas, &JobPreviewCanvas::setShadeByPower);
    connect(m_invertSwitch, &QAbstractButton::toggled, m_canvas, &JobPreviewCanvas::setInvert);
    connect(follow, &QAbstractButton::toggled, m_canvas, &JobPreviewCanvas::setFollowHead);
    connect(m_playButton, &QAbstractButton::clicked, this, &JobPreviewWindow::onPlayClicked);
    // The button does not close the window; it asks whoever listens to closeRequested to do so.
    connect(m_closeButton, &QAbstractButton::clicked, this, &JobPreviewWindow::closeRequested);
}

// Returns the lower label, the one updateReadout fills; the caption is not kept. The stretch
// factors 3, 3, 2, 2 and 2 share the row in twelfths, so the first two tiles each get about a
// quarter of the width.
QLabel *JobPreviewWindow::addTile(QHBoxLayout *row, const QString &caption, int stretch)
{
    auto *tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("previewTile"));
    tile->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(px(12), px(8), px(12), px(8));
    layout->setSpacing(px(2));
    auto *captionLabel = new QLabel(caption, tile);
    captionLabel->setObjectName(QStringLiteral("previewTileCaption"));
    auto *value = new QLabel(QStringLiteral("-"), tile);
    value->setObjectName(QStringLiteral("previewTileValue"));
    layout->addWidget(captionLabel);
    layout->addWidget(value);
    row->addWidget(tile, stretch);
    return value;
}

// The state is set before the caller can connect to the switch, so this first change goes
// unnoticed by the canvas.
ToggleSwitch *JobPreviewWindow::addOption(QHBoxLayout *row, const QString &caption, bool on)
{
    auto *toggle = new ToggleSwitch(this);
    toggle->setChecked(on);
    auto *label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("previewOptionLabel"));
    row->addWidget(toggle);
    row->addWidget(label);
    row->addSpacing(px(14));
    return toggle;
}

// Set on the window, the sheet reaches its child widgets as well. Font sizes go through px, while
// borders, radii and the slider parts are plain pixels.
void JobPreviewWindow::applyStyleSheet()
{
    const auto n = [this](int size) { return QString::number(px(size)); };
    const QString inter = QStringLiteral("Inter");
    QString sheet;
    sheet += QStringLiteral("QWidget#jobPreviewWindow{background:%1;}").arg(QStringLiteral("#F7F8FA"));
    sheet += QStringLiteral("QFrame#previewCanvasCard{background:%1;border:1px solid %2;border-radius:10px;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC"));
    sheet += QStringLiteral("QWidget#previewTile{background:%1;border:1px solid %2;border-radius:10px;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC"));
    sheet += QStringLiteral("QLabel#previewTileCaption{color:%1;background:transparent;border:0px;"
                            "font:normal normal %2px '%3';}")
                 .arg(QStringLiteral("#9AA3AF"), n(11), inter);
    sheet += QStringLiteral("QLabel#previewTileValue{color:%1;background:transparent;border:0px;"
                            "font:normal bold %2px '%3';}")
                 .arg(QStringLiteral("#1F2937"), n(14), inter);
    sheet += QStringLiteral("QLabel#previewClock{color:%1;font:normal bold %2px '%3';}")
                 .arg(QStringLiteral("#1F2937"), n(14), inter);
    sheet += QStringLiteral("QLabel#previewNote{color:%1;font:normal normal %2px '%3';}")
                 .arg(QStringLiteral("#3C4450"), n(12), inter);
    sheet += QStringLiteral("QLabel#previewOptionLabel{color:%1;font:normal normal %2px '%3';}")
                 .arg(QStringLiteral("#1F2937"), n(12), inter);
    // Applies to both buttons. The hover colour is placeholder %6, used for border and text alike,
    // and the numbering has to follow the order of the arguments.
    sheet += QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:8px;color:%3;"
                            "padding:0px 12px;font:normal normal %4px '%5';}"
                            "QPushButton:hover{background:#f6f9fd;border:1px solid %6;color:%6;}"
                            "QPushButton:pressed{background:#eaf2fc;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#1F2937"), n(13), inter,
                      QStringLiteral("#1A73E8"));
    // An id selector outranks the plain QPushButton rules, their hover and pressed states
    // included. The play button therefore needs a hover rule of its own, and it does not take the
    // pale pressed background.
    sheet += QStringLiteral("QPushButton#previewPlayBtn{background:%1;border:1px solid %1;color:%2;"
                            "font:normal bold %3px '%4';}"
                            "QPushButton#previewPlayBtn:hover{background:#1667D2;border:1px solid #1667D2;color:%2;}")
                 .arg(QStringLiteral("#1A73E8"), QStringLiteral("#FFFFFF"), n(13), inter);
    // The sub-page is the part to the left of the handle and gets the accent colour. The negative
    // margin lets the handle stand out above and below the 8 px groove.
    sheet += QStringLiteral("QSlider::groove:horizontal{height:8px;background:%1;border-radius:4px;}"
                            "QSlider::sub-page:horizontal{background:%2;border-radius:4px;}"
                            "QSlider::add-page:horizontal{background:%1;border-radius:4px;}"
                            "QSlider::handle:horizontal{width:18px;height:18px;margin:-6px 0;background:%3;"
                            "border:3px solid %2;border-radius:9px;}"
                            "QSlider::handle:horizontal:hover{background:#eef6ff;border-color:#1667D2;}")
                 .arg(QStringLiteral("#E4E7EC"), QStringLiteral("#1A73E8"), QStringLiteral("#FFFFFF"));
    setStyleSheet(sheet);
}

// The button names what a press will do, not the present state. It has to be called after each
// change of m_playing.
void JobPreviewWindow::updatePlayButton()
{
    m_playButton->setText(m_playing ? tr("Pause") : tr("Play"));
    m_playButton->setIcon(Glyphs::icon(m_playing ? 101 : 100, QColor(0xFF, 0xFF, 0xFF), px(17)));
}

// Can be called when nothing plays; stopping an idle timer does nothing. The canvas time stays
// where it is, so the same call serves as pause.
void JobPreviewWindow::stopPlayback()
{
    m_playTimer->stop();
    m_playing = false;
    updatePlayButton();
}

// The 1000 slider steps cover three and a half powers of ten, from 10^-0.5, about 0.32, at
// position 0 to 10^3 at position 1000. Position 143 gives 10^0.0005, or about 1.001.
double JobPreviewWindow::playbackSpeed() const
{
    return std::pow(10.0, m_rateSlider->value() * 3.5 / 1000.0 - 0.5);
}

// The inverse of playbackSpeed, rounded to a slider step: a rate of 1 gives 0.5 / 3.5 * 1000 =
// 142.86 and so position 143. The rate read back can therefore differ slightly from the one set.
void JobPreviewWindow::setPlaybackSpeed(double rate)
{
    int value = 0;
    // Position 29 is also where 0.4 itself lands (29.16 rounded), so lower rates are held at about
    // 0.4. This branch also keeps zero and negative rates away from the logarithm.
    if (rate < 0.4)
        value = 29;
    else if (rate > 1000.0)
        value = 1000;
    else
        value = int(std::clamp(std::round((std::log10(rate) + 0.5) / 3.5 * 1000.0), 0.0, 1000.0));
    m_rateSlider->setValue(value);
}

QString JobPreviewWindow::speedText(double rate)
{
    // Fewer decimals as the number grows: 0.4 reads x0.40, 1 reads x1.0 and 250 reads x250. The
    // choice is made before rounding, so 9.96 reads x10.0.
    const int decimals = rate >= 10.0 ? 0 : rate >= 1.0 ? 1 : 2;
    return QStringLiteral("x%1").arg(rate, 0, 'f', decimals);
}

QString JobPreviewWindow::formatClock(double seconds, bool tenths)
{
    // Negative times count as zero, and so does NaN, because std::max returns its first argument
    // when the comparison fails.
    const double t = std::max(0.0, seconds);
    // Past what an int counts the clock stops growing instead of wrapping.
    const qint64 s = qint64(std::min(t, 9.2e18));
    const qint64 sec = s % 60;
    const qint64 min = (s % 3600) / 60;
    const qint64 h = s / 3600;
    // Cut off, not rounded, so the digit stays within 0 to 9 and never has to carry into the
    // seconds: 59.96 reads 0:59.9.
    const QString tenthsPart = tenths ? QStringLiteral(".%1").arg(qint64((t - double(s)) * 10.0)) : QString();
    // Under an hour the form is m:ss. From 3600 s on it is spelled out, so 3725 without tenths
    // gives 1 h 02 min 05 s.
    if (s < 3600)
        return QStringLiteral("%1:%2%3").arg(min).arg(sec, 2, 10, QLatin1Char('0')).arg(tenthsPart);
    return QStringLiteral("%1 h %2 min %3%4 s")
        .arg(h)
        .arg(min, 2, 10, QLatin1Char('0'))
        .arg(sec, 2, 10, QLatin1Char('0'))
        .arg(tenthsPart);
}

// Leaves the controls disabled and the duration at zero until the next setJob. The range of the
// time slider is not reset here, which does no harm as setJob replaces it.
void JobPreviewWindow::showWaiting(const QString &text)
{
    stopPlayback();
    m_duration = 0.0;
    m_canvas->clear();
    m_playButton->setEnabled(false);
    m_timeSlider->setEnabled(false);
    m_rateSlider->setEnabled(false);
    m_clock->setText(QStringLiteral("\u2013"));
    // Plain text shows the caller's string literally, angle brackets included. setJob switches the
    // same label back to rich text for its line break.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setText(text);
    // Kept in a member apart from the label, so that setStale can put its warning above the note
    // and later take it away again.
    m_note = tr("The preview appears when the job has been timed. Close this window to cancel.");
    m_stale = false;
    m_noteLabel->setText(m_note);
}

bool JobPreviewWindow::setJob(const QList<JobPass> &passes, const JobTimeline &timeline,
                              const JobMachineModel &machine, const QList<QPainterPath> &outlines,
                              const QRectF &workspace, const QString &note)
{
    stopPlayback();
    m_playButton->setEnabled(true);
    m_timeSlider->setEnabled(true);
    m_rateSlider->setEnabled(true);
    // The duration and the enabled controls are set before the canvas call. If a newer job or a
    // wait arrives during that call, its values are written later and stand; returning at once on
    // false then leaves them untouched.
    m_duration = timeline.totalTime;
    if (!m_canvas->setJob(passes, timeline, machine, outlines, workspace))
        return false;
    // The job is first shown finished, and the next press of Play finds the time at the end and
    // starts again from zero.
    m_canvas->setTime(timeline.totalTime);

    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool seen = false;
    // The first point replaces the zeros instead of being compared with them, so a job lying away
    // from the origin is not stretched to reach it. A job without points leaves a zero rectangle
    // at 0, 0.
    const auto takeIn = [&](double x, double y) {
        left = seen ? std::min(left, x) : x;
        right = seen ? std::max(right, x) : x;
        top = seen ? std::min(top, y) : y;
        bottom = seen ? std::max(bottom, y) : y;
        seen = true;
    };
    for (const JobPass &pass : passes) {
        for (const JobPass::Row &row : pass.rows) {
            // Rows may run in either direction. A row from 30 to 10 at y 5 adds the points (10, 5)
            // and (30, 5), which gives a width of 20 and a height of 0.
            takeIn(std::min(row.xFrom, row.xTo), row.y);
            takeIn(std::max(row.xFrom, row.xTo), row.y);
        }
        for (const QPolygonF &contour : pass.outlines)
            for (const QPointF &point : contour)
                takeIn(point.x(), point.y());
    }
    const QRectF bounds(left, top, right - left, bottom - top);

    const QLocale locale;
    // Each time is cut to whole seconds separately, so the parts need not seem to add up: 10.6 s
    // and 5.6 s read 0:10 and 0:05, while their sum of 16.2 s reads 0:16.
    const QString lineA = tr("Estimated time  %1     Engrave  %2     Cut  %3     Travel  %4")
                              .arg(formatClock(timeline.totalTime, false), formatClock(timeline.engraveTime, false),
                                   formatClock(timeline.cutTime, false), formatClock(timeline.travelTime, false));
    const QString lineB =
        tr("Laser path  %1 mm     Travel  %2 mm     Size  %3 x %4 mm, from X %5  Y %6")
            .arg(locale.toString(qint64(std::round(timeline.engraveLength + timeline.cutLength))),
                 locale.toString(qint64(std::round(timeline.travelLength))), QString::number(bounds.width(), 'f', 1),
                 QString::number(bounds.height(), 'f', 1), QString::number(bounds.left(), 'f', 1),
                 QString::number(bounds.top(), 'f', 1));
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setText(lineA + QStringLiteral("<br>") + lineB);

    // The multi-argument form of arg replaces the markers in one pass, so a percent sign in a
    // translated text is not taken for another marker. The colours are literals here and have to
    // match what the canvas draws.
    QString legend = QStringLiteral("%1 %2&nbsp;&nbsp;%3 %4&nbsp;&nbsp;%5 %6&nbsp;&nbsp;%7 %8")
                         .arg(legendSwatch(QColor(0x87, 0x87, 0x87).name()), tr("Pending"),
                              legendSwatch(QColor(0xDD, 0x72, 0x00).name()), tr("Completed"),
                              legendSwatch(QColor(0x1B, 0x87, 0xEA).name()), tr("Active"),
                              legendSwatch(QColor(0xE2, 0x46, 0x46).name()), tr("Finished job"));
    legend += QStringLiteral("&nbsp;&nbsp;%1 %2")
                  .arg(legendSwatch(QStringLiteral("#6E7A8E")), tr("Dotted line: travel with laser off"));
    const QString body = !note.isEmpty() ? note
                                         : tr("Starts where the head is (the job's origin) and returns there. "
                                              "Open Simulate for the per-millisecond motion and its graphs.");
    m_note = legend + QStringLiteral("<br>") + body;
    if (m_canvas->isIncomplete())
        m_note += QStringLiteral("<br><b>")
            + tr("This job has too many strokes to draw in full, so the window shows only the first part of it. "
                 "The job itself is complete.")
            + QStringLiteral("</b>");
    // Cleared directly, because setStale(false) returns early when the flag is already clear and
    // would not show the new note.
    m_stale = false;
    m_noteLabel->setText(m_note);

    {
        // Unblocked, setValue would send the rounded-up milliseconds to the canvas and replace the
        // exact end time set above.
        const QSignalBlocker blocker(m_timeSlider);
        const double ms = std::ceil(timeline.totalTime * 1000.0);
        // Rounded up so that the end stays reachable: 12.3456 s gives 12346. Lengths beyond what
        // an int holds in milliseconds, about 24.8 days, stop at the largest int, and the lower
        // limit of 1 keeps the range from being empty.
        const int top = timeline.totalTime > 2147483.647
            ? std::numeric_limits<int>::max()
            : std::max(1, int(ms));
        m_timeSlider->setRange(0, top);
        m_timeSlider->setValue(top);
    }
    setPlaybackSpeed(1.0);
    // setValue emits nothing when the slider already stands at that position, so the label is also
    // written here.
    m_rateLabel->setText(speedText(playbackSpeed()));
    updateReadout();
    return true;
}

// The label is rebuilt from m_note on each change, so switching back and forth does not pile up
// warnings.
void JobPreviewWindow::setStale(bool on)
{
    if (on == m_stale)
        return;
    m_stale = on;
    if (on)
        m_noteLabel->setText(QStringLiteral("<b style='color:#C62828'>%1</b><br>%2")
                                 .arg(tr("The design has changed since this preview. Press Preview again."), m_note));
    else
        m_noteLabel->setText(m_note);
}

void JobPreviewWindow::onPlayClicked()
{
    if (m_playing) {
        stopPlayback();
        return;
    }
    // Pressing Play at the end starts over. The slider is moved silently and the canvas is set by
    // hand, which works even if the slider already stood at 0.
    if (m_canvas->time() >= m_duration) {
        {
            const QSignalBlocker blocker(m_timeSlider);
            m_timeSlider->setValue(0);
        }
        m_canvas->setTime(0.0);
    }
    m_playing = true;
    updatePlayButton();
    // Started afresh so that the first tick measures from this press; otherwise it would count the
    // whole pause and jump ahead.
    m_frameClock.start();
    m_playTimer->start();
}

void JobPreviewWindow::onTick()
{
    // Playback follows the measured time and not the number of ticks, so late ticks do not slow it
    // down: 48 ms at rate 2 advance the job by 0.096 s. Starting from the canvas time lets a
    // slider drag during playback carry on from the new place.
    const qint64 dt = m_frameClock.restart();
    const double t = m_canvas->time() + dt / 1000.0 * playbackSpeed();
    m_canvas->setTime(t);
    {
        // Without the blocker the slider's whole milliseconds would be written back to the canvas.
        // A 16 ms tick at rate 0.4 advances 6.4 ms, and the 0.4 would be lost at each tick.
        const QSignalBlocker blocker(m_timeSlider);
        m_timeSlider->setValue(int(std::round(std::min(double(m_timeSlider->maximum()), m_canvas->time() * 1000.0))));
    }
    updateReadout();
    // Tested on the computed time and after drawing, so the last frame is shown before the timer
    // stops. A job of zero length stops at its first tick.
    if (t >= m_duration)
        stopPlayback();
}

// Runs for drags and for setValue calls made without a blocker. It does not stop playback.
void JobPreviewWindow::onSliderMoved(int value)
{
    m_canvas->setTime(value / 1000.0);
    updateReadout();
}

// Reads the canvas and changes no state, so it may be called at any moment. While the head moves,
// the speed carries a ~ and the acceleration tile shows a dash; the power is given as a number
// just while the laser is on.
void JobPreviewWindow::updateReadout()
{
    const double now = m_canvas->time();
    m_clock->setText(QStringLiteral("%1 / %2").arg(formatClock(now, true), formatClock(m_duration, false)));
    const JobPreviewCanvas::HeadState head = m_canvas->headStateAt(now);
    m_doingValue->setText(head.text);
    m_positionValue->setText(
        tr("X %1   Y %2 mm").arg(QString::number(head.x, 'f', 2), QString::number(head.y, 'f', 2)));
    m_speedValue->setText(tr("%1%2 mm/s")
                              .arg(head.atRest ? QString() : QStringLiteral("~"), QString::number(head.speed, 'f', 1)));
    m_accelerationValue->setText(head.atRest ? tr("%1 mm/s\u00B2").arg(QString::number(head.acceleration, 'f', 0))
                                             : QStringLiteral("-"));
    m_powerValue->setText(head.laserOn ? tr("%1 %").arg(QString::number(head.power, 'f', 1)) : tr("Off"));
}

// The timer is stopped first so that a closed window does not go on playing. The signal is sent
// here too, so a receiver that answers the Close button with close() hears it a second time.
void JobPreviewWindow::closeEvent(QCloseEvent *event)
{
    stopPlayback();
    QWidget::closeEvent(event);
    emit closeRequested();
}
