#pragma once

#include "tools/BooleanPopup.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPolygonF>
#include <QString>

#include <memory>

class HV_PlotObject;
class HV_QGraphicsScene;
class LeftPanel;
class OffsetPopup;
class PolygonThread;
class QGraphicsItem;
class QGraphicsPathItem;

// The vector tools of one document: the five boolean operations with their
// live preview in the Boolean Assistant, Create Boundary, Simplify, the
// offset with its live preview in the Offset dialog and the reset of size
// and rotation. Operands are the selected items in the order
// they were selected, and only their closed shapes take part; every result
// enters the document as one undo step. The controller drives the left
// panel's Boundary and Boolean buttons from the selection and lives as long
// as its document is the shown one.
class VectorToolController : public QObject
{
    Q_OBJECT

public:
    VectorToolController(LeftPanel *panel, HV_QGraphicsScene *scene, QObject *parent = nullptr);
    // Stops the offset work without waiting and takes the previews still
    // shown off its document.
    ~VectorToolController() override;

    // Appends the drawing and path items at or below the item, groups
    // searched in child order; other items contribute nothing.
    static void collectPathItems(QGraphicsItem *item, QList<QGraphicsItem *> &out);
    // The closed polygons of every path item under the item, in scene
    // millimetres, open subpaths joined where their ends meet; the chains
    // that stay open are left out and added to *openCount.
    static QList<QPolygonF> closedPolygons(QGraphicsItem *item, int *openCount);
    // The item whose cut layer a result takes: the first plot object on an
    // existing Outline or Fill and Outline layer, else the first plot object
    // on any layer; null when none is on a layer.
    static HV_PlotObject *firstPlotObject(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items);

    // Enables Create Boundary when a selected item has a closed shape and
    // Boolean Operations when exactly two selected items have one; a selected
    // open shape that cannot be joined closed disables both.
    void updateActionStates();
    // Emits toolNotice when open shapes were left out; nothing for none.
    void noticeOpenShapes(const QString &title, int openCount, bool made);
    // Adds the polygons as one new selected item (one path item, or a group
    // of one path item per polygon) on the vector layer chosen for the layer
    // source, and removes `removed`, all as one undo step named undoText.
    void replaceWithResult(const QList<QPolygonF> &polygons, const QString &undoText,
                           HV_PlotObject *layerSource, const QList<QGraphicsItem *> &removed,
                           bool itemPerPolygon);

    // The selection's operation result without touching the document. True
    // with the result, the operands and the operation's title; the number of
    // open shapes left out is set either way. Long computations show the busy
    // dialog; a failure is reported in a warning box.
    bool computeOperation(BooleanPopup::Operation operation, QList<QPolygonF> &result,
                          QList<QGraphicsItem *> &operands, QString &title, int &openCount) const;
    // Computes and applies at once, as the menu's entries do.
    void applyOperation(BooleanPopup::Operation operation);

    // The preview shown on the canvas; null when none.
    QGraphicsPathItem *previewItem() const { return m_previewItem; }
    void removePreviewItem();

    // ---- Close Paths (VectorToolController_Join.cpp) ----
public slots:
    // Rebuilds the selected vector items' shapes, lets the user pick a
    // threshold and a method in the Close Paths dialog, and replaces the
    // items by one path item of all shapes, as one "Close Paths" step.
    void performJoin();

private:
    // Adds the result item (already in the scene) as one undo step named
    // undoText that also removes `removed`, and selects it alone.
    void enterResultItem(QGraphicsItem *result, const QString &undoText, const QList<QGraphicsItem *> &removed);
    // ---- end of Close Paths ----

signals:
    void toolNotice(const QString &title, const QString &text);

public slots:
    void previewOperation(BooleanPopup::Operation operation);
    void commitPreview();
    void discardPreview();
    void performBoundary();
    void performSimplify();
    void performRestore();

    // ---- Offset (VectorToolController_Offset.cpp) ----
public:
    // What an offset run is for: shown on the canvas, or added to the document.
    enum OffsetJobMode { Preview = 0, Commit = 1 };

    // Stops the preview timer and forgets the running fetch and worker; the
    // worker is asked to stop, never waited for, and late results of both
    // are dropped.
    void stopOffsetWork();
    void removeOffsetPreviewItem();
    // Adds a commit's outlines as one "Offset" step beside the selected
    // shapes and closes the dialog; says so in the dialog when there are none.
    void applyOffsetResult(const QList<QPolygonF> &result);

    // The red outline on the canvas; null when none.
    QGraphicsPathItem *offsetPreviewItem() const;
    // The worker waited for; null when none.
    PolygonThread *offsetThread() const;
    // How many workers this controller has started.
    int offsetWorkerStarts() const;

public slots:
    void onOffsetOpened();
    void updateOffset();
    void commitOffset();
    void saveOffset();
    void discardOffset();
    void onSelectionChangedWhileOffsetOpen();

private:
    struct OffsetState;
    struct OffsetStateDeleter
    {
        void operator()(OffsetState *state) const;
    };
    void connectOffsetControls();
    OffsetPopup *offsetPopup() const;
    void onOffsetSelectionChanged();
    void resetOffsetState();
    void runOffset(OffsetJobMode mode);
    void fetchPolygonsAsync(OffsetJobMode mode);
    void requestOffset(float distance, int cornerStyle, OffsetJobMode mode);
    void startOffsetThread(float distance, int cornerStyle, OffsetJobMode mode, bool outerOnly);
    void showOffsetPreview(const QList<QPolygonF> &polygons);
    // The preview and its status line.
    void showOffsetAnswer(const QList<QPolygonF> &result);
    void endOffsetCommit();

    std::unique_ptr<OffsetState, OffsetStateDeleter> m_offset;
    // ---- end of the offset ----

private:
    // Each selected item with closed polygons, and those polygons.
    struct Operands
    {
        QList<QGraphicsItem *> items;
        QList<QList<QPolygonF>> polygons;
        int openCount = 0;
    };
    Operands gatherOperands() const;
    void showComputationFailure(const QString &title, const QString &message) const;
    QWidget *dialogParent() const;

    QPointer<LeftPanel> m_panel;
    // The scene deletes a preview it still holds when it goes first.
    QPointer<HV_QGraphicsScene> m_scene;

    QGraphicsPathItem *m_previewItem = nullptr;
    QList<QPolygonF> m_previewResult;
    QString m_previewTitle;
    int m_previewOpenCount = 0;
    QList<QGraphicsItem *> m_previewOperands;
};
