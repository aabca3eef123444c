/*
 * Keeps the widgets of the camera's interface and hands them out as pointers, so that outside code
 * can connect to the buttons and write into the labels. The build methods fill the members, those
 * of the dialog through buildWindow; until then the getters give null or empty lists. One mode
 * number ties the parts together: a segment click, the back link and the Open Single Mark button
 * go through setMode, while setMarkerHint and isSetupShownInWindow read the result. Opening,
 * closing or reshaping the dialog is reported by positioningViewChanged.
 */
#pragma once

#include "machine/panels/JogPad.h"

#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QString>
#include <QWidget>

// Forward declarations are enough for these, because the header only passes pointers to them.
// JogPad needs its full header: the jogRequested signal uses JogPad::Zone, and a nested type
// cannot be declared ahead of its class.
class CameraPreview;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QToolButton;
class ToggleSwitch;

// The camera's user interface: the right panel's small card (picture, Start,
// Stop, stream line, Open Camera Window) and the camera window it owns (the
// large picture, the option panels of Print & Cut, Setup and Single mark, a
// status row and a jog bar). The page is passive: it keeps only what is
// visual (stream chip, shown panel, the window's size and place, the marker
// hint); the camera controller connects to the handles below and drives it.
class CameraPage : public QWidget
{
    Q_OBJECT

public:
    // The page starts in Off, the value m_streamState is initialised with.
    enum StreamState {
        Off = 0,
        Connecting = 1,
        Live = 2,
        Unavailable = 3,
    };
    // Registers the enum with Qt's meta-object system, which makes its names available at run
    // time. It has to follow the enum's definition.
    Q_ENUM(StreamState)

    explicit CameraPage(QWidget *parent = nullptr);
    ~CameraPage() override;

    // The chip and both stream lines; an empty host is taken from the
    // address typed in the stream URL edit.
    void setStreamState(StreamState state, const QString &host);
    StreamState streamState() const { return m_streamState; }

    // 0 Print & Cut, 1 Setup, 2 Single mark. Always reports modeChanged.
    void setMode(int mode);
    int mode() const { return m_mode; }

    // The first call sizes the window from the screen; later calls keep the size and place it was
    // left with, apart from bringing it back inside the screen. Calling it while the window is
    // open raises the window and emits positioningViewChanged(true) again.
    void openPositioningView();
    // Hides the window without destroying it, so typed values and the chosen mode are still there
    // at the next opening. Emits nothing if the window is already hidden.
    void closePositioningView();
    // False as long as buildWindow has not run. A minimised window still counts as visible,
    // because Qt's isVisible treats it so.
    bool isPositioningViewVisible() const;
    // Needs both mode 1 and a visible window: a window closed while it showed Setup gives false,
    // although the mode is still 1.
    bool isSetupShownInWindow() const;

    // "Looking for marker …" with a drawing of the mark, in the window's
    // status row; shown in Print & Cut only.
    void setMarkerHint(const QString &markerId, const QList<QPolygonF> &shapes);

    // The sheet shared by the page and the window.
    QString cameraStyleSheet() const;

    // Page card.
    CameraPreview *pagePreview() const { return m_pagePreview; }
    // These handles stay owned by the page through Qt's parent chain. They are valid as long as
    // the page lives; callers connect to them and set their contents, but must not delete them.
    QPushButton *startButton() const { return m_startButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QLabel *streamLabel() const { return m_streamLabel; }
    QPushButton *openWindowButton() const { return m_openWindowButton; }

    // Window, status row and jog bar.
    QDialog *cameraWindow() const { return m_cameraWindow; }
    CameraPreview *windowPreview() const { return m_windowPreview; }
    QLabel *statusLabel() const { return m_statusLabel; }
    JogPad *jogPad() const { return m_jogPad; }
    QComboBox *stepCombo() const { return m_stepCombo; }
    QComboBox *speedCombo() const { return m_speedCombo; }
    QPushButton *detectMarkButton() const { return m_detectMarkButton; }
    QPushButton *readPositionButton() const { return m_readPositionButton; }
    QLabel *barHeadValue() const { return m_barHeadValue; }
    QLabel *barLaserValue() const { return m_barLaserValue; }
    QLabel *barOffsetValue() const { return m_barOffsetValue; }
    QPushButton *streamChip() const { return m_streamChip; }
    QLabel *markerHintText() const { return m_markerHintText; }
    QLabel *markerHintPicture() const { return m_markerHintPicture; }

    // Options column.
    ToggleSwitch *lightMarksSwitch() const { return m_lightMarksSwitch; }
    QSplitter *splitter() const { return m_splitter; }
    QToolButton *optionsToggle() const { return m_optionsToggle; }
    QScrollArea *optionsScroll() const { return m_optionsScroll; }
    QWidget *optionsHost() const { return m_optionsHost; }
    // The index is the mode number: 0 Print & Cut, 1 Setup, 2 Single mark. The list is returned by
    // value, so changing the copy does not change the page.
    QList<QWidget *> panels() const { return m_panels; }
    // Holds two buttons, for modes 0 and 1. Mode 2 has no segment, so check the size before using
    // a mode as an index here.
    QList<QAbstractButton *> segmentButtons() const { return m_segmentButtons; }
    QButtonGroup *segmentGroup() const { return m_segmentGroup; }
    QToolButton *advancedLink() const { return m_advancedLink; }
    QWidget *advancedPanel() const { return m_advancedPanel; }

    // Print & Cut.
    QComboBox *markLayerCombo() const { return m_markLayerCombo; }
    QLabel *markLayerHint() const { return m_markLayerHint; }
    QLabel *markLayerWarning() const { return m_markLayerWarning; }
    QLabel *mismatchWarning() const { return m_mismatchWarning; }
    // This list, the capture labels, the capture buttons and the move buttons run in parallel:
    // index 0 to 3 stands for marks A to D in each of them.
    QList<QLabel *> markFoundLabels() const { return m_markFoundLabels; }
    QList<QLabel *> markCaptureLabels() const { return m_markCaptureLabels; }
    QList<QPushButton *> captureButtons() const { return m_captureButtons; }
    QList<QPushButton *> moveButtons() const { return m_moveButtons; }
    QLabel *nextStepText() const { return m_nextStepText; }
    QPushButton *nextStepButton() const { return m_nextStepButton; }
    QWidget *searchRow() const { return m_searchRow; }
    QPushButton *searchHereButton() const { return m_searchHereButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    QPushButton *useFitAnywayButton() const { return m_useFitAnywayButton; }
    QLabel *capturedCountLabel() const { return m_capturedCountLabel; }
    QPushButton *newSheetButton() const { return m_newSheetButton; }
    QToolButton *detailsLink() const { return m_detailsLink; }
    QLabel *diagnosticsLabel() const { return m_diagnosticsLabel; }

    // Setup.
    QComboBox *orientationCombo() const { return m_orientationCombo; }
    QCheckBox *mirrorCheck() const { return m_mirrorCheck; }
    QLabel *dotStepHint() const { return m_dotStepHint; }
    QLineEdit *markDiameterEdit() const { return m_markDiameterEdit; }
    QPushButton *createCalibrationJobButton() const { return m_createCalibrationJobButton; }
    QPushButton *recordEngravingButton() const { return m_recordEngravingButton; }
    QLabel *engravingPositionValue() const { return m_engravingPositionValue; }
    QPushButton *measureButton() const { return m_measureButton; }
    QLabel *scaleStateLabel() const { return m_scaleStateLabel; }
    QLabel *offsetStateLabel() const { return m_offsetStateLabel; }
    QPushButton *cancelSetupButton() const { return m_cancelSetupButton; }

    // Single mark.
    QToolButton *backLink() const { return m_backLink; }
    QComboBox *markTypeCombo() const { return m_markTypeCombo; }
    ToggleSwitch *searchZoneSwitch() const { return m_searchZoneSwitch; }
    QLineEdit *zoneWidthEdit() const { return m_zoneWidthEdit; }
    QLineEdit *zoneHeightEdit() const { return m_zoneHeightEdit; }
    QLabel *headValue() const { return m_headValue; }
    QLabel *laserStartValue() const { return m_laserStartValue; }
    QLabel *jobTopLeftValue() const { return m_jobTopLeftValue; }
    QLabel *offsetValue() const { return m_offsetValue; }
    QPushButton *moveToCenterButton() const { return m_moveToCenterButton; }
    QPushButton *moveToTopLeftButton() const { return m_moveToTopLeftButton; }

    // Advanced settings.
    QComboBox *fitModeCombo() const { return m_fitModeCombo; }
    QLineEdit *offsetXEdit() const { return m_offsetXEdit; }
    QLineEdit *offsetYEdit() const { return m_offsetYEdit; }
    QPushButton *applyOffsetButton() const { return m_applyOffsetButton; }
    QSlider *brightnessSlider() const { return m_brightnessSlider; }
    QLabel *brightnessValue() const { return m_brightnessValue; }
    QLabel *streamCardLabel() const { return m_streamCardLabel; }
    QLineEdit *streamUrlEdit() const { return m_streamUrlEdit; }
    QPushButton *openSingleMarkButton() const { return m_openSingleMarkButton; }

    // The caption form of a brightness: "+20 %", "0 %", "-15 %".
    static QString brightnessText(int value);

signals:
    void modeChanged(int mode);
    void jogRequested(JogPad::Zone zone);
    // True does not mean that the window has just opened: it is also sent when the splitter is
    // dragged or the options are shown or hidden in a visible window. Receivers must cope with
    // several true values in a row.
    void positioningViewChanged(bool open);

protected:
    // The page is installed as a filter on the brightness slider, since QSlider has no signal of
    // its own for a double-click.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The outer frame and the inner area of one titled box. The card goes into the surrounding
    // layout, while the body is the parent of the contents and receives their layout. Both belong
    // to their Qt parent, so copying or dropping this struct frees nothing.
    struct Card
    {
        QWidget *card = nullptr;
        QWidget *body = nullptr;
    };

    // CameraPage.cpp: the card and the page's own behaviour.
    Card makeCard(const QString &title, QWidget *parent) const;
    QLabel *makeHint(const QString &text, QWidget *parent) const;
    QLabel *makeCaption(const QString &text, QWidget *parent) const;
    QPushButton *makeButton(const QString &text, const QString &objectName, QWidget *parent) const;
    QLabel *makeValue(QWidget *parent) const;
    void createPageWidgets();
    void layoutPageCard();
    void onStreamChipClicked();
    void updatePolishedState(QWidget *widget, const char *state);

    // CameraPage_Window.cpp: the camera window.
    void buildWindow();
    // The builders create widgets and store them in the members below. Each is meant to run once:
    // a second run would overwrite the pointers and append further entries to the lists, which
    // would break the match between index and mode or mark letter.
    QWidget *buildOptionsColumn(QWidget *parent);
    QWidget *buildPrintCutPanel(QWidget *parent);
    QWidget *buildSetupPanel(QWidget *parent);
    QWidget *buildSingleMarkPanel(QWidget *parent);
    QWidget *buildAdvancedPanel(QWidget *parent);
    QWidget *buildJogBar(QWidget *parent);
    QString windowStyleSheet() const;
    // The angle is in degrees, clockwise when positive.
    QIcon optionsToggleIcon(double angle) const;
    void onOptionsToggled(bool shown);
    void onDetailsClicked();
    // With centre set, the window is placed in the middle of the screen's free area; without it,
    // the window moves only as far as needed to lie inside.
    void fitWindowOnScreen(bool centre);
    int px(int pixels) const;

    int m_mode = 0;
    StreamState m_streamState = Off;
    // Set by the first opening, so that the size computed from the screen is not forced on the
    // user again.
    bool m_windowOpenedBefore = false;
    // Together with m_lastMarkerShapes this tells which hint was drawn last. It keeps its value
    // while the hint is hidden, so showing the same mark again needs no new drawing.
    QString m_lastMarkerId;
    QList<QPolygonF> m_lastMarkerShapes;
    QList<QWidget *> m_panels;
    QList<QAbstractButton *> m_segmentButtons;
    QButtonGroup *m_segmentGroup = nullptr;
    QSplitter *m_splitter = nullptr;
    // The widths of picture and options, in that order, taken when the options are hidden. Empty
    // until that has happened once, which is why the size is checked before they are restored.
    QList<int> m_savedSplitterSizes;

    CameraPreview *m_pagePreview = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QLabel *m_streamLabel = nullptr;
    QPushButton *m_openWindowButton = nullptr;

    QDialog *m_cameraWindow = nullptr;
    CameraPreview *m_windowPreview = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_markerHintText = nullptr;
    QLabel *m_markerHintPicture = nullptr;
    JogPad *m_jogPad = nullptr;
    QComboBox *m_stepCombo = nullptr;
    QComboBox *m_speedCombo = nullptr;
    QPushButton *m_detectMarkButton = nullptr;
    QPushButton *m_readPositionButton = nullptr;
    QLabel *m_barHeadValue = nullptr;
    QLabel *m_barLaserValue = nullptr;
    QLabel *m_barOffsetValue = nullptr;
    QPushButton *m_streamChip = nullptr;

    ToggleSwitch *m_lightMarksSwitch = nullptr;
    QToolButton *m_optionsToggle = nullptr;
    QScrollArea *m_optionsScroll = nullptr;
    QWidget *m_optionsHost = nullptr;
    QToolButton *m_advancedLink = nullptr;
    QWidget *m_advancedPanel = nullptr;

    QComboBox *m_markLayerCombo = nullptr;
    QLabel *m_markLayerHint = nullptr;
    QLabel *m_markLayerWarning = nullptr;
    QLabel *m_mismatchWarning = nullptr;
    QList<QLabel *> m_markFoundLabels;
    QList<QLabel *> m_markCaptureLabels;
    QList<QPushButton *> m_captureButtons;
    QList<QPushButton *> m_moveButtons;
    QLabel *m_nextStepText = nullptr;
    QPushButton *m_nextStepButton = nullptr;
    QWidget *m_searchRow = nullptr;
    QPushButton *m_searchHereButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_useFitAnywayButton = nullptr;
    QLabel *m_capturedCountLabel = nullptr;
    QPushButton *m_newSheetButton = nullptr;
    QToolButton *m_detailsLink = nullptr;
    QLabel *m_diagnosticsLabel = nullptr;

    QComboBox *m_orientationCombo = nullptr;
    QCheckBox *m_mirrorCheck = nullptr;
    QLabel *m_dotStepHint = nullptr;
    QLineEdit *m_markDiameterEdit = nullptr;
    QPushButton *m_createCalibrationJobButton = nullptr;
    QPushButton *m_recordEngravingButton = nullptr;
    QLabel *m_engravingPositionValue = nullptr;
    QPushButton *m_measureButton = nullptr;
    QLabel *m_scaleStateLabel = nullptr;
    QLabel *m_offsetStateLabel = nullptr;
    QPushButton *m_cancelSetupButton = nullptr;

    QToolButton *m_backLink = nullptr;
    QComboBox *m_markTypeCombo = nullptr;
    ToggleSwitch *m_searchZoneSwitch = nullptr;
    QLineEdit *m_zoneWidthEdit = nullptr;
    QLineEdit *m_zoneHeightEdit = nullptr;
    QLabel *m_headValue = nullptr;
    QLabel *m_laserStartValue = nullptr;
    QLabel *m_jobTopLeftValue = nullptr;
    QLabel *m_offsetValue = nullptr;
    QPushButton *m_moveToCenterButton = nullptr;
    QPushButton *m_moveToTopLeftButton = nullptr;

    QComboBox *m_fitModeCombo = nullptr;
    QLineEdit *m_offsetXEdit = nullptr;
    QLineEdit *m_offsetYEdit = nullptr;
    QPushButton *m_applyOffsetButton = nullptr;
    QSlider *m_brightnessSlider = nullptr;
    QLabel *m_brightnessValue = nullptr;
    QLabel *m_streamCardLabel = nullptr;
    QLineEdit *m_streamUrlEdit = nullptr;
    QPushButton *m_openSingleMarkButton = nullptr;
};
