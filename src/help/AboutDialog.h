#pragma once

#include "update/UpdateRelease.h"

#include <QDateTime>
#include <QDialog>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The program's identity and the user's door to the self-update. The card
// only shows what the update coordinator hands it and reports each click;
// it never changes its own state.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    enum UpdateState {
        Idle = 0,
        Checking = 1,
        UpToDate = 2,
        UpdateAvailable = 3,
        CannotConnect = 4,
        CheckFailed = 5,
        Downloading = 6,
        VerifyingDownload = 7,
        ReadyToInstall = 8,
        InstallFailed = 9,
    };

    struct UpdateView
    {
        int state = Idle;
        QString installedVersion;
        QString latestVersion;
        UpdateRelease release;
        bool older = false;
        bool skipped = false;
        bool canInstallInPlace = true;
        QString inPlaceNote;
        QString errorText;
        int progressPercent = -1;
        QString progressText;
        QDateTime lastCheck;
        bool autoCheck = true;
        bool licencesAvailable = false;
    };

    explicit AboutDialog(QWidget *parent = nullptr);

    void applyUpdateState(const UpdateView &view);

signals:
    void checkClicked();
    void updateClicked();
    void openPageClicked();
    void skipClicked();
    void restartClicked();
    void laterClicked();
    void cancelClicked();
    void olderVersionsClicked();
    void licencesClicked();
    void autoCheckToggled(bool on);

private:
    QWidget *buildHeader();
    QFrame *buildCard();
    void fitToScreen();
    void applyAvailableState();
    void setChip(const QString &text, const QString &tone);
    void setNote(const QString &text, const QString &tone);
    void setButtons(const QString &primaryText, bool primaryEnabled, const QString &secondaryText, bool accent);
    void setReleaseNotes(const QStringList &notes);
    void onPrimaryClicked();
    void onSecondaryClicked();

    UpdateView m_view;
    QFrame *m_header = nullptr;
    QLabel *m_chip = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_subline = nullptr;
    QLabel *m_installedValue = nullptr;
    QLabel *m_secondCaption = nullptr;
    QLabel *m_latestValue = nullptr;
    QWidget *m_versionsRow = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_notesBox = nullptr;
    QLabel *m_notesTitle = nullptr;
    QVBoxLayout *m_notesLayout = nullptr;
    QWidget *m_progressBox = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_secondary = nullptr;
    QCheckBox *m_autoCheck = nullptr;
    QPushButton *m_olderLink = nullptr;
    QPushButton *m_licencesLink = nullptr;
};

// The header's height when the dialog (of the given size-hint height) has to
// fit a screen of the given available height: shrunk by the excess over the
// screen less a 56 px allowance, never below the header's minimum.
int aboutHeaderHeightFor(int dialogHintHeight, int availableHeight, int headerMinimumHeight);

// The part of the header picture shown in a widget of the given size: it
// covers the widget without distortion, keeps to the picture's right edge and
// never reaches into its leftmost columns.
QRectF aboutIllustrationSource(const QSizeF &widget, const QSizeF &picture);

// An ISO calendar date in the default locale's long form ("5 March 2024");
// any other text comes back as it is.
QString formatReleaseDate(const QString &date);
