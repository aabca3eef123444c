#pragma once

#include "machine/panels/LinkReport.h"
#include "machine/panels/PopupSurface.h"

class QLabel;
class QPushButton;
class QToolButton;

// The card under the connection dots for one link: its name, its state in
// a coloured pill and the address or port it uses. The problem, advice,
// details and button rows are built and filled but kept hidden.
class ConnectionPopover : public PopupSurface
{
    Q_OBJECT

public:
    explicit ConnectionPopover(QWidget *parent = nullptr);

    // Fills the card for the report and shows it at the anchor.
    void setState(const LinkReport &report, const QPoint &anchor);

    int link() const { return m_link; }
    QString copyText() const { return m_copyText; }

signals:
    void retryRequested(int link);
    void disconnectRequested(int link);

private:
    int m_link = 0;
    QString m_copyText;
    QLabel *m_stateBadge = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_statusPill = nullptr;
    QLabel *m_connectionCaption = nullptr;
    QLabel *m_connectionValue = nullptr;
    QFrame *m_problemBox = nullptr;
    QLabel *m_problemLabel = nullptr;
    QFrame *m_adviceBox = nullptr;
    QLabel *m_adviceLabel = nullptr;
    QLabel *m_detailsLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_disconnectButton = nullptr;
    QToolButton *m_copyButton = nullptr;
};
