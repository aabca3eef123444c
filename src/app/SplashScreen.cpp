/*
 * Builds a frameless, see-through window holding a fixed-size card, then makes the main window
 * behind it and swaps the two. The constructor lays everything out from one scale factor; the
 * first paint starts a clock and a zero timer, which leads to openMainWindow, then the progress
 * animation, then revealMainWindow. The clock ties these steps together: the progress and final
 * delays are what is left of the visible time after the main window was built. The splash still
 * owns the main window after closing, so destroying the splash also destroys the main window.
 */
#include "app/SplashScreen.h"

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/SmallWidgets.h"
#include "app/SplashArtwork.h"
#include "io/FileController.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEasingCurve>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int cardWidth = 720;
constexpr int cardHeight = 437;
constexpr int cardMargin = 30;
constexpr int visibleMs = 2000;
const QColor ink(0x10, 0x2F, 0x45);

// The heading face, registered once per process; "Inter" when it is missing.
QString titleFamily()
{
    // The static initialiser runs the lambda on the first call only, so later calls don't register
    // the font again.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Montserrat-SemiBold.ttf"));
        const QStringList families = id == -1 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Inter") : families.first();
    }();
    return family;
}

// SourceIn keeps the picture's alpha and replaces its colour, so smooth edges survive. A null
// pixmap is returned early, as a painter can't begin on it.
QPixmap recoloured(QPixmap pixmap, const QColor &colour)
{
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

} // namespace

// The scale is set in the initialiser list because every px() call below depends on it. Centring
// comes after setFixedSize, and applyTitleFont after buildContent, which creates the label it
// measures.
SplashScreen::SplashScreen(QWidget *parent, bool autoOpen)
    : QFrame(parent)
    , m_autoOpen(autoOpen)
    , m_scale(splashScale())
{
    setObjectName(QStringLiteral("inkvaneSplashOuter"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFrameShape(QFrame::NoFrame);
    // The margin on each side leaves room for the card's shadow. At scale 0.85 the card is 612 x
    // 371 and the window 664 x 423.
    setFixedSize(px(cardWidth) + 2 * px(cardMargin), px(cardHeight) + 2 * px(cardMargin));
    setWindowTitle(tr("Inkvane"));

    buildContent();
    setStyleSheet(QStringLiteral(
        "QFrame#inkvaneSplash { background: #FBF5E9; border: none; }"
        "QFrame#inkvaneSplash QLabel { color: #102F45; background: transparent; border: none; }"
        "QFrame#inkvaneSplash QLabel#splashStatus { color: #627286; }"
        "QProgressBar#splashCompletionBar { background: #DCE4EB; border: none; border-radius: 1px; }"
        "QProgressBar#splashCompletionBar::chunk { background: #2464F5; border-radius: 1px; }"));
    applyTitleFont();
    centerOnCursorScreen(this);

    m_openTimer.setSingleShot(true);
    connect(&m_openTimer, &QTimer::timeout, this, &SplashScreen::openMainWindow);
}

SplashScreen::~SplashScreen()
{
    // The main window is created without a parent, so Qt would not delete it with the splash.
    delete m_mainWindow;
}

double SplashScreen::splashScale()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0.85;
    return scaleForArea(screen->availableGeometry().size());
}

double SplashScreen::scaleForArea(const QSize &availableArea)
{
    const double a = availableArea.width() * 0.32 / cardWidth;
    const double b = availableArea.height() * 0.42 / cardHeight;
    return std::max(std::min({a, b, 0.85}), 0.5);
}

// Floor after adding a half also rounds negative halves upwards: 25.5 becomes 26 and -2.5 becomes
// -2.
int SplashScreen::scaled(double designPx, double scale)
{
    return int(std::floor(designPx * scale + 0.5));
}

QString SplashScreen::versionText(const QString &applicationVersion)
{
    QString version = applicationVersion.trimmed();
    if (version.isEmpty())
        version = QStringLiteral("6.0.0");
    if (version.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        version.remove(0, 1);
    return tr("VERSION %1").arg(version);
}

QStringList SplashScreen::collectCommandLineFiles(const QStringList &arguments)
{
    QStringList files;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--update-marker")) {
            // The marker may exist already (an installer that failed to
            // delete it): it is never artwork.
            ++i;
            // Together with the loop's own step this passes over the marker and its path; a marker
            // in last place just ends the loop.
            continue;
        }
        const QFileInfo info(arguments.at(i));
        if (info.isFile())
            files << info.absoluteFilePath();
    }
    return files;
}

// Leaves 120 ms of the visible time for "Ready". A build of 500 ms gives 1380 ms of progress, then
// 120 ms, 2000 in all; a build of 2500 ms still gets the minimum of 200 ms, so the bar is seen to
// move.
int SplashScreen::progressDurationMs(qint64 elapsedMs)
{
    const qint64 remaining = elapsedMs < 0 ? 0 : std::max<qint64>(0, visibleMs - elapsedMs);
    return int(std::max<qint64>(200, remaining - 120));
}

int SplashScreen::finalDelayMs(qint64 elapsedMs)
{
    return elapsedMs < 0 ? 120 : int(std::max<qint64>(120, visibleMs - elapsedMs));
}

void SplashScreen::buildContent()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("inkvaneSplash"));
    card->setGeometry(px(cardMargin), px(cardMargin), px(cardWidth), px(cardHeight));
    addDropShadow(card, int(1.2 * px(cardMargin)), QColor(0x10, 0x2F, 0x45, 110), QPoint(0, px(8)));

    // Created before the labels, since later siblings stack on top of earlier ones.
    m_artwork = new SplashArtwork(QPixmap(QStringLiteral(":/splashScreen_v6/illustratedTiger.png")), card);
    const int artworkX = px(213);
    m_artwork->setGeometry(artworkX, 0, card->width() - artworkX, card->height());
    m_artwork->setAccessibleName(tr("Engraved tiger illustration"));

    m_titleLabel = new QLabel(tr("Inkvane"), card);
    m_titleLabel->setObjectName(QStringLiteral("splashTitle"));
    m_titleLabel->setGeometry(px(29), px(115), px(155), px(50));
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // At scale 0.5 the design size would be 5 pixels, so 8 is the floor for legible text.
    const int smallPx = std::max(8, px(10));
    m_versionLabel = new QLabel(versionText(QCoreApplication::applicationVersion()), card);
    m_versionLabel->setObjectName(QStringLiteral("splashVersion"));
    m_versionLabel->setGeometry(px(29), px(169), px(155), px(20));
    QFont versionFont(QStringLiteral("Inter"));
    versionFont.setPixelSize(smallPx);
    versionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5 * m_scale);
    m_versionLabel->setFont(versionFont);

    m_logoLabel = new QLabel(card);
    m_logoLabel->setObjectName(QStringLiteral("splashHalvikLogo"));
    // Centres the logo in the column left of the artwork: at scale 0.85, (181 - 96) / 2 puts it at
    // 42.
    m_logoLabel->setGeometry((artworkX - px(113)) / 2, px(363), px(113), px(36));
    m_logoLabel->setAccessibleName(tr("from Halvik"));
    m_logoLabel->setPixmap(recoloured(QPixmap(QStringLiteral(":/fromHalvik.png")), ink));
    m_logoLabel->setScaledContents(true);

    m_statusLabel = new QLabel(tr("Loading…"), card);
    m_statusLabel->setObjectName(QStringLiteral("splashStatus"));
    m_statusLabel->setGeometry(px(29), px(247), px(155), px(16));
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont statusFont(QStringLiteral("Inter"));
    statusFont.setPixelSize(smallPx);
    statusFont.setWeight(50);
    m_statusLabel->setFont(statusFont);

    m_progressBar = new QProgressBar(card);
    m_progressBar->setObjectName(QStringLiteral("splashCompletionBar"));
    m_progressBar->setGeometry(px(29), px(268), px(155), std::max(2, px(3)));
    m_progressBar->setAccessibleName(tr("Starting Inkvane"));
    // Steps finer than the bar's pixels, so the animation moves smoothly; the end value must match
    // the one in openMainWindow and revealMainWindow.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
}

void SplashScreen::applyTitleFont()
{
    const QString family = titleFamily();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(63);
    // The style name belongs to the bundled face and is not asked of the fallback.
    if (family != QLatin1String("Inter"))
        font.setStyleName(QStringLiteral("SemiBold"));
    int pixelSize = px(38);
    font.setPixelSize(pixelSize);
    // A long translation shrinks, but to no less than the first size above
    // 32 design pixels.
    const QString text = m_titleLabel->text();
    // At scale 0.85 the size goes from 32 down to 28 at the least, because 27 is no longer above
    // 27.2.
    while (QFontMetrics(font).horizontalAdvance(text) > m_titleLabel->width() && pixelSize - 1 > 32 * m_scale)
        font.setPixelSize(--pixelSize);
    m_titleLabel->setFont(font);
}

// The clock is started by the first paint with auto-open on; without that, -1 selects the shortest
// delays.
qint64 SplashScreen::elapsedSinceShown() const
{
    return m_shownClock.isValid() ? m_shownClock.elapsed() : -1;
}

void SplashScreen::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // Repaints must not restart the clock, or the splash would stay up longer.
    if (m_autoOpen && !m_painted) {
        m_shownClock.start();
        m_painted = true;
        // The next turn of the event loop: the splash is on screen by then.
        m_openTimer.start(0);
    }
}

// Runs once per splash, whether called by the timer or from outside. Building the main window
// blocks the event loop, and the clock counts that time.
void SplashScreen::openMainWindow()
{
    if (m_opening)
        return;
    m_opening = true;

    delete m_mainWindow;
    m_mainWindow = new MainWindow;
    m_statusLabel->setText(tr("Opening workspace…"));

    MainWindow *window = m_mainWindow;
    // Placed before it is shown, so that it maximises on the splash's screen; zero opacity keeps
    // it unseen until the reveal.
    centerOnScreenOf(window, this);
    window->setWindowOpacity(0.0);
    window->showMaximized();
    QTimer::singleShot(0, window, [window] { window->showMaximized(); });
    // Where window opacity is not honoured (no compositor), the main window
    // would otherwise cover the splash while it loads.
    raise();

    auto *animation = new QPropertyAnimation(m_progressBar, "value", this);
    animation->setStartValue(0);
    animation->setEndValue(1000);
    // Read only now, after the build, so a slow build shortens the animation.
    animation->setDuration(progressDurationMs(elapsedSinceShown()));
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation, &QPropertyAnimation::finished, window, [this] { revealMainWindow(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);

    m_commandLineFiles = collectCommandLineFiles(QCoreApplication::arguments());
    openCommandLineFiles(window, m_commandLineFiles);
}

void SplashScreen::openCommandLineFiles(MainWindow *window, const QStringList &files)
{
    if (!window || files.isEmpty())
        return;
    // Once the window runs its event loop; a document among the files opens
    // in a tab of its own, anything else is imported.
    QTimer::singleShot(0, window, [window, files] {
        // The window is the timer's context, so the call is dropped if the window is destroyed
        // first. The lambda holds its own copy of the list.
        MainCentralWidget *central = window->mainCentralWidget();
        if (central && central->fileController)
            central->fileController->importFilePaths(files, BedTopLeft, QPointF(0, 0));
    });
}

void SplashScreen::revealMainWindow()
{
    m_progressBar->setValue(1000);
    m_statusLabel->setText(tr("Ready"));
    QPointer<SplashScreen> splash(this);
    MainWindow *window = m_mainWindow;
    // The main window becomes opaque and active before the splash closes, so the desktop doesn't
    // show between them. The guarded pointer turns null if the splash is destroyed before this
    // fires.
    QTimer::singleShot(finalDelayMs(elapsedSinceShown()), window, [window, splash] {
        window->showMaximized();
        window->setWindowOpacity(1.0);
        window->raise();
        window->activateWindow();
        if (splash)
            splash->close();
    });
}
