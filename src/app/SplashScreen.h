#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QStringList>
#include <QTimer>

class MainWindow;
class QLabel;
class QProgressBar;
class QScreen;
class SplashArtwork;

// The first window: artwork, name, version and a progress bar, sized from
// its screen. Its first paint builds the main window while the splash is on
// screen; a progress animation keeps it up about two seconds in all, then
// the main window is revealed and the splash closes. It owns the main window.
class SplashScreen : public QFrame
{
    Q_OBJECT

public:
    explicit SplashScreen(QWidget *parent = nullptr, bool autoOpen = true);
    ~SplashScreen() override;

    MainWindow *mainWindow() const { return m_mainWindow; }
    double scale() const { return m_scale; }
    // The command-line files collected when the main window opened.
    QStringList commandLineFiles() const { return m_commandLineFiles; }

    // The size factor for the screen under the pointer, else the primary
    // screen; 0.85 without a screen.
    static double splashScale();
    // The factor for an available screen area: the card's share of the
    // area, capped at 0.85 and at least 0.5.
    static double scaleForArea(const QSize &availableArea);
    // A design length at the factor, halves rounded upwards.
    static int scaled(double designPx, double scale);
    // "VERSION 6.0.0" for "6.0.0" or "v6.0.0"; an empty version reads 6.0.0.
    static QString versionText(const QString &applicationVersion);
    // Absolute paths of the arguments after the program path that name
    // existing regular files. "--update-marker" and the path after it
    // belong to the update start-up and are never collected.
    static QStringList collectCommandLineFiles(const QStringList &arguments);
    // Queues the hand-over of the files to the window's file controller.
    static void openCommandLineFiles(MainWindow *window, const QStringList &files);
    // How long the progress runs and how long "Ready" stays, for a main
    // window that took the given time to build since the first paint
    // (negative: no first paint was timed).
    static int progressDurationMs(qint64 elapsedMs);
    static int finalDelayMs(qint64 elapsedMs);

public slots:
    void openMainWindow();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int px(double designPx) const { return scaled(designPx, m_scale); }
    void buildContent();
    void applyTitleFont();
    qint64 elapsedSinceShown() const;
    void revealMainWindow();

    QTimer m_openTimer;
    bool m_autoOpen = true;
    bool m_painted = false;
    bool m_opening = false;
    QElapsedTimer m_shownClock;
    QLabel *m_statusLabel = nullptr;
    SplashArtwork *m_artwork = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_logoLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    MainWindow *m_mainWindow = nullptr;
    double m_scale = 0.85;
    QStringList m_commandLineFiles;
};
