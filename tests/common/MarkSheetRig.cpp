/*
 * Simulates a machine head and its camera over a sheet of registration marks, so that tests can
 * drive the camera controller without a machine. Bytes reaching the serial firmware are parsed
 * into moves by onBytes, onTick walks m_head toward m_target, and each step is reported back
 * through the firmware. A snapshot request draws the marks as seen from m_head, which ties the
 * serial side to the picture side. A successful start has to come before jogs and mark lookups,
 * and the head moves only while the event loop runs.
 */
#include "common/MarkSheetRig.h"

#include "common/CameraTestServer.h"
#include "common/SerialLinkRig.h"
#include "common/TestFirmware.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "machine/MachineController.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "machine/panels/MovePage.h"
#include "view/HV_QGraphicsView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QStringList kLetters{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
constexpr int kMarkLayer = 3;
constexpr int kCutLayer = 0;
constexpr int kTickMs = 20;
constexpr int kSettleMs = 100;
constexpr int kSnapshotMs = 100;
// Extra distance in mm that the last tick of a move may cover, so reports on the way lie farther
// than this from the target. With a step of 0.05 mm, a head 0.3 mm away moves to 0.25 mm, while
// one 0.24 mm away arrives.
constexpr double kNeverShortMm = 0.2;
const QSize kPictureSize(640, 480);

// The folder depends on the application name and the test mode of QStandardPaths. Both have to
// stay the same from start to the destructor, or the files written are not the ones removed.
QString dataPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

bool writeDataFile(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QFile file(dataPath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Two decimals match what the move pattern in onBytes accepts, so reported positions and parsed
// moves share a 0.01 mm grid.
QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

MarkSheetRig::MarkSheetRig(QObject *parent)
    : QObject(parent)
{
}

MarkSheetRig::~MarkSheetRig()
{
    // A tick reports through m_serial, so the ticker stops before anything is torn down.
    if (m_ticker)
        m_ticker->stop();
    if (m_page)
        m_page->closePositioningView();
    // The controller holds raw pointers to the page, panel, scene and machine, so it goes first.
    // The panel likewise goes before its two pages, the view before its scene, and the serial rig,
    // which provides the machine controller, last.
    m_controller.reset();
    m_page.reset();
    m_view.reset();
    m_document.reset();
    m_panel.reset();
    m_movePage.reset();
    m_machinePage.reset();
    m_server.reset();
    m_serial.reset();
    for (const QString &name : {QStringLiteral("camera_offset.txt"), QStringLiteral("camera_scale_calibration.txt")})
        QFile::remove(dataPath(name));
}

TestFirmware &MarkSheetRig::firmware() const
{
    return m_serial->firmware();
}

// For a move of (60, 50), a turn of 90 degrees and a scale of 2, the design point (10, 0) becomes
// (20, 0), then (0, 20), then (60, 70). The stretch acts along the design's own x axis because it
// comes before the turn.
QTransform MarkSheetRig::placement(const QPointF &translation, double degrees, double scale, double stretchX)
{
    // Qt applies the last call first: stretch, scale, turn, then move.
    QTransform made;
    made.translate(translation.x(), translation.y());
    made.rotate(degrees);
    made.scale(scale * stretchX, scale);
    return made;
}

bool MarkSheetRig::start(const Options &options)
{
    m_options = options;
    m_sheet = placement(QPointF(60, 50));
    if (!writeCalibration()) {
        m_error = QStringLiteral("the calibration files could not be written");
        return false;
    }
    m_serial = std::make_unique<SerialLinkRig>();
    if (!m_serial->start() || !m_serial->connectLink()) {
        m_error = m_serial->errorString();
        return false;
    }
    // Head and target start equal, so the head is at rest and the first relative move counts from
    // headStart.
    m_head = m_target = options.headStart;
    // The rig walks the head; the firmware would jump to each move's end.
    if (!m_serial->firmware().order(QStringLiteral("moves off")) || !reportHead()) {
        m_error = QStringLiteral("the firmware took no position order");
        return false;
    }
    connect(&m_serial->firmware(), &TestFirmware::bytesReceived, this, &MarkSheetRig::onBytes);
    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &MarkSheetRig::onTick);
    // onTick measures its step with restart(), so the clock has to run before the first timeout.
    m_tickClock.start();
    m_ticker->start();

    m_server = std::make_unique<CameraTestServer>();
    if (!m_server->start()) {
        m_error = QStringLiteral("the camera server could not listen");
        return false;
    }
    m_server->setAnswerSource([this](const QByteArray &) { return CameraTestServer::picture(picture()); });

    buildDocument();
    m_machinePage = std::make_unique<MachinePage>();
    m_movePage = std::make_unique<MovePage>();
    MachineController *machine = m_serial->controller();
    m_panel = std::make_unique<MachinePanelController>(m_machinePage.get(), m_movePage.get(), machine);
    m_page = std::make_unique<CameraPage>();
    m_controller =
        std::make_unique<CameraController>(m_page.get(), m_panel.get(), machine, nullptr, [machine]() -> QString {
            // An empty string means the request went out; a text is the reason it did not.
            if (!machine->isConnected())
                return QStringLiteral("Connect a machine to read the head position.");
            machine->requestPosition();
            return QString();
        });
    m_controller->setScene(m_document.get());
    // The rig's camera draws each picture from where the head stands when
    // it is asked for, so a picture asked for just after the arrival shows
    // the head at rest: the second a real head may need to settle, and the
    // spacing of the pictures that spares a real camera, are only waiting
    // here. The head's position is asked for as often as the program asks
    // (a head seen still three times stops Find Marks).
    CameraController::FindLimits limits;
    limits.settleMs = kSettleMs;
    m_controller->setFindLimits(limits);
    m_controller->setSnapshotInterval(kSnapshotMs);
    for (const QString &letter : kLetters) {
        const DesignMark *mark = m_controller->designMark(letter);
        // A, B and C are required; D is checked only when four marks were drawn.
        if (letter != QLatin1String("D") || m_options.markCount == 4) {
            if (!mark || !mark->valid) {
                m_error = QStringLiteral("the controller found no mark %1 on the document").arg(letter);
                return false;
            }
        }
    }
    QComboBox *speed = m_page->speedCombo();
    const int index = speed->findText(m_options.jogSpeed);
    if (index < 0) {
        m_error = QStringLiteral("no jog speed %1").arg(m_options.jogSpeed);
        return false;
    }
    speed->setCurrentIndex(index);
    return startCamera();
}

// The values have to agree with picture(): one scale for both axes, the reference pixel at the
// picture centre (320, 240), and axes neither swapped nor inverted. A change to the drawing needs
// the same change here.
bool MarkSheetRig::writeCalibration()
{
    const QString scale = QString::number(m_options.mmPerPixel, 'f', 8);
    // The first arg call fills both places of %1; the later calls each fill the lowest number
    // left.
    const QByteArray scaleFile = QStringLiteral("mm_per_pixel_x=%1\nmm_per_pixel_y=%1\nreference_pixel_x=%2\n"
                                                "reference_pixel_y=%3\nimage_width=%4\nimage_height=%5\n"
                                                "calibration_diameter_mm=6.000\nswap_axes=0\ninvert_x=0\ninvert_y=0\n")
                                     .arg(scale)
                                     .arg(kPictureSize.width() / 2.0, 0, 'f', 3)
                                     .arg(kPictureSize.height() / 2.0, 0, 'f', 3)
                                     .arg(kPictureSize.width())
                                     .arg(kPictureSize.height())
                                     .toLatin1();
    // The offset is rounded to 0.01 mm here, while picture() uses the unrounded option, so an
    // offset with more decimals would make the two disagree.
    const QByteArray offsetFile =
        (fixed2(m_options.cameraOffset.x()) + QLatin1Char(',') + fixed2(m_options.cameraOffset.y())).toLatin1();
    return writeDataFile(QStringLiteral("camera_scale_calibration.txt"), scaleFile)
           && writeDataFile(QStringLiteral("camera_offset.txt"), offsetFile);
}

void MarkSheetRig::buildDocument()
{
    m_document = std::make_unique<HV_QGraphicsScene>();
    const double side = m_options.markSize;
    const QPointF a = m_options.firstMark;
    const double dx = m_options.markSpacing.width();
    const double dy = m_options.markSpacing.height();
    // Order is top left, top right, bottom left, then bottom right when there are four: by default
    // (10, 10), (50, 10), (10, 40) and (50, 40).
    QList<QPointF> corners{a, a + QPointF(dx, 0), a + QPointF(0, dy)};
    if (m_options.markCount == 4)
        corners.append(a + QPointF(dx, dy));
    for (const QPointF &corner : corners) {
        QPainterPath mark;
        mark.addRect(QRectF(corner, QSizeF(side, side)));
        // The same path goes to the document item and to the picture, so the camera shows the
        // marks at their design size.
        m_marks.append(mark);
        auto *item = new HV_PathItem(mark);
        m_document->addItem(item);
        m_document->assignItemToLayer(item, kMarkLayer);
    }
    CutLayer marks = *m_document->cutLayer(kMarkLayer);
    marks.output = false;
    m_document->setCutLayer(kMarkLayer, marks);

    // The artwork to cut, between the marks.
    QPainterPath shape;
    // Leaves 5 mm to the marks on each side. By default the shape starts at (20, 20) and measures
    // 25 by 15, ending at (45, 35) with the next marks at x 50 and y 40. The spacing has to exceed
    // the mark size plus 10 both ways, or the rectangle has no area.
    shape.addRect(QRectF(a + QPointF(side + 5, side + 5), QSizeF(dx - side - 10, dy - side - 10)));
    auto *item = new HV_PathItem(shape);
    m_document->addItem(item);
    m_document->assignItemToLayer(item, kCutLayer);

    // With an empty bed no view is made and view() returns null.
    if (!m_options.bed.isEmpty()) {
        m_view = std::make_unique<HV_QGraphicsView>();
        m_view->setDocumentScene(m_document.get());
        m_view->setSheetSize(m_options.bed.width(), m_options.bed.height());
    }
}

bool MarkSheetRig::startCamera()
{
    m_page->streamUrlEdit()->setText(m_server->url());
    QTest::mouseClick(m_page->startButton(), Qt::LeftButton);
    // qWaitFor keeps the event loop running, so the ticker and the connections are served during
    // the wait.
    if (!QTest::qWaitFor([this] { return m_page->streamState() == CameraPage::Live; }, 60000)) {
        m_error = QStringLiteral("the camera did not go live");
        return false;
    }
    return true;
}

QString MarkSheetRig::letterOf(const QPainterPath &mark) const
{
    const QPointF centre = mark.boundingRect().center();
    for (const QString &letter : kLetters) {
        // The picture source is installed before the controller exists, so a missing controller
        // counts as no match.
        const DesignMark *design = m_controller ? m_controller->designMark(letter) : nullptr;
        // Letters come from the controller, matched by centre to within 0.5 mm. A mark without a
        // match gets an empty letter, and picture() then draws it without shift, gap or smudge
        // unless a fault was set for the empty letter.
        if (design && design->valid && QLineF(design->centre, centre).length() < 0.5)
            return letter;
    }
    return QString();
}

QPointF MarkSheetRig::designCentre(const QString &letter) const
{
    const DesignMark *design = m_controller->designMark(letter);
    // Comparisons of a distance with NaN fail, so a missing mark cannot pass for one at the
    // origin.
    return design && design->valid ? design->centre : QPointF(qQNaN(), qQNaN());
}

QPointF MarkSheetRig::printedMark(const QString &letter) const
{
    // The shift is added after the sheet's mapping, so it is in bed millimetres and does not turn
    // with the sheet. By default mark A has its centre at (12.5, 12.5), printed at (72.5, 62.5).
    return bedPoint(designCentre(letter)) + m_shift.value(letter);
}

void MarkSheetRig::shiftMark(const QString &letter, const QPointF &by)
{
    // A later call replaces the earlier shift instead of adding to it.
    m_shift.insert(letter, by);
}

void MarkSheetRig::leaveOutMark(const QString &letter, bool out)
{
    m_leftOut.insert(letter, out);
}

void MarkSheetRig::smudgeMark(const QString &letter, bool smudged)
{
    m_smudged.insert(letter, smudged);
}

QImage MarkSheetRig::picture() const
{
    QImage made(kPictureSize, QImage::Format_Grayscale8);
    made.fill(QColor(215, 215, 215));
    QPainter painter(&made);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 30));
    // A bed point M lies at the centre + (M - seen) / scale, with seen the
    // bed point under the picture centre.
    const QPointF seen = m_head - m_options.cameraOffset;
    const double perMm = 1.0 / m_options.mmPerPixel;
    // These calls also apply last first: subtract seen, scale to pixels, move to the picture
    // centre. At 0.02 mm per pixel there are 50 pixels to a millimetre, so a point 1 mm right of
    // seen lands at x 370, and the picture covers 12.8 by 9.6 mm.
    QTransform toPicture;
    toPicture.translate(kPictureSize.width() / 2.0, kPictureSize.height() / 2.0);
    toPicture.scale(perMm, perMm);
    toPicture.translate(-seen.x(), -seen.y());
    for (const QPainterPath &mark : m_marks) {
        const QString letter = letterOf(mark);
        if (m_leftOut.value(letter))
            continue;
        const QPointF shift = m_shift.value(letter);
        // A QTransform product applies its left side first: sheet, then shift, then the camera's
        // view. This is the same order as in printedMark.
        QTransform toBed = m_sheet * QTransform::fromTranslate(shift.x(), shift.y());
        painter.setTransform(toBed * toPicture);
        painter.drawPath(mark);
        if (m_smudged.value(letter)) {
            // Ink wiped off to one side: one blob, larger and of another shape.
            const QRectF box = mark.boundingRect();
            // The transform is still set, so these are design millimetres. For a 5 mm mark the
            // radii are 2.25 and 1.5, centred on the right edge, so the ellipse overlaps the
            // square and merges with it.
            painter.drawEllipse(QPointF(box.right(), box.center().y()), box.width() * 0.45, box.height() * 0.3);
        }
    }
    return made;
}

bool MarkSheetRig::reportHead()
{
    return m_serial->firmware().order(QStringLiteral("position %1 %2").arg(fixed2(m_head.x()), fixed2(m_head.y())));
}

bool MarkSheetRig::jogCameraOver(const QPointF &bedPoint, int timeoutMs)
{
    const QPointF wanted = cameraOver(bedPoint);
    // Measured from m_target, not m_head, because onBytes adds a relative move to the target of
    // the moves before it.
    const QPointF delta = wanted - m_target;
    m_controller->sendCameraJogCommand(delta.x(), delta.y());
    // Until the bytes arrive m_moving is still false, so the distance is tested as well. Two
    // decimals can leave 0.005 mm on each axis, about 0.007 mm in all, which the limit lets pass.
    // A stuck head runs into the timeout unless it already stands there.
    return QTest::qWaitFor([this, wanted] { return !m_moving && QLineF(m_head, wanted).length() < 0.011; },
                           timeoutMs);
}

void MarkSheetRig::onBytes(const QByteArray &bytes)
{
    m_rx.append(bytes);
    // With the target at (100, 80), "X1.50Y-2.00S300e" leads to (101.5, 78) at speed 300. The
    // closing e keeps a speed cut off between two reads from being taken as complete.
    static const QRegularExpression move(QStringLiteral("([Xx])(-?\\d+\\.\\d\\d)([Yy])(-?\\d+\\.\\d\\d)[Ss](\\d+)e"));
    int used = 0;
    for (;;) {
        // Latin-1 gives one character per byte, so match positions are also positions in m_rx.
        const QRegularExpressionMatch found = move.match(QString::fromLatin1(m_rx), used);
        if (!found.hasMatch())
            break;
        used = found.capturedEnd();
        const QPointF value(found.captured(2).toDouble(), found.captured(4).toDouble());
        // A relative move starts where the moves before it end.
        const bool relative = found.captured(1) == QLatin1String("X");
        const QPointF target = relative ? m_target + value : value;
        m_targets.append(target);
        // While stuck, a move is listed but m_target stays, so each relative move is counted from
        // the same place.
        if (!m_stuck) {
            // Moves are not queued: a new one replaces the target under way, and the head turns
            // straight toward it from where it is.
            m_target = target;
            m_speed = found.captured(5).toDouble();
            m_moving = QLineF(m_head, m_target).length() > 0.0;
        }
    }
    // Only a move begun and not yet ended is kept.
    const int begun = std::max(m_rx.lastIndexOf('X'), m_rx.lastIndexOf('x'));
    // After "...eX1.5" the "X1.5" stays for the next read. A fragment of more than 64 bytes is
    // dropped, which keeps unmatched bytes from piling up.
    if (begun >= used && m_rx.size() - begun <= 64)
        m_rx.remove(0, begun);
    else
        m_rx.clear();
}

void MarkSheetRig::onTick()
{
    // Restarted before the early return, so time spent at rest does not count toward the first
    // step of the next move.
    const double elapsedMs = double(m_tickClock.restart());
    // The flag keeps a tick that fires during reportHead from moving the head again.
    if (!m_moving || m_reporting)
        return;
    // Speed 300 at factor 4 covers 24 mm in a 20 ms tick. Measured time is used, so a late tick
    // takes a longer step and the head keeps its speed.
    const double step = m_speed * m_options.speedFactor * elapsedMs / 1000.0;
    const QPointF left = m_target - m_head;
    const double distance = std::hypot(left.x(), left.y());
    // Never seen just short of the target: a report within the arrival
    // distance would have the head taken as standing where it does not, and
    // a capture would hold that place.
    const bool arrived = distance <= step + kNeverShortMm;
    if (arrived) {
        m_head = m_target;
        m_moving = false;
    } else {
        // Here distance is greater than step plus 0.2, so the division is defined and the head
        // cannot overshoot: with 50 mm left and a step of 24 it covers 0.48 of the way.
        m_head += left * (step / distance);
    }
    m_reporting = true;
    reportHead();
    m_reporting = false;
    // Emitted after the last report and with the flag cleared, so a slot finds the firmware
    // already told of the final position.
    if (arrived)
        emit headArrived(m_head);
}
