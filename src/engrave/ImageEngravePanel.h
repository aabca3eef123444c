#pragma once

#include "engrave/ImageEngraveSettings.h"

#include <QDialog>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

template <typename Key, typename Result>
class NewestOnPool;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class ToggleSwitch;

// The modeless "Adjust" dialog of one picture: a preview of the dots it will
// engrave beside a column of controls for the mode, the screen, the job
// fields and the tone. It computes no engraving: it reports control changes
// as settingsChanged and jobChanged, and shows the pictures its driver
// renders. DPI and dot time belong to the picture's cut layer. What the
// preview shows is made from those pictures on the thread pool, the last
// one shown meanwhile: a picture of tens of millions of dots takes far
// longer to reduce or enlarge than a window may stand still.
class ImageEngravePanel : public QDialog
{
    Q_OBJECT

public:
    // How the preview shows the dots.
    enum PreviewViewMode { EngravedLook = 0, Dots = 1, Original = 2 };
    enum PreviewZoom { ZoomFit = 0, ZoomOne = 1, ZoomTwo = 2 };

    static constexpr int lowestDpi = 50;
    // Layers engrave up to this density, so the field takes it too.
    static constexpr int highestDpi = 1200;
    static constexpr int fallbackDpi = 254;
    static constexpr int widestRaster = 8000;

    explicit ImageEngravePanel(QWidget *parent = nullptr);
    ~ImageEngravePanel() override;

    // Fills the job fields without emitting.
    void setTarget(const QSizeF &sizeMm, int dpi, int dotTime, const QString &layerLabel);
    // The picture's own pixel size, which Pass-Through sends dot for dot
    // whatever the size and DPI. Emits nothing.
    void setPicturePixels(const QSize &pixels);
    // Shows a record without emitting.
    void setSettings(const ImageEngraveSettings &settings);
    ImageEngraveSettings settings() const;
    QSizeF targetSize() const { return QSizeF(m_widthMm, m_heightMm); }
    // The DPI field as a number when it holds one in range, else 254.
    int dpi() const;
    int dotTime() const;

    void setBusy(bool busy);
    // Either picture may be null; two null pictures empty the view.
    void setPreview(const QImage &prepared, const QImage &engraved);
    // Whether the picture shown or the dot count is still being made on the
    // thread pool (a test seam).
    bool previewPending() const;

    // An 8-bit grey raster (0 burns) coloured as burned material.
    static QImage engravedLook(const QImage &grey);
    // What the preview shows of the two pictures in a view mode at a size
    // in screen pixels, `reduced` when that is smaller than the dots.
    static QImage previewPicture(const QImage &prepared, const QImage &engravedGrey, int viewMode, const QSize &size,
                                 bool reduced);

signals:
    void settingsChanged(const ImageEngraveSettings &settings);
    void jobChanged();
    void applyRequested();
    void discardRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // What a picture of the preview is made from.
    struct PreviewAsk {
        qint64 prepared = 0;
        qint64 engraved = 0;
        int viewMode = 0;
        QSize size;
        bool reduced = false;
        bool operator==(const PreviewAsk &other) const;
    };
    struct PreviewMade {
        QImage picture;
        qint64 burned = -1;
    };
    // The info line of a delivered preview but its burned share, as the
    // fields stood at its delivery.
    struct PreviewInfo {
        qint64 engraved = 0;
        QSize dots;
        int dpi = 0;
        double widthMm = 0.0;
        double heightMm = 0.0;
    };

    QWidget *buildPreviewArea();
    QWidget *buildControls();
    QWidget *buildModeSection();
    QWidget *buildScreenSection();
    QWidget *buildJobSection();
    QWidget *buildToneSection();
    QWidget *buildEnhanceSection();
    QSlider *addSliderRow(QWidget *section, const QString &label, int minimum, int maximum, int value,
                          const QString &toolTip, const QString &name, QSpinBox **box = nullptr);
    void addGammaRow(QWidget *section);
    void buildButtonRow(QWidget *row);

    void emitSettings();
    void refreshModeControls();
    void refreshJobInfo();
    QSize outputDots() const;
    int footerDpi(int dotsWide) const;
    void refreshPreview();
    static PreviewMade makePreview(const QImage &prepared, const QImage &engraved, const PreviewAsk &ask);
    void previewLanded(const PreviewAsk &ask, PreviewMade made);
    void showInfo(qint64 burned);
    void showPreviewBusy();
    void onWidthChanged(double value);
    void onHeightChanged(double value);
    void onDpiTextChanged(const QString &text);
    void onGammaSliderChanged(int position);
    void onGammaFieldChanged(double gamma);
    void resetSettings();
    int currentMode() const;

    QGraphicsScene *m_previewScene = nullptr;
    QGraphicsView *m_previewView = nullptr;
    QGraphicsPixmapItem *m_pixmapItem = nullptr;
    QPushButton *m_viewButtons[3] = {};
    QPushButton *m_zoomButtons[3] = {};
    QLabel *m_infoLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLabel *m_busyLabel = nullptr;
    QImage m_preparedImage;
    QImage m_engravedImage;
    int m_viewMode = EngravedLook;
    int m_zoom = ZoomFit;
    PreviewAsk m_wantedPicture;
    PreviewAsk m_shownPicture;
    QImage m_shownImage;
    PreviewInfo m_info;
    bool m_infoPending = false;
    bool m_driverBusy = false;
    std::unique_ptr<NewestOnPool<PreviewAsk, PreviewMade>> m_previewPictures;

    QComboBox *m_modeList = nullptr;
    QLabel *m_modeDescription = nullptr;
    ToggleSwitch *m_negativeSwitch = nullptr;
    QDoubleSpinBox *m_widthField = nullptr;
    QDoubleSpinBox *m_heightField = nullptr;
    ToggleSwitch *m_keepRatioSwitch = nullptr;
    QLabel *m_sizeLine = nullptr;
    QComboBox *m_dpiField = nullptr;
    QLabel *m_linePitchLabel = nullptr;
    QSpinBox *m_dotTimeField = nullptr;
    QLabel *m_outputLabel = nullptr;
    QLabel *m_layerNote = nullptr;
    double m_aspect = 1.0;
    double m_widthMm = -1.0;
    double m_heightMm = -1.0;
    QSize m_picturePixels;
    QWidget *m_toneSection = nullptr;
    QWidget *m_enhanceSection = nullptr;
    QSlider *m_blackSlider = nullptr;
    QSlider *m_whiteSlider = nullptr;
    QSlider *m_brightnessSlider = nullptr;
    QSlider *m_contrastSlider = nullptr;
    QSlider *m_gammaSlider = nullptr;
    QDoubleSpinBox *m_gammaField = nullptr;
    QSlider *m_sharpenSlider = nullptr;
    QSlider *m_radiusSlider = nullptr;
    QSlider *m_denoiseSlider = nullptr;
    QWidget *m_cutOffRow = nullptr;
    QSlider *m_cutOffSlider = nullptr;
    QWidget *m_screenSection = nullptr;
    QDoubleSpinBox *m_dotSpacingField = nullptr;
    QLabel *m_frequencyLabel = nullptr;
    QSpinBox *m_angleField = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_applyButton = nullptr;
    bool m_updating = false;
    QString m_layerLabel;
};
