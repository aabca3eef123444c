#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class HV_PlotObject;
class HV_QGraphicsScene;
class QWidget;
class SettingsPage;
struct PlotProperties;

// Keeps the plot-settings page in step with what is in scope in the active
// document, and writes what the user does there back into it. The scope is
// the selected objects when anything is selected, otherwise one layer picked
// in the cut-layer panel, otherwise nothing (the page then shows and edits
// the program-wide defaults). Objects on a layer are edited through their
// layer, one undo step per layer; objects on no layer through their own
// record, without undo.
class SettingsPanelController : public QObject
{
    Q_OBJECT
public:
    SettingsPanelController(SettingsPage *page, QObject *parent = nullptr);

    // Binds a document (null unbinds), forgets the scoped layer and reloads the page.
    void setScene(HV_QGraphicsScene *scene);

    SettingsPage *page() const { return m_page; }
    HV_QGraphicsScene *scene() const;
    int scopedPaletteIndex() const { return m_scopedPaletteIndex; }

public slots:
    void refreshFromSelection();
    void scopeToLayer(int paletteIndex);
    void applyControlsToSelection(QWidget *field);
    void onPresetSelected(PlotProperties *plotProps);
    void onSaveRequested();
    void onDeleteRequested();

private:
    QList<HV_PlotObject *> selectedPlotObjects() const;
    QList<int> layersInScope(const QList<HV_PlotObject *> &objects) const;
    void updateScopeIndicator(const QList<HV_PlotObject *> &objects);
    void loadIntoPage(const PlotProperties *record);

    SettingsPage *m_page;
    QPointer<HV_QGraphicsScene> m_scene;
    int m_scopedPaletteIndex = -1;
    bool m_loading = false;
    bool m_applying = false;
    bool m_keepPresetName = false;
    QList<QMetaObject::Connection> m_sceneConnections;
};
