#pragma once

#include <QWidget>

class CentralWidget_DocumentView;
class DocumentTabBar;
class HV_QGraphicsView;
class LeftPanel;
class QSplitter;
class QVBoxLayout;
class RightPanel;
class TopPanel;

// The main window's central widget and the hub of the application: it builds
// and lays out every panel and, as the program grows, creates the
// controllers and points them at the active document.
class MainCentralWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MainCentralWidget(QWidget *parent = nullptr);
    ~MainCentralWidget() override;

    // The canvas of the document view.
    HV_QGraphicsView *view() const;

    TopPanel *topPanel = nullptr;
    LeftPanel *leftPanel = nullptr;
    RightPanel *rightPanel = nullptr;
    DocumentTabBar *tabBar = nullptr;
    CentralWidget_DocumentView *documentView = nullptr;

    QVBoxLayout *mainLayout = nullptr;
    QWidget *viewHost = nullptr;
    QVBoxLayout *viewHostLayout = nullptr;
    QWidget *workArea = nullptr;
    QVBoxLayout *workAreaLayout = nullptr;
    QSplitter *toolSplitter = nullptr;
    QSplitter *panelSplitter = nullptr;

signals:
    // 0 USB/UART, 1 Ethernet, 2 WiFi.
    void connectionModeChanged(int communicationMode);
    // 0 disconnected, 1 connecting, 2 connected, 3 unreachable; the message
    // replaces the state's word when it is not empty.
    void connectionStateChanged(int state, const QString &message);
    // A transient status-bar text; empty clears it.
    void statusNotice(const QString &message);

private:
    void buildPanels();
    void buildLayout();
    void applyStyle();
};
