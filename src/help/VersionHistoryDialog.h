#pragma once

#include "update/UpdateRelease.h"

#include <QDialog>
#include <QList>
#include <QString>

class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Lets the user pick an older release to go back to. It only lists what the
// update coordinator passes and asks for the installation by a signal.
class VersionHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    struct Listing
    {
        QString installedVersion;
        QList<UpdateRelease> releases;
        bool loading = false;
        QString errorText;
        QString pageUrl;
    };

    explicit VersionHistoryDialog(QWidget *parent = nullptr);

    void setReleases(const Listing &listing);

signals:
    void installRequested(const QString &version);

private:
    void clearRows();
    void selectVersion(const QString &version);
    void install();

    Listing m_listing;
    QString m_selectedVersion;
    QLabel *m_intro = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QButtonGroup *m_rows = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_manualNote = nullptr;
    QPushButton *m_install = nullptr;
};

// Only web addresses are opened in the system's browser: a server-sent file:,
// smb: or custom-scheme address must not turn into something that runs or
// reads local files.
bool isWebAddress(const QString &address);
