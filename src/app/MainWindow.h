#pragma once

#include <QMainWindow>

#include <memory>

class MainCentralWidget;
class MainWindowController;
class QLabel;
class QTimer;

// The program's one top-level window: a thin shell round the central widget
// that adds the title, the icon and a status bar with a transient notice,
// the pointer position, the selection, the link transport and its state.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    MainCentralWidget *mainCentralWidget() const { return m_centralWidget; }
    MainWindowController *controller() const { return m_controller.get(); }

    // 0 disconnected, 1 connecting, 2 connected, 3 unreachable; a non-empty
    // detail replaces the state's word.
    void setLinkState(int state, const QString &detail);
    // 0 USB/UART, any other value a network link.
    void setLinkTransport(int communicationMode);

    int linkState() const { return m_linkState; }
    QString linkDetail() const { return m_linkDetail; }
    int communicationMode() const { return m_communicationMode; }

public slots:
    void updatePositionLabel(const QPointF &positionMm);
    void updateSelectionLabel(int selectedCount);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildStatusBar();
    void connectSignals();
    void applyTitleAndIcon();
    void refreshLinkLabel();
    void showStatusNotice(const QString &message);
    // The notice as the bar has room for it, cut after a whole word; the
    // whole text in the bar's tooltip.
    void showNoticeLine();
    int noticeWidth() const;
    void endNotice();

    MainCentralWidget *m_centralWidget = nullptr;
    std::unique_ptr<MainWindowController> m_controller;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_selectionLabel = nullptr;
    QLabel *m_portLabel = nullptr;
    QLabel *m_linkLabel = nullptr;
    int m_linkState = 0;
    QString m_linkDetail;
    int m_communicationMode = 0;
    // The status notice shown: its whole text, the line the bar shows, and
    // whether the link was up when it came. A notice from the other side of
    // the link's connected state no longer holds once the link crosses it.
    QString m_notice;
    QString m_noticeLine;
    bool m_noticeWhileLinked = false;
    QTimer *m_noticeTimer = nullptr;
    QMetaObject::Connection m_selectionConnection;
};
