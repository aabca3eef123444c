#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class CenteredActionButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QToolButton;

// The strip of job buttons under the machine pages: the cards Frame, Run and
// Send, a Store row that names a job kept on the machine's controller, and a
// status page with progress and Cancel that replaces the cards while a job
// is prepared or sent. It only shows and asks; it never talks to a link.
//
// Modes: 1 serial link (Frame, Run, and Send when the model has serial
// storage); 2 network link with the "Classic" run plan (Send File, Frame,
// Run and the Store row); 3 network link with the "Modern" plan (Frame, Run
// and the Store row).
class MachineControlBar : public QWidget
{
    Q_OBJECT

public:
    explicit MachineControlBar(QWidget *parent = nullptr);
    ~MachineControlBar() override;

    void setMode(int mode);
    int mode() const { return m_mode; }
    // Whether mode 1 offers the Send card; the current mode is applied again.
    void setSerialSendAvailable(bool available);
    // Enables the cards and the Store row; while disabled the bar's tooltip
    // is the reason. Cancel on the status page stays usable.
    void setActionsEnabled(bool enabled, const QString &reason);
    // The job file Frame and Run use on the controller; empty means
    // "wifiFile.txt", which the caption does not mention.
    void setStoredJobName(const QString &name);
    QString storedJobName() const { return m_storedJobName; }

    // The status page with the text and a bar at the percent (busy below 0).
    void showJobStatus(const QString &text, int percent);
    void showControls();
    // The status page with a green check and no progress, back to the cards
    // after 2500 ms.
    void showJobDone(const QString &text);

    bool isStatusShowing() const;
    bool isStoreRowShown() const { return m_storeRowShown; }
    QList<QToolButton *> cardButtons() const;

signals:
    // The bar's height wanted changed (the Store row or its caption came or went).
    void heightHintChanged();
    // A name that the network link accepts, as typed.
    void storeRequested(const QString &name);
    void frameRequested();
    void runRequested();
    void hardwareRequested();
    void jobCancelRequested();

private:
    void buildCards();
    void buildStatusPage();
    void buildStoreRow();
    void applyLook();
    void refreshStoreRow();
    void setCaptionShown(bool shown);
    void onStoreTriggered();
    void showStoreError(const QString &error);
    void setNeedsName(bool needsName);

    CenteredActionButton *m_frameCard = nullptr;
    CenteredActionButton *m_runCard = nullptr;
    CenteredActionButton *m_sendCard = nullptr;
    QHBoxLayout *m_cardsLayout = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_controlsPage = nullptr;
    QWidget *m_statusPage = nullptr;
    QLabel *m_doneGlyph = nullptr;
    QLabel *m_statusText = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_cancelButton = nullptr;
    QTimer *m_statusTimer = nullptr;
    QWidget *m_storeRow = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QToolButton *m_storeButton = nullptr;
    QLabel *m_caption = nullptr;
    QTimer *m_errorTimer = nullptr;
    QString m_storedJobName;
    bool m_actionsEnabled = true;
    bool m_storeRowShown = false;
    int m_mode = 1;
    bool m_serialSendAvailable = true;
};
