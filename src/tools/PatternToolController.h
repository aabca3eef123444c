#pragma once

#include "tools/PatternPopup.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>

class HV_QGraphicsScene;
class LeftPanel;
class QGraphicsItem;
class QTransform;

// The pattern tool of one document: copies of the selection in columns and
// rows or on an arc, shown live on the canvas while the pattern dialog is
// open and turned into document objects on OK as one "Linear Pattern" or
// "Circular Pattern" step. Scene millimetres, angles in degrees. Lives as
// long as its document is the shown one; the dialog belongs to the left
// panel and outlives it.
class PatternToolController : public QObject
{
    Q_OBJECT

public:
    // The most objects one preview or one apply makes: beyond it a keystroke
    // would ask for more copies than memory holds.
    static constexpr qint64 maxPatternObjects = 10000;

    PatternToolController(LeftPanel *leftPanel, HV_QGraphicsScene *scene, QObject *parent = nullptr);
    ~PatternToolController() override;

    const QList<QGraphicsItem *> &previews() const { return m_previews; }

    // The objects a pattern of `cells` cells (or copies) of the items makes,
    // a group counting as the objects under it.
    static qint64 patternObjectCount(const QList<QGraphicsItem *> &items, qint64 cells);

public slots:
    void refreshPreview();
    void discardPreviews();
    void applyPattern();
    void onLinearTotalWidthEdited();
    void onLinearTotalHeightEdited();
    void onCircularArcEdited();
    void onCircularStepEdited();

private:
    PatternPopup *dialog() const;
    static void bakeSceneTransform(QGraphicsItem *item, const QTransform &transform);
    static QSet<QGraphicsItem *> groupsWithHiddenMembers(const QList<QGraphicsItem *> &items);
    static bool hasHiddenMember(const QGraphicsItem *item);
    // A copy that starts where the source is in the scene; null when the
    // item cannot be copied.
    static QGraphicsItem *placedCopy(const QGraphicsItem *item, bool skipHidden);
    QList<QGraphicsItem *> buildLinearCopies(const QList<QGraphicsItem *> &items, const QSet<QGraphicsItem *> &keep,
                                             const QRectF &bounds, const LinearPatternValues &values) const;
    void updateLinearTotals();
    QGraphicsItem *circularCentreItem(const QList<QGraphicsItem *> &items, const CircularPatternValues &values) const;
    QPointF resolveCircularCentre(const CircularPatternValues &values);
    QList<QGraphicsItem *> buildCircularCopies(const QList<QGraphicsItem *> &items, const QPointF &centre,
                                               const CircularPatternValues &values) const;
    void rebuildLinearPreview();
    void rebuildCircularPreview();
    void showPreviews(const QList<QGraphicsItem *> &copies);
    void applyLinearPattern();
    void applyCircularPattern();
    // Adds the copies, removes the sources and groups as one undo step.
    void commitCopies(const QList<QGraphicsItem *> &copies, const QList<QGraphicsItem *> &removed,
                      const QList<QGraphicsItem *> &kept, bool groupResults, bool selectResults,
                      const QString &undoText);
    void warnTooMany(const QString &title, qint64 objects) const;
    // Half the total's extra along one axis from the other axis' shift.
    double linearExtraWidth(const LinearPatternValues &values, double width) const;
    double linearExtraHeight(const LinearPatternValues &values, double height) const;

    QPointer<LeftPanel> m_leftPanel;
    QPointer<HV_QGraphicsScene> m_scene;
    QList<QGraphicsItem *> m_previews;
    bool m_applying = false;
    bool m_centreEdited = false;
};
