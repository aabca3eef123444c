#include "app/MainCentralWidget.h"

#include "app/TopPanel.h"
#include "view/CentralWidget_DocumentView.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/RightPanel.h"

#include <QPalette>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

MainCentralWidget::MainCentralWidget(QWidget *parent)
    : QWidget(parent)
{
    buildPanels();
    buildLayout();
    applyStyle();
}

MainCentralWidget::~MainCentralWidget() = default;

HV_QGraphicsView *MainCentralWidget::view() const
{
    return documentView ? documentView->view() : nullptr;
}

void MainCentralWidget::buildPanels()
{
    topPanel = new TopPanel(this);
    leftPanel = new LeftPanel(this);
    rightPanel = new RightPanel(this);
    documentView = new CentralWidget_DocumentView(this);
    tabBar = new DocumentTabBar(this);
}

void MainCentralWidget::buildLayout()
{
    documentView->setTabBar(tabBar);

    viewHost = new QWidget(this);
    viewHostLayout = new QVBoxLayout(viewHost);
    viewHostLayout->setContentsMargins(0, 0, 0, 0);
    viewHostLayout->setSpacing(0);
    viewHostLayout->addWidget(documentView, 1);

    toolSplitter = new QSplitter(Qt::Horizontal, this);
    toolSplitter->addWidget(leftPanel);
    toolSplitter->addWidget(viewHost);
    toolSplitter->setStretchFactor(0, 0);
    toolSplitter->setStretchFactor(1, 1);
    toolSplitter->setChildrenCollapsible(false);
    toolSplitter->setSizes({56, 1000});
    // The tool strip keeps its width: its handle neither moves nor offers a
    // resize cursor.
    QSplitterHandle *stripHandle = toolSplitter->handle(1);
    stripHandle->setEnabled(false);
    stripHandle->setCursor(Qt::ArrowCursor);

    workArea = new QWidget(this);
    workAreaLayout = new QVBoxLayout(workArea);
    workAreaLayout->setContentsMargins(0, 0, 0, 0);
    workAreaLayout->setSpacing(6);
    workAreaLayout->addWidget(topPanel->propertyRow(), 0);
    workAreaLayout->addWidget(toolSplitter, 1);

    panelSplitter = new QSplitter(Qt::Horizontal, this);
    panelSplitter->addWidget(workArea);
    panelSplitter->addWidget(rightPanel);
    panelSplitter->setStretchFactor(0, 1);
    panelSplitter->setStretchFactor(1, 0);
    panelSplitter->setChildrenCollapsible(false);
    panelSplitter->setSizes({1000, 360});

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(10, 6, 10, 6);
    mainLayout->setSpacing(2);
    mainLayout->addWidget(topPanel, 0);
    mainLayout->addWidget(panelSplitter, 1);
    // The right panel makes the palette bar; it runs along the bottom of the
    // whole window.
    mainLayout->addWidget(rightPanel->paletteBar(), 0);
}

void MainCentralWidget::applyStyle()
{
    setObjectName(QStringLiteral("mainCentralWidget"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    setPalette(pal);
    panelSplitter->setStyleSheet(QStringLiteral("QSplitter::handle{background:transparent;}"
                                                "QSplitter::handle:horizontal{width:6px;}"
                                                "QSplitter::handle:hover{background:#E8EEFF;}"));
}
