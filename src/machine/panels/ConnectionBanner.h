#pragma once

#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

// The notice area at the top of the machine page's connection card: a state
// line (status mark, bold summary with its detail, a busy bar while
// connecting) and, while there is one, a finding box with a title, details
// that open and close, a dismiss button and action buttons. It only shows
// what it is given and never acts on an action's id: it emits it.
class ConnectionBanner : public QFrame
{
    Q_OBJECT

public:
    // A notice about the connection, such as why the machine's cable was not
    // found. All texts are shown literally, never as markup.
    struct Finding
    {
        QString title;                          // empty: no notice
        QStringList found;                      // "What Inkvane found", bulleted
        QStringList toTry;                      // "What to try", numbered from 1
        QList<QPair<QString, QString>> actions; // (id, label): one button each
        QList<QPair<QString, QString>> links;   // (id, label): links after the details
        bool statusOnly = false;                // a plain status line: no details, dismiss or actions
    };

    // The round status mark in the state's dot colour: a check in state 2,
    // an exclamation mark in state 3.
    class Mark;

    explicit ConnectionBanner(QWidget *parent = nullptr);

    // The link state (0 not connected, 1 connecting, 2 connected, 3 problem,
    // 4 network found), with the summary in bold and the detail after it.
    void setConnectionState(int state, const QString &summary, const QString &detail);
    // Replaces the finding with its details closed; an empty title hides the box.
    void setFinding(const Finding &finding);
    void clearFinding();

    int connectionState() const { return m_state; }
    const Finding &finding() const { return m_finding; }
    bool hasFinding() const { return m_hasFinding; }
    bool isExpanded() const { return m_expanded; }
    // The box that shows the finding; hidden while there is none.
    QWidget *findingBox() const;

signals:
    // An action button was pressed or a link activated.
    void findingAction(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildStateFrame();
    void buildFindingBox();
    void refreshFinding();
    void toggleDetails();
    void onLinkActivated(const QString &link);
    QString detailsText() const;
    void fitStateLabel();
    void fitTitleLabel();
    void fitDetailsLabel();

    int m_state = 0;
    QString m_summary;
    QString m_detail;
    Finding m_finding;
    bool m_hasFinding = false;
    bool m_expanded = false;
    QList<QPointer<QPushButton>> m_actionButtons;

    QFrame *m_stateFrame = nullptr;
    Mark *m_mark = nullptr;
    QLabel *m_stateLabel = nullptr;
    QProgressBar *m_busyBar = nullptr;
    QFrame *m_findingBox = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_toggleButton = nullptr;
    QToolButton *m_dismissButton = nullptr;
    QWidget *m_actionsRow = nullptr;
    QLabel *m_detailsLabel = nullptr;
};
