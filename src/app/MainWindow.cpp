#include "app/MainWindow.h"

#include "app/MainCentralWidget.h"
#include "app/MainWindowController.h"
#include "app/SmallWidgets.h"
#include "app/TopPanel.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "help/NotificationCenter.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QSizeGrip>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTimer>

#include <algorithm>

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
    // Nothing maximises a window without a window manager: on a small or
    // dense screen it would open with its title above the screen's edge and
    // its colour bar below.
    fitOnCursorScreen(this);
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

    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        endNotice();
        statusBar()->clearMessage();
    });
    // A menu's status tip, or anything else, that takes the bar's message
    // ends the notice.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (!m_notice.isEmpty() && text != m_noticeLine)
            endNotice();
    });
    bar->installEventFilter(this);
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
    if (message.isEmpty()) {
        endNotice();
        statusBar()->clearMessage();
        return;
    }
    m_notice = message;
    m_noticeWhileLinked = m_linkState == 2;
    showNoticeLine();
    m_noticeTimer->start(statusNoticeMs);
    if (m_noticeLine == message.simplified())
        return;
    // Cut short here, the message stays whole in the bell, unless it came
    // from there.
    NotificationCenter *bell = m_centralWidget->topPanel ? m_centralWidget->topPanel->notificationCenter : nullptr;
    if (!bell)
        return;
    const QList<Notification> &entries = bell->notifications();
    const bool known = std::any_of(entries.cbegin(), entries.cbegin() + std::min<int>(entries.size(), 20),
                                   [&message](const Notification &entry) { return entry.text == message; });
    if (!known)
        bell->post(Notification::Info, tr("Message"), message);
}

void MainWindow::showNoticeLine()
{
    QStatusBar *bar = statusBar();
    // The room is measured on the labels where the layouts put them now,
    // not where a pending layout found them.
    if (QLayout *windowLayout = layout())
        windowLayout->activate();
    if (QLayout *barLayout = bar->layout())
        barLayout->activate();
    const int width = noticeWidth();
    m_noticeLine = width > 0 ? elidedAtWord(m_notice, bar->fontMetrics(), width) : m_notice.simplified();
    bar->showMessage(m_noticeLine);
    bar->setToolTip(m_noticeLine == m_notice.simplified() ? QString() : m_notice);
}

int MainWindow::noticeWidth() const
{
    // The room the bar paints its message in: from its left margin to the
    // first permanent label, or to the size grip.
    const QStatusBar *bar = statusBar();
    int right = bar->width() - 12;
    if (const auto *grip = bar->findChild<QSizeGrip *>(); grip && grip->isVisible())
        right = std::min(right, grip->x());
    if (!m_portLabel->isVisible() || m_portLabel->x() <= 0)
        return 0;
    right = std::min(right, m_portLabel->x() - 2);
    return std::max(1, right - 6);
}

void MainWindow::endNotice()
{
    m_notice.clear();
    m_noticeLine.clear();
    m_noticeTimer->stop();
    statusBar()->setToolTip(QString());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Laid out anew, the bar has another width for the notice.
    if (watched == statusBar() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        && !m_notice.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!m_notice.isEmpty())
                showNoticeLine();
        });
    return QMainWindow::eventFilter(watched, event);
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
    const bool wasLinked = m_linkState == 2;
    const bool linked = state == 2;
    // "The connection was lost" no longer holds once the link is back, nor
    // "Machine busy" once it is gone.
    if (linked != wasLinked && !m_notice.isEmpty() && m_noticeWhileLinked != linked) {
        endNotice();
        statusBar()->clearMessage();
    }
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
