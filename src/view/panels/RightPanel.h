#pragma once

#include <QWidget>

class CameraPage;
class CutPaletteBar;
class CutsLayersPanel;
class LibraryPanel;
class MachinePage;
class MovePage;
class QSplitter;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class SettingsPage;

// The right-hand column of the main window. Above a grip splitter, the Cut
// page with the layer tool bar and the cut-layer table; below it the machine
// control area with the machine page's control bar, and the Machine, Move
// and Settings pages. The user's split is remembered. The panel also makes
// the palette bar, which the window places elsewhere. It holds no document
// state itself.
class RightPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RightPanel(QWidget *parent = nullptr);

    // The pages, for the window to hand to their controllers; a page this
    // build does not have yet is null.
    LibraryPanel *libraryPanel() const { return m_libraryPanel; }
    CameraPage *cameraPage() const { return m_cameraPage; }
    CutsLayersPanel *layersPanel() const { return m_layersPanel; }
    CutPaletteBar *paletteBar() const { return m_paletteBar; }
    MachinePage *machinePage() const { return m_machinePage; }
    MovePage *movePage() const { return m_movePage; }
    SettingsPage *settingsPage() const { return m_settingsPage; }
    // Cut, Library, then Camera.
    QTabWidget *upperTabs() const { return m_upperTabs; }

    // Gives the upper area at least 250 px (half of a height below 502 px),
    // as far as the lower area can shrink.
    void balanceSplit();

    // A strip of column titles over a layer list.
    static QWidget *buildLayerHeader(QWidget *parent);
    // An empty page with a hairline at its top or bottom.
    static QWidget *buildRuledPage(QWidget *parent, bool ruleOnTop);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUpperTabs();
    QWidget *buildLayerToolbar(QWidget *parent);
    void buildMachineTabs();
    void buildMachineControlArea();
    void buildSplitter();
    void applyLook();
    void fitMachineControlArea();
    void onDeletableChanged(bool deletable);

    QTabWidget *m_upperTabs = nullptr;
    LibraryPanel *m_libraryPanel = nullptr;
    CameraPage *m_cameraPage = nullptr;
    QTabWidget *m_machineControlTabs = nullptr;
    QTabWidget *m_machineTabs = nullptr;
    CutsLayersPanel *m_layersPanel = nullptr;
    CutPaletteBar *m_paletteBar = nullptr;
    MachinePage *m_machinePage = nullptr;
    MovePage *m_movePage = nullptr;
    SettingsPage *m_settingsPage = nullptr;
    QToolButton *m_moveUpButton = nullptr;
    QToolButton *m_moveDownButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QSplitter *m_splitter = nullptr;
};
