#pragma once

#include "update/UpdateController.h"
#include "update/UpdateRelease.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AboutDialog;
class NotificationCenter;
class QTimer;
class QWidget;
class VersionHistoryDialog;

// What the user sees of the self-update: the About dialog's update card, the
// older-versions and licences windows and the update notices. It owns the
// update controller, runs the start-up work in its fixed order and schedules
// the automatic checks.
class UpdateCoordinator : public QObject
{
    Q_OBJECT

public:
    UpdateCoordinator(QWidget *window, NotificationCenter *notifications, QObject *parent = nullptr);

    void handleStartup(int firstCheckDelayMs);
    void setPreInstallHook(std::function<QString()> hook);
    void showAbout();
    // True when the action was the coordinator's own.
    bool onNotificationAction(const QString &actionId);
    void reportUpdateResult(const UpdateController::UpdateResult &result);

    UpdateController *controller() { return &m_controller; }
    AboutDialog *aboutDialog() const;
    VersionHistoryDialog *historyDialog() const;

private:
    void onCheckStarted(bool manual);
    void onCheckFinished(const UpdateController::CheckResult &result);
    void onPhaseChanged();
    void onInstallProgress(int percent, const QString &text);
    void onInstallFinished(bool ok, const QString &error);
    void onCloseRequested();
    void postUpdateAvailable(const UpdateRelease &release);
    void skipOfferedVersion();
    void refreshAboutCard();
    void ensureAboutDialog();
    void openOfferedPage();
    void showVersionHistory();
    void refreshVersionHistory();
    void installOlderVersion(const QString &version);
    void showLicences();
    void startResultPoll();
    // Runs `then` once the told result's record is gone, at once when there
    // was none.
    void afterTelling(const UpdateController::UpdateResult &result, const std::function<void()> &then);
    QWidget *dialogParent() const;

    QPointer<QWidget> m_mainWindow;
    NotificationCenter *m_notifications = nullptr;
    UpdateController m_controller;
    QPointer<AboutDialog> m_aboutDialog;
    QPointer<VersionHistoryDialog> m_historyDialog;
    int m_cardState = 0;
    UpdateRelease m_offeredRelease;
    bool m_offeredSkipped = false;
    QString m_statusMessage;
    QDateTime m_lastChecked;
    int m_progressPercent = -1;
    QString m_progressText;
    QString m_lastError;
    bool m_historyAwaitingCheck = false;
    QTimer *m_periodicTimer = nullptr;
};
