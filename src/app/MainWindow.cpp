#include "app/MainWindow.h"

#include "app/MainCentralWidget.h"
#include "app/MainWindowController.h"
#include "app/SmallWidgets.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QSvgRenderer>

namespace {

const char *const statusText = "#3C4450";
constexpr int statusFontPx = 12;
constexpr int statusNoticeMs = 12000;

QIcon applicationIcon()
{
    QSvgRenderer svg(QStringLiteral(":/App_Icon_Light.svg"));
    if (!svg.isValid())
        return QIcon(QStringLiteral(":/InkVane_icon.png"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString selectionKind(const QGraphicsItem *item)
{
    switch (item->type()) {
    case HV_GroupItem::Type:
        return MainWindow::tr("Group (%1 objects)").arg(item->childItems().size());
    case HV_ImageItem::Type:
        return MainWindow::tr("Image");
    case HV_TextItem::Type:
        return MainWindow::tr("Text");
    default:
        return MainWindow::tr("Shape");
    }
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_AlwaysShowToolTips);
    m_centralWidget = new MainCentralWidget(this);
    setCentralWidget(m_centralWidget);
    buildStatusBar();
    // Nothing in the widget tree owns the controller; the window keeps it
    // for its own lifetime, so its pointer back never dangles.
    m_controller = std::make_unique<MainWindowController>(this);
    connectSignals();
    applyTitleAndIcon();
    resize(1280, 800);
    centerOnCursorScreen(this);
}

MainWindow::~MainWindow()
{
    // Hiding the window moves the focus, which would commit a text being
    // typed while the panels are already on their way out.
    m_centralWidget->abandonTextEditing();
    // The central widget outlives the status bar while the children go.
    disconnect(m_centralWidget, nullptr, this, nullptr);
    disconnect(m_selectionConnection);
}

void MainWindow::buildStatusBar()
{
    const auto label = [this](const QString &name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        // Device names and the link's state come from the machine.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    m_messageLabel = label(QStringLiteral("messageLabel"), tr("Ready"));
    m_positionLabel = label(QStringLiteral("positionLabel"), tr("X : 0.00 mm    Y : 0.00 mm"));
    m_selectionLabel = label(QStringLiteral("selectionLabel"), tr("Selected :  0.00 * 0.00 mm"));
    m_portLabel = label(QStringLiteral("portLabel"), QString());
    m_linkLabel = label(QStringLiteral("linkLabel"), QString());

    QStatusBar *bar = statusBar();
    bar->addWidget(m_messageLabel);
    bar->addWidget(m_positionLabel);
    bar->addWidget(m_selectionLabel);
    bar->addPermanentWidget(m_portLabel);
    bar->addPermanentWidget(m_linkLabel);

    setLinkTransport(0);
    m_linkState = 0;
    m_linkDetail.clear();
    refreshLinkLabel();

    bar->setStyleSheet(QStringLiteral("QStatusBar{background:%1;color:%2;}QStatusBar::item{border:0px;}"
                                      "QLabel{color:%2;font:normal normal %3px 'Inter';margin:0px 10px;}")
                           .arg(QStringLiteral("#FFFFFF"), QLatin1String(statusText))
                           .arg(statusFontPx));
}

void MainWindow::connectSignals()
{
    HV_QGraphicsView *view = m_centralWidget->view();
    connect(view, &HV_QGraphicsView::mouseScenePositionChanged, this, &MainWindow::updatePositionLabel);
    // The label follows the document shown, so every tab switch moves it.
    const auto followScene = [this](HV_QGraphicsScene *scene) {
        disconnect(m_selectionConnection);
        if (scene)
            m_selectionConnection = connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this,
                                            &MainWindow::updateSelectionLabel);
        updateSelectionLabel(scene ? scene->selectionCache().size() : 0);
    };
    followScene(sceneOf(view));
    connect(m_centralWidget, &MainCentralWidget::sceneBound, this, followScene);
    connect(m_centralWidget, &MainCentralWidget::connectionModeChanged, this, &MainWindow::setLinkTransport);
    connect(m_centralWidget, &MainCentralWidget::connectionStateChanged, this, &MainWindow::setLinkState);
    connect(m_centralWidget, &MainCentralWidget::statusNotice, this, &MainWindow::showStatusNotice);
}

void MainWindow::applyTitleAndIcon()
{
    // The release this window belongs to, whatever version the application
    // object reports.
    setWindowTitle(QStringLiteral("%1 v%2").arg(QStringLiteral("Inkvane"), QStringLiteral("6.0.0")));
    const QIcon icon = applicationIcon();
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

void MainWindow::showStatusNotice(const QString &message)
{
    if (message.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(message, statusNoticeMs);
}

void MainWindow::updatePositionLabel(const QPointF &positionMm)
{
    m_positionLabel->setText(tr("X : %1 mm    Y : %2 mm")
                                 .arg(positionMm.x(), 0, 'f', 2)
                                 .arg(positionMm.y(), 0, 'f', 2));
}

void MainWindow::updateSelectionLabel(int selectedCount)
{
    if (selectedCount <= 0) {
        m_selectionLabel->setText(tr("Selected :  0.00 * 0.00 mm"));
        return;
    }
    HV_QGraphicsScene *scene = sceneOf(m_centralWidget->view());
    if (!scene)
        return;
    const QRectF bounds = scene->selectionBounds();
    const QList<QGraphicsItem *> &selection = scene->selectionCache();
    const QString kind = selection.size() == 1 ? selectionKind(selection.first())
                                               : tr("%1 objects").arg(selection.size());
    m_selectionLabel->setText(tr("Selected :  %1  ·  %2 * %3 mm")
                                  .arg(kind)
                                  .arg(bounds.width(), 0, 'f', 2)
                                  .arg(bounds.height(), 0, 'f', 2));
}

void MainWindow::setLinkState(int state, const QString &detail)
{
    m_linkState = state;
    m_linkDetail = detail;
    refreshLinkLabel();
}

void MainWindow::setLinkTransport(int communicationMode)
{
    m_communicationMode = communicationMode;
    m_portLabel->setText(tr("Port : %1").arg(communicationMode == 0 ? tr("USB") : tr("Network")));
    refreshLinkLabel();
}

void MainWindow::refreshLinkLabel()
{
    QString word;
    QString colour = QLatin1String(statusText);
    switch (m_linkState) {
    case 0:
        word = tr("Disconnected");
        break;
    case 1:
        word = tr("Connecting...");
        break;
    case 2:
        word = m_communicationMode != 0 ? tr("Connected (Network)") : tr("Connected");
        colour = QStringLiteral("#137333");
        break;
    case 3:
        word = tr("Unreachable");
        colour = QStringLiteral("#D93025");
        break;
    default:
        break;
    }
    if (!m_linkDetail.isEmpty())
        word = m_linkDetail;
    m_linkLabel->setText(tr("Status :  %1").arg(word));
    m_linkLabel->setStyleSheet(
        QStringLiteral("color:%1;font:normal normal %2px 'Inter';margin:0px 10px;").arg(colour).arg(statusFontPx));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_centralWidget->confirmCloseAll()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}
