// The camera controller's pictures: the stream and snapshot addresses, one
// snapshot request at a time while the camera is on, and each picture
// oriented, kept in grey for detection, brightened and shown in both
// previews with the search zone over it.

#include "camera/CameraController.h"

#include "app/ToggleSwitch.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"
#include "io/PictureReader.h"
#include "io/PictureSize.h"
#include "machine/NetworkController.h"
#include "update/BoundedDownload.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>
#include <QtConcurrent>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Host and port only: a user name or password typed into the address must
// reach neither the chip, nor its tooltip, nor the log.
QString cameraHostAndPort(const QUrl &url)
{
    // A text that parses but names no host, such as a bare word, gives an empty string.
    // CameraPage::setStreamState then falls back to the address typed in the field.
    if (url.host().isEmpty())
        return QString();
    // QUrl reports a missing port as -1. A host cam with port 8080 gives cam:8080, and without a
    // port just cam.
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

// Qt's transfer errors quote the address whole, credentials and all.
QString cameraErrorWithoutCredentials(QString text, const QUrl &url)
{
    if (url.userInfo().isEmpty())
        return text;
    // The error text may hold the address in any of three spellings, so each one is swapped for
    // the same spelling without its user part.
    const QUrl::FormattingOptions bare(QUrl::RemoveUserInfo);
    text.replace(url.toString(), url.toString(bare));
    text.replace(url.toDisplayString(), url.toDisplayString(bare));
    text.replace(url.toString(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded | bare));
    // The password may also stand alone in the text. The check for empty is needed because
    // replacing an empty string would put the stars between all the characters.
    if (!url.password().isEmpty())
        text.replace(url.password(), QStringLiteral("***"));
    return text;
}

} // namespace

// Takes the first usable address: the provider's, the network controller's, the typed one, and
// last the local machine. It also writes a machine address into the page's field, so calling it
// can change what the user sees.
QString CameraController::streamUrl()
{
    QString address = machineAddressProvider ? machineAddressProvider().trimmed() : QString();
    // Anything but a plain IPv4 address from the provider counts as none, a host name included.
    if (!isValidIPv4(address))
        address = network ? network->address().trimmed() : QString();
    QLineEdit *edit = page ? page->streamUrlEdit() : nullptr;
    if (!address.isEmpty() && isValidIPv4(address)) {
        const QString url = QStringLiteral("http://%1:8080/?action=stream").arg(address);
        // Each snapshot request comes through here, so the field is set only when its text
        // differs; setting it again would move the cursor while someone is in it.
        if (edit && edit->text().trimmed() != url)
            edit->setText(url);
        return url;
    }
    // The typed text goes back unchecked apart from trimming; connectCameraPreview tests whether
    // it is a valid URL.
    const QString typed = edit ? edit->text().trimmed() : QString();
    return typed.isEmpty() ? QStringLiteral("http://127.0.0.1:8080/?action=stream") : typed;
}

// Turns the stream address into the one for a single picture. An address ending in ?action=stream
// ends in ?action=snapshot, one ending in ?id=2 gets &action=snapshot added, and one without a
// query gets ?action=snapshot.
QString CameraController::snapshotUrl(const QString &streamAddress)
{
    QString url = streamAddress.trimmed();
    if (url.contains(QLatin1String("action=stream")))
        return url.replace(QLatin1String("action=stream"), QLatin1String("action=snapshot"));
    return url + (url.contains(QLatin1Char('?')) ? QLatin1String("&action=snapshot") : QLatin1String("?action=snapshot"));
}

// The running timer is itself the on state: connectCameraPreview starts it and
// disconnectCameraPreview stops it. Results that arrive late ask this before they touch anything.
bool CameraController::cameraOn() const
{
    return snapshotTimer->isActive();
}

void CameraController::refreshStreamAddress()
{
    // Called for its side effect of filling the field. Setting Off again with an empty host then
    // makes the page read the new address from there; a running camera keeps its own state.
    streamUrl();
    if (!cameraOn() && page)
        page->setStreamState(CameraPage::Off, QString());
}

void CameraController::connectCameraPreview()
{
    const QUrl url(streamUrl(), QUrl::TolerantMode);
    if (!url.isValid()) {
        if (page)
            page->statusLabel()->setText(tr("Invalid camera URL"));
        refreshUi();
        return;
    }
    // A call while the camera is already on keeps the clock and the failure count and only asks
    // for a picture now.
    if (!cameraOn()) {
        if (page)
            page->setStreamState(CameraPage::Connecting, cameraHostAndPort(url));
        // An invalid clock means no picture yet in this session, so onPicturePrepared reports the
        // first failure at once instead of waiting five seconds.
        lastPictureClock.invalidate();
        pictureFailures = 0;
        snapshotTimer->start(snapshotIntervalMs);
    }
    // The first picture is asked for now, not one timer interval later.
    pollCameraSnapshot();
}

// Works the address out anew for every request, so a machine whose address changes is followed
// without a restart.
void CameraController::pollCameraSnapshot()
{
    // One picture at a time: the next is asked for once the last is shown.
    if (snapshotDownload || pictureInWork)
        return;
    BoundedDownload::Request request;
    request.url = QUrl(snapshotUrl(streamUrl()), QUrl::TolerantMode);
    request.network = networkAccess;
    request.transferTimeoutMs = snapshotTransferTimeoutMs;
    // Every byte is held until the picture is decoded: a camera that sends
    // without end must not fill the memory.
    request.bound = maxSnapshotBytes;
    auto *snapshot = new BoundedDownload(this);
    // While this pointer is set a request is under way, and further timer ticks return at the top.
    snapshotDownload = snapshot;
    // Taken before the request goes out, so the stamp is never later than the answer. The mark
    // search uses it to tell whether a picture counts after the head's arrival.
    const qint64 stamp = clock.elapsed();
    // Connected before the start, so that a finish signalled from within start would still be
    // received.
    connect(snapshot, &BoundedDownload::finished, this, [this, snapshot, stamp] { onSnapshotFinished(snapshot, stamp); });
    snapshot->start(request);
}

void CameraController::dropSnapshot()
{
    if (BoundedDownload *snapshot = snapshotDownload) {
        // The order matters: with the member cleared and the signal cut first, abandoning the
        // download cannot lead back into onSnapshotFinished.
        snapshotDownload = nullptr;
        snapshot->disconnect(this);
        snapshot->abandon();
        snapshot->deleteLater();
    }
}

// Reads the header first and decodes the pixels only when format and size are acceptable. Each
// refusal returns a null image with its reason in failure; on success failure is left as it was.
QImage CameraController::decodePicture(PictureReader &reader, const QByteArray &bytes, QString *failure)
{
    PictureReader::Source source;
    source.bytes = bytes;
    source.contentDecidesFormat = true;
    const PictureReader::Opened opened = reader.open(source);
    // The reader gives its own reason here. Should that text be empty, preparePicture puts a
    // general one in its place.
    if (opened.status == PictureReader::Status::NotStarted || opened.status == PictureReader::Status::Failed) {
        *failure = opened.failure;
        return QImage();
    }
    if (opened.status == PictureReader::Status::Cancelled) {
        *failure = QStringLiteral("cancelled");
        return QImage();
    }
    const PictureDecoder::Header &header = opened.header;
    if (opened.status != PictureReader::Status::Done || !header.canRead || header.told.unreadable) {
        *failure = QStringLiteral("not a picture");
        return QImage();
    }
    // A reader that cannot tell the size before decoding would decode
    // whatever the file holds: such a picture is not decoded at all. The
    // format is asked first: the SVG reader decodes the pictures a page
    // places just to tell its size.
    if (!PictureSize::decodesOnePicture(header.format)) {
        *failure = QStringLiteral("unsupported picture");
        return QImage();
    }
    const PictureSize::Told &told = header.told;
    // The pixel count is taken in 64 bits below, since 50000 by 50000 is 2500000000, more than an
    // int holds. The other limit allows four bytes for each permitted pixel.
    const QSize size = told.size;
    if (!size.isValid()) {
        // A plain format whose header tells no size is damaged there (its
        // reader's other answers are then whatever its memory held).
        *failure = QStringLiteral("not a picture");
        return QImage();
    }
    // What decoding holds besides the pixels (a PNG's text) is held to the
    // bytes such pixels take.
    if (qint64(size.width()) * size.height() > maxPicturePixels || told.alsoHeld > maxPicturePixels * 4) {
        *failure = QStringLiteral("picture too large");
        return QImage();
    }
    // Goes on with the source opened above, so it must follow a successful open on the same
    // reader. A reason is set only when no image came; an image is returned whatever the status
    // says.
    const PictureReader::Picture picture = reader.read();
    if (picture.image.isNull())
        *failure = picture.status == PictureReader::Status::PastLimit   ? QStringLiteral("picture too large")
            : picture.status == PictureReader::Status::Stopped          ? QStringLiteral("picture could not be read")
            : picture.status == PictureReader::Status::Cancelled        ? QStringLiteral("cancelled")
                                                                        : QStringLiteral("not a picture");
    return picture.image;
}

// Runs on the worker thread and touches no member of the controller: what it needs comes in as
// arguments and what it makes goes back in the result. It deals in QImage, as QPixmap belongs to
// the GUI thread.
CameraController::PreparedPicture CameraController::preparePicture(PictureReader &reader, const QByteArray &bytes,
                                                                   const PictureSteps &steps,
                                                                   const std::atomic<bool> *cancel)
{
    PreparedPicture prepared;
    reader.setCancel(cancel);
    const QImage picture = decodePicture(reader, bytes, &prepared.failure);
    // The reader outlives this job and the flag may not, so the pointer is taken back before
    // returning.
    reader.setCancel(nullptr);
    if (picture.isNull()) {
        // onPicturePrepared takes an empty failure for success, so a null picture must leave here
        // with some text.
        if (prepared.failure.isEmpty())
            prepared.failure = QStringLiteral("not a picture");
        return prepared;
    }
    // Oriented before anything else, so that detection and both previews work with the same axes.
    const QImage oriented = orientPicture(picture, steps.swapAxes, steps.invertX, steps.invertY);
    // Made from the picture before brightening, so the slider changes what is shown but not what
    // detection sees.
    prepared.detection = oriented.convertToFormat(QImage::Format_Grayscale8);
    prepared.display = adjustBrightness(oriented, steps.brightness);
    // A size left at its default is not valid and its preview stays null; showPicture copes with
    // either one missing.
    if (steps.pagePreview.isValid())
        prepared.pagePreview =
            prepared.display.scaled(steps.pagePreview, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (steps.windowPreview.isValid())
        prepared.windowPreview =
            prepared.display.scaled(steps.windowPreview, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return prepared;
}

void CameraController::onSnapshotFinished(BoundedDownload *snapshot, qint64 stamp)
{
    // A download that was dropped or replaced meanwhile must not clear the pointer to the current
    // one, so it is only deleted.
    if (snapshot != snapshotDownload) {
        snapshot->deleteLater();
        return;
    }
    // Cleared on every path from here on, failures included, or pollCameraSnapshot would never ask
    // again.
    snapshotDownload = nullptr;
    // The object is deleted only once control is back in the event loop, so its outcome, body and
    // texts can still be read below.
    snapshot->deleteLater();
    const BoundedDownload::Outcome outcome = snapshot->outcome();
    const QByteArray bytes = outcome == BoundedDownload::Completed ? snapshot->takeBody() : QByteArray();
    const QUrl url = snapshot->finalUrl();
    const QString errorText = cameraErrorWithoutCredentials(snapshot->errorText(), url);
    const QString detail = cameraHostAndPort(url);
    if (!cameraOn())
        return;

    // A failed transfer takes the same way out as a failed decode, so counting, logging and the
    // page's state are handled in one place.
    PreparedPicture failed;
    if (outcome == BoundedDownload::TooLarge)
        failed.failure = QStringLiteral("picture too large");
    else if (outcome != BoundedDownload::Completed)
        failed.failure = errorText;
    if (!failed.failure.isEmpty()) {
        onPicturePrepared(failed, pictureGeneration, stamp, detail);
        return;
    }
    // Decoding and the steps over the whole picture run off the GUI thread.
    PictureSteps steps;
    // Settings and widget sizes are copied here on the GUI thread, since the worker must not read
    // widgets.
    steps.swapAxes = scaleCalibration.swapAxes;
    steps.invertX = scaleCalibration.invertX;
    steps.invertY = scaleCalibration.invertY;
    if (page) {
        steps.brightness = page->brightnessSlider()->value();
        steps.pagePreview = page->pagePreview()->size();
        // The large picture is scaled only while its view is open; otherwise the size stays
        // invalid and the work is skipped.
        if (page->isPositioningViewVisible())
            steps.windowPreview = page->windowPreview()->size();
    }
    if (!pictureWork) {
        pictureWork = new QThreadPool(this);
        // With one thread, two jobs cannot use the session's reader at the same time.
        pictureWork->setMaxThreadCount(1);
    }
    // Stays set until the watcher reports, even if the camera is stopped meanwhile. A quick
    // restart therefore waits for the old job to end before it asks for a picture.
    pictureInWork = true;
    const quint64 generation = pictureGeneration;
    auto *watcher = new QFutureWatcher<PreparedPicture>(this);
    // Connected before the future is set, so that a job that ends at once is not missed.
    connect(watcher, &QFutureWatcher<PreparedPicture>::finished, this, [this, watcher, generation, stamp, detail] {
        watcher->deleteLater();
        pictureInWork = false;
        onPicturePrepared(watcher->result(), generation, stamp, detail);
    });
    // The job holds its own share of the flag and of the reader. Stopping the camera can then
    // replace both members while the job still runs on the old ones.
    const std::shared_ptr<std::atomic<bool>> cancel = pictureCancel;
    if (!sessionPictures)
        sessionPictures = std::make_shared<PictureReader>();
    const std::shared_ptr<PictureReader> reader = sessionPictures;
    watcher->setFuture(QtConcurrent::run(
        pictureWork, [reader, bytes, steps, cancel] { return preparePicture(*reader, bytes, steps, cancel.get()); }));
}

void CameraController::onPicturePrepared(const PreparedPicture &prepared, quint64 generation, qint64 stamp,
                                         const QString &detail)
{
    // The generation catches a stop followed by a restart: a job begun under 4 arrives when the
    // count is 5 and is dropped, although the camera is on again.
    if (generation != pictureGeneration || !cameraOn())
        return;
    if (prepared.failure.isEmpty()) {
        lastPictureClock.restart();
        pictureFailures = 0;
        showPicture(prepared);
        if (page)
            page->setStreamState(CameraPage::Live, detail);
        // Comes after showPicture, which has by then stored the new detection picture.
        if (findState == Looking && pictureCountsAfterArrival(stamp, arrivalClock, findLimits.settleMs))
            examineFindPicture();
        return;
    }
    ++pictureFailures;
    // Host and reason go in with one arg call, so a percent sign and digit inside one of them is
    // not taken for a place to fill.
    qWarning().noquote() << QStringLiteral("[Camera] picture %1 from %2 failed: %3")
                                .arg(pictureFailures)
                                .arg(detail, prepared.failure);
    // Short dropouts stay hidden: three seconds after a good picture the page keeps its state, and
    // after five it shows Unavailable. With no picture yet in this session it does so at once.
    if ((!lastPictureClock.isValid() || lastPictureClock.elapsed() > 4999) && page)
        page->setStreamState(CameraPage::Unavailable, detail);
}

// Swaps first and mirrors second, so the invert flags refer to the axes after the swap. In a 640
// by 480 picture the pixel (10, 20) moves to (20, 10) of a 480 by 640 one, and invertX then takes
// it to (459, 10).
QImage CameraController::orientPicture(const QImage &picture, bool swapAxes, bool invertX, bool invertY)
{
    if (!swapAxes && !invertX && !invertY)
        return picture;
    QImage oriented = picture;
    if (swapAxes)
        oriented = oriented.transformed(QTransform(0, 1, 1, 0, 0, 0));
    if (invertX || invertY)
        oriented = oriented.mirrored(invertX, invertY);
    return oriented;
}

// Measures the mean brightness in a first pass, then applies that correction and the slider's to
// every pixel in a second.
QImage CameraController::adjustBrightness(const QImage &picture, int brightnessPercent)
{
    if (picture.isNull())
        return picture;
    // In this format a row can be read as an array of QRgb, which both passes rely on.
    QImage adjusted = picture.convertToFormat(QImage::Format_RGB32);
    const int width = adjusted.width();
    const int height = adjusted.height();
    qint64 sum = 0;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(adjusted.constScanLine(y));
        // The weights 11, 16 and 5 add up to 32, so the shift by 5 divides by their sum and white
        // stays 255.
        for (int x = 0; x < width; ++x)
            sum += (11 * qRed(row[x]) + 16 * qGreen(row[x]) + 5 * qBlue(row[x])) >> 5;
    }
    const qint64 count = qint64(width) * height;
    const double mean = count > 0 ? double(sum) / double(count) : 0.0;
    // Draws the mean towards 128 by at most a factor of two either way: a mean of 200 gives 0.64,
    // while 32 would need 4 and gets 2. A nearly black picture keeps 1, which also avoids dividing
    // by zero.
    const double gain = count == 0 || mean <= 1.0 ? 1.0 : std::clamp(128.0 / mean, 0.5, 2.0);
    // With a mean of 100 and the slider at 25 the factor is 1.25 times 1.28, or 1.6: a value of
    // 100 becomes 160, and 200 would be 320 and is held at 255.
    const double factor = (brightnessPercent / 100.0 + 1.0) * gain;
    int table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = std::clamp(int(std::lround(v * factor)), 0, 255);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(adjusted.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(table[qRed(row[x])], table[qGreen(row[x])], table[qBlue(row[x])]);
    }
    return adjusted;
}

void CameraController::showPicture(const PreparedPicture &prepared)
{
    // Both pictures are stored before the zone is updated, because the zone's size depends on the
    // size of displayPicture.
    detectionPicture = prepared.detection;
    displayPicture = prepared.display;
    updateCameraValidZone();
    if (!page)
        return;
    CameraPreview *preview = page->pagePreview();
    // Scaled for the sizes the previews had when the work began; one that
    // was resized since gets its size at the next picture.
    if (!prepared.pagePreview.isNull())
        preview->setPixmap(QPixmap::fromImage(prepared.pagePreview));
    // If the view was opened after the work began, no scaled copy was made for it, so the picture
    // is scaled here.
    if (page->isPositioningViewVisible()) {
        CameraPreview *large = page->windowPreview();
        large->setPixmap(QPixmap::fromImage(
            prepared.windowPreview.isNull()
                ? displayPicture.scaled(large->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : prepared.windowPreview));
    }
}

void CameraController::disconnectCameraPreview()
{
    stopFindMarks(tr("the camera was stopped"));
    // From here cameraOn is false, so a result still on its way is ignored.
    snapshotTimer->stop();
    dropSnapshot();
    // Voids the job that may still run. Its flag is then set, and a fresh one takes its place, or
    // the next session would begin already cancelled.
    ++pictureGeneration;
    pictureCancel->store(true);
    pictureCancel = std::make_shared<std::atomic<bool>>(false);
    // The next start is a session of its own, with a reader of its own.
    sessionPictures.reset();
    if (page) {
        for (CameraPreview *preview : {page->pagePreview(), page->windowPreview()}) {
            preview->showMessage(tr("Camera preview"));
            preview->setMarker(QPointF(), 0.0, false);
        }
    }
    // With no picture held, showMarkZone returns at once.
    displayPicture = QImage();
    detectionPicture = QImage();
    clearDetection();
    if (page)
        page->setStreamState(CameraPage::Off, QString());
}

void CameraController::openCameraFullscreen()
{
    if (!cameraOn())
        connectCameraPreview();
    // A calibration under way brings up the Setup panel before the window opens.
    if (calibrationScene && calibrationStep != None && page)
        page->setMode(1);
    if (page)
        page->openPositioningView();
}

// Falls back when the field is missing or its text is not a number. The decimal sign must be a
// point: 12,5 gives the fallback.
double CameraController::numberFromField(const QLineEdit *edit, double fallback)
{
    if (!edit)
        return fallback;
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok ? value : fallback;
}

QSize CameraController::searchZoneSize() const
{
    // Cuts off the fraction, then limits the side: 89.9 gives 89, 5 gives 20 and 9000 gives 2000.
    const auto side = [](double value) { return std::clamp(int(value), 20, 2000); };
    return QSize(side(numberFromField(page ? page->zoneWidthEdit() : nullptr, 120.0)),
                 side(numberFromField(page ? page->zoneHeightEdit() : nullptr, 90.0)));
}

// Returns the side of the square to search in picture pixels, or 0 when the mark has no valid
// design or the scale is not known; callers then hide the zone.
int CameraController::markWindowSize(const QString &letter, const QSize &pictureSize) const
{
    const DesignMark *mark = designMark(letter);
    if (!mark || !mark->valid)
        return 0;
    // The smaller scale gives more pixels, so the window is large enough on both axes. A size of
    // 10 at scales 0.05 and 0.04 counts as 250 pixels, not 200.
    const double scale = std::min(scaleCalibration.mmPerPixelX, scaleCalibration.mmPerPixelY);
    if (scale <= 0.0)
        return 0;
    return markSearchWindowPx(mark->size / scale, pictureSize);
}

// Takes a size in picture pixels and converts it for each preview, unlike the typed search zone,
// which is in the small preview's own pixels.
void CameraController::showMarkZone(const QSize &size)
{
    if (!page || displayPicture.width() <= 0 || displayPicture.height() <= 0)
        return;
    for (CameraPreview *preview : {page->pagePreview(), page->windowPreview()}) {
        // The same ratio as scaling with the aspect kept: a 1280 by 720 picture in a 640 by 480
        // preview is halved, so a side of 200 is drawn as 100.
        const double e = std::min(double(preview->width()) / displayPicture.width(),
                                  double(preview->height()) / displayPicture.height());
        preview->setZoneVisible(true);
        preview->setZoneSize(QSize(std::max(20, int(std::lround(size.width() * e))),
                                   std::max(20, int(std::lround(size.height() * e)))));
    }
}

void CameraController::hideZones()
{
    if (!page)
        return;
    page->pagePreview()->setZoneVisible(false);
    page->windowPreview()->setZoneVisible(false);
}

// The first case that fits decides: Setup in the window hides the zone, the open view in mode 0
// shows the current mark's search window, and otherwise the user's own zone applies.
void CameraController::updateCameraValidZone()
{
    if (!page)
        return;
    if (page->isSetupShownInWindow()) {
        hideZones();
        return;
    }
    if (page->isPositioningViewVisible() && page->mode() == 0) {
        const int side = markWindowSize(currentMarkLetter(), displayPicture.size());
        if (side > 0)
            showMarkZone(QSize(side, side));
        else
            hideZones();
        return;
    }
    const bool visible = page->searchZoneSwitch()->isChecked();
    const QSize zone = searchZoneSize();
    CameraPreview *small = page->pagePreview();
    CameraPreview *large = page->windowPreview();
    small->setZoneVisible(visible);
    small->setZoneSize(zone);
    QSize scaled = zone;
    if (small->width() > 0 && small->height() > 0) {
        // With a small preview of 320 by 240 and a large one of 960 by 600 the ratio is 2.5, so a
        // zone of 120 by 90 becomes 300 by 225.
        const double c = std::min(double(large->width()) / small->width(), double(large->height()) / small->height());
        scaled = QSize(std::max(20, int(zone.width() * c)), std::max(20, int(zone.height() * c)));
    }
    large->setZoneVisible(visible);
    large->setZoneSize(scaled);
}
