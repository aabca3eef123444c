#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>

#include <functional>

class HV_QGraphicsScene;
class HV_TextItem;
class QTextBlockFormat;
class QTextCharFormat;
class TextToolBar;
template <typename T>
class QFutureWatcher;

// The text tool of one document: keeps the shared text bar in step with the
// text being edited or selected, applies the bar's changes to the selected
// texts, supplies the family, size and layer of new text, and turns texts
// into engraving images or one united vector path. Formatting is no undo
// step; it only leaves the document's saved state.
class TextToolController : public QObject
{
    Q_OBJECT

public:
    // Closed polygons in scene millimetres, each ending on its first point.
    struct VectorConversionResult
    {
        QList<QPolygonF> polygons;
    };

    // Text goes on the layer of this palette index, named "Text" when unnamed.
    static constexpr int textPalette = 7;
    // Pixels per millimetre of the images made from text.
    static constexpr double rasterScale = 30.0;

    TextToolController(TextToolBar *toolBar, HV_QGraphicsScene *scene, QObject *parent = nullptr);
    // Restores the cursor of a conversion still running; its result is dropped.
    ~TextToolController() override;

    // Lets go of the shared bar and of a running conversion's result at
    // once, ahead of a deferred deletion: the next document's controller
    // writes the bar at its start, which must not reach this document.
    void retire();

    // The text items of the scene's selection, in its order.
    QList<HV_TextItem *> selectedTextItems() const;
    // The focused text (or the text whose editor has the focus), else the
    // first selected one.
    HV_TextItem *activeTextItem() const;
    // The selected texts, or else the active one alone.
    QList<HV_TextItem *> conversionTargets() const;

    void applyCharFormat(const QTextCharFormat &format);
    void applyCapitalization(QFont::Capitalization capitalization);
    void applyBlockFormat(const QTextBlockFormat &format);
    void applyAlignment(Qt::Alignment alignment);

    // Puts the texts on the text layer and hides each of them; the layer
    // itself stays shown for the texts still on it. Not an undo step.
    void moveToTextLayer(const QList<HV_TextItem *> &items);

    // Flattens and unites the outlines under the non-zero rule; runs on a
    // pool thread and reads nothing but its input. A failure inside (a
    // coordinate beyond the integer range, memory) gives no polygons.
    static VectorConversionResult vectorizeTextPaths(const QList<QPainterPath> &paths);
    // Adds one path item of the polygons (holes stay holes) as one undo
    // step, moves the sources to the text layer and selects the new item.
    void commitVectorResult(const QList<QPolygonF> &polygons, const QList<HV_TextItem *> &sources);

    bool isBusy() const { return busy; }
    bool isArmed() const { return armed; }

public slots:
    void syncFromSelection();
    void setTextToolArmed(bool armed);
    // The family the bar shows, a bracketed foundry included.
    QString pendingFontFamily() const;
    // The size the bar shows when it reads as a number above 0, else -1.
    double pendingSizeMm() const;
    // 7 once the text layer exists, -1 without a scene.
    int textLayerPalette();
    void convertSelectionToImage();
    void convertSelectionToVector();

private:
    void connectToolBar();
    void applySize(const QString &text);
    // Runs the change on each selected text, unless the bar is being synced.
    void applyToSelection(const std::function<void(HV_TextItem *)> &change);
    void onVectorConversionFinished(QFutureWatcher<VectorConversionResult> *watcher,
                                    const QList<QPointer<HV_TextItem>> &targets);
    // A change reached a selected text: the document differs from its file.
    void markFormatted(bool changedSomething);

    QPointer<TextToolBar> toolBar;
    QPointer<HV_QGraphicsScene> scene;
    QList<QMetaObject::Connection> barConnections;
    QFutureWatcher<VectorConversionResult> *vectorWatcher = nullptr;
    bool syncing = false;
    bool armed = false;
    bool busy = false;
};
