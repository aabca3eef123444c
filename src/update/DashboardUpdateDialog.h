/*
 * Declares a window steered by one state: signals tell what the user asked for, and slots change
 * what is shown. setUiState sets the picture for a state; narrower slots such as showIpRow or
 * setProgress adjust it afterwards and can be overridden by the next state. Closing is a request
 * as well and goes out as a signal.
 */
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The window of the dashboard update: the three steps, the choice of Pi
// model, Dashboard version and screen, the controller's address, progress
// and a status line. It knows nothing of the update itself; its buttons and
// choices emit signals and DashboardUpdateController drives it.
class DashboardUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    // Follows the order of a full run, with the two ways of stopping early at the end. setUiState
    // accepts the values in any order.
    enum UiState { Idle = 0, Downloading, EnterIp, CheckingIp, IpOk, Upgrading, Cancelled, Failed };
    Q_ENUM(UiState)

    explicit DashboardUpdateDialog(QWidget *parent = nullptr);

    UiState uiState() const { return m_uiState; }
    bool isBusy() const;
    // 0 Pi 4, 1 Pi 5 with a Dashboard below 3.0, 2 Pi 5 with Dashboard 3.0 or later.
    int modelChoice() const { return m_modelChoice; }
    // 0 "1024x600", 1 "800x480".
    int screenChoice() const { return m_screenChoice; }
    // The text as it stands in the field, neither trimmed nor checked.
    QString ipAddress() const;
    QString statusText() const;
    QString installedVersion() const { return m_installedVersion; }
    QString availableVersion() const { return m_availableVersion; }

signals:
    void startDownloadClicked();
    void checkIpClicked();
    void upgradeClicked();
    void cancelClicked();
    // Sent in place of closing: the window stays open until a receiver hides it.
    void closeConfigPage();
    // A click on a model or version button sends this first and resolutionChanged right after it.
    void piModelChanged(int model);
    void resolutionChanged(int res);

public slots:
    void setStatus(const QString &text);
    void setProgress(int percent);
    void setBusy(bool on);
    void showProgress(bool on);
    void showIpRow(bool on);
    void resetUi();
    void setUiState(DashboardUpdateDialog::UiState state);
    void setUpgradeVisible(bool on);
    void setVersionInfo(const QString &installed, const QString &available);

public:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void applyStyle();
    void modelClicked();
    void screenClicked(int id);
    void updateChoiceEnabling();
    void updateStepLabels();
    void updateVersionLine();

    UiState m_uiState = Idle;
    // The initial 0 of both choices matches the buttons that buildUi checks, Pi 4 and 1024x600.
    int m_modelChoice = 0;
    int m_screenChoice = 0;
    // Empty means unknown, and the version line leaves that part out.
    QString m_installedVersion;
    QString m_availableVersion;

    // Plain pointers, set once in buildUi; the widgets and groups belong to their Qt parents and
    // are deleted with the dialog.
    QLabel *m_stepLabels[3] = {nullptr, nullptr, nullptr};
    QPushButton *m_pi4Button = nullptr;
    QPushButton *m_pi5Button = nullptr;
    QPushButton *m_belowButton = nullptr;
    QPushButton *m_v3Button = nullptr;
    QPushButton *m_screen1024Button = nullptr;
    QPushButton *m_screen800Button = nullptr;
    QButtonGroup *m_modelGroup = nullptr;
    QButtonGroup *m_versionGroup = nullptr;
    QButtonGroup *m_screenGroup = nullptr;
    QWidget *m_versionRow = nullptr;
    QWidget *m_versionLine = nullptr;
    QLabel *m_versionValue = nullptr;
    QWidget *m_addressRow = nullptr;
    QLineEdit *m_addressEdit = nullptr;
    QPushButton *m_checkButton = nullptr;
    QWidget *m_progressBox = nullptr;
    QLabel *m_progressTitle = nullptr;
    QLabel *m_progressValue = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusValue = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_upgradeButton = nullptr;
};
