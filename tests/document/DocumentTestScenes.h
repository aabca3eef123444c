#pragma once

#include <QGraphicsScene>

// A scene that takes part in selection refits the way the document scene
// does, counting the requests its items make.
class RefitCountingScene : public QGraphicsScene
{
    Q_OBJECT

public:
    using QGraphicsScene::QGraphicsScene;

    int refitRequests = 0;

    Q_INVOKABLE void scheduleSelectionRefit() { ++refitRequests; }
};
