#pragma once

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QtTest>

// A scene that takes part in selection refits the way the document scene
// does, counting the requests its items make. A test that builds one
// includes "moc_DocumentTestSupport.cpp".
class RefitCountingScene : public QGraphicsScene
{
    Q_OBJECT

public:
    using QGraphicsScene::QGraphicsScene;

    int refitRequests = 0;

    Q_INVOKABLE void scheduleSelectionRefit() { ++refitRequests; }
};

// The scene rectangle drawn onto a white 100 x 100 picture.
inline QImage renderScene(QGraphicsScene &scene, const QRectF &source = QRectF(0, 0, 100, 100))
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 100, 100), source);
    painter.end();
    return image;
}

// Inked pixels in the rows just outside a square from (10, 10) to (90, 90):
// where its outline shows, and its fill never reaches.
inline int pixelsAroundSquareEdges(const QImage &image)
{
    int count = 0;
    for (int x = 0; x < 100; ++x) {
        for (int y : {8, 9, 90, 91})
            count += image.pixelColor(x, y) != QColor(Qt::white);
    }
    return count;
}

// The look each layer mode gives a shape item: render flags, pen width, brush.
inline void addRenderFlagsLookRows()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("brush");
    QTest::newRow("fill") << 1 << 1.0 << true;
    QTest::newRow("outline") << 2 << 1.8 << false;
    QTest::newRow("both") << 3 << 3.0 << true;
}
