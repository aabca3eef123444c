#pragma once

#include "machine/BedSize.h"

#include <QDialog>
#include <QHash>

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QRadioButton;
class QVBoxLayout;
class ToggleSwitch;
class WheelGuard;
struct Preferences;

// The modal "Preferences" window: the job-order and import options of the
// Preferences record, the settings kept elsewhere (file window, import
// preview, canvas, library, Z axis) and the bed of each machine model, on one
// scrolling page. It only shows and returns values. The caller:
//   1. setPreferences(Preferences::load()), loadBedSizes(model in use), exec();
//   2. on Save: preferences().save() (reading the record also writes the other
//      settings) and setBedSize for each bed of bedSizes() that differs from
//      the stored one;
//   3. on Cancel: nothing; no setting or bed has been written.
class PreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget *parent = nullptr);

    // Shows the record, and the other settings as they are stored now.
    void setPreferences(const Preferences &prefs);
    // The record the controls describe. Writes, at the same moment, every
    // setting shown here that lives outside the record: call it only after
    // the user pressed Save.
    Preferences preferences();

    // Reads the stored bed of every model and shows the model in use (the
    // first model when it is not in the list).
    void loadBedSizes(int modelInUse);
    // The beds as edited, the unsaved edit of the model shown included.
    QHash<int, BedSize> bedSizes();

    // The page's height limit on a screen of that available height.
    static int scrollHeightLimit(int availableHeight);

private:
    QWidget *buildJobOrderSection();
    QWidget *buildCutOrderSection();
    QWidget *buildImportSection();
    QWidget *buildMachineSection();
    QWidget *buildCanvasSection();
    QWidget *buildLibrarySection();
    QWidget *bedSizeControls();
    ToggleSwitch *newSwitch(const char *objectName);
    QComboBox *newCombo(const char *objectName, int width);
    void fitHintLabels();
    void fitScrollArea(QWidget *sections);
    void guardWheels();

    void onModelPicked(int index);
    void showModel(int model);
    void storeShownBed();
    void resetBed();

    QRadioButton *m_engraveFirst = nullptr;
    QRadioButton *m_followLayers = nullptr;
    QButtonGroup *m_jobOrder = nullptr;
    ToggleSwitch *m_innerFirst = nullptr;
    ToggleSwitch *m_reduceTravel = nullptr;
    ToggleSwitch *m_orderByGroup = nullptr;
    QComboBox *m_svgPixels = nullptr;
    ToggleSwitch *m_importCleanup = nullptr;
    ToggleSwitch *m_distinctColours = nullptr;
    ToggleSwitch *m_nativeOpen = nullptr;
    ToggleSwitch *m_alwaysPreview = nullptr;
    QComboBox *m_machineModel = nullptr;
    QDoubleSpinBox *m_bedWidth = nullptr;
    QDoubleSpinBox *m_bedHeight = nullptr;
    ToggleSwitch *m_zAxis = nullptr;
    ToggleSwitch *m_showGrid = nullptr;
    ToggleSwitch *m_previewGrid = nullptr;
    ToggleSwitch *m_animateSelection = nullptr;
    ToggleSwitch *m_rulersTopLeft = nullptr;
    ToggleSwitch *m_rulersBottomRight = nullptr;
    QComboBox *m_insertMode = nullptr;
    WheelGuard *m_wheelGuard = nullptr;

    QHash<int, BedSize> m_bedByModel;
    int m_shownModel = 0;
};
