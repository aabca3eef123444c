#pragma once

#include "io/ImportRequest.h"
#include "io/ImportResult.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <atomic>
#include <memory>

class HV_QGraphicsScene;

// One import batch in flight, from its start to its finish on the GUI thread.
struct ImportBatch
{
    QPointer<HV_QGraphicsScene> scene; // null once the document is gone
    QStringList files;
    ImportPlacement placement = BedTopLeft;
    QPointF anchorMm;
    QRectF bedRect; // null without a view
    // Shared with the task and the scene's destruction, which raises it.
    std::shared_ptr<std::atomic<bool>> cancelRequested = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<QList<ImportResult>> *watcher = nullptr; // child of the controller
    QHash<QString, QHash<int, bool>> layerOutputByFile;
};
