#pragma once

#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class HV_QGraphicsScene;
class QTableWidget;
struct CutLayer;

// The table of a document's cut layers, in the document's layer order: each
// row with the layer's colour, its mode and its Output, Show and Lock
// switches. Every change goes to the document's undo stack as a command;
// the table redraws when the document reports the change. Picking a row
// selects the layer's objects on the canvas, and selecting objects on the
// canvas picks their layer's row. Rows are reordered by the right panel's
// buttons or by dragging.
class CutsLayersPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CutsLayersPanel(QWidget *parent = nullptr);
    ~CutsLayersPanel() override;

    // Binds a document (null unbinds) and rebuilds the table.
    void setScene(HV_QGraphicsScene *scene);
    HV_QGraphicsScene *scene() const;

    QTableWidget *table() const { return m_table; }
    QWidget *emptyState() const { return m_emptyState; }

signals:
    void layerSelected(int paletteIndex);
    void deletableChanged(bool deletable);

public slots:
    void refresh();
    void refreshLayer(int paletteIndex);
    void syncToSceneSelection();
    void moveSelectedLayerUp();
    void moveSelectedLayerDown();
    void deleteSelectedLayer();
    void onRowSelectionChanged();
    void onModeChanged(int paletteIndex, int modeValue);
    void onToggleClicked(int paletteIndex, int column);
    void onLayerContextMenu(const QPoint &position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    QWidget *buildEmptyState();
    QString styleSheetText() const;
    void fillRow(int row, const CutLayer &layer);
    int rowForPalette(int paletteIndex) const;
    int paletteAtRow(int row) const;
    int selectedPalette() const;
    void selectRowQuietly(int row);
    void updateDeletable();
    const CutLayer *editableLayer(int paletteIndex) const;
    void pushLayerUpdate(int paletteIndex, const CutLayer &layer, const QString &text);
    void selectLayerItems(int paletteIndex);
    void moveCurrentRow(int step, const QString &text);
    bool handleViewportMouse(QEvent *event);
    int dropIndexAt(const QPoint &position) const;
    void showDropIndicator(int index);
    void endRowDrag();

    QTableWidget *m_table = nullptr;
    QPointer<HV_QGraphicsScene> m_scene;
    QWidget *m_emptyState = nullptr;
    bool m_refreshing = false;
    bool m_syncingSelection = false;
    int m_rowAfterDelete = -1;
    int m_lastSelectedPalette = -1;
    int m_pressRow = -1;
    bool m_pressWasSelected = false;
    QPoint m_pressPos;
    bool m_dragging = false;
    int m_dropIndex = -1;
    QWidget *m_dropIndicator = nullptr;
    QList<QMetaObject::Connection> m_sceneConnections;
};
