#pragma once

#include "tools/BooleanPopup.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPolygonF>
#include <QString>

class HV_PlotObject;
class HV_QGraphicsScene;
class LeftPanel;
class QGraphicsItem;
class QGraphicsPathItem;

// The vector tools of one document: the five boolean operations with their
// live preview in the Boolean Assistant, Create Boundary, Simplify and the
// reset of size and rotation. Operands are the selected items in the order
// they were selected, and only their closed shapes take part; every result
// enters the document as one undo step. The controller drives the left
// panel's Boundary and Boolean buttons from the selection and lives as long
// as its document is the shown one.
class VectorToolController : public QObject
{
    Q_OBJECT

public:
    VectorToolController(LeftPanel *panel, HV_QGraphicsScene *scene, QObject *parent = nullptr);
    // Takes a preview still shown off its document.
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
