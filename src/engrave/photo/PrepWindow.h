/*
 * A window that takes a photo, its physical size, two transforms and a callback, and hands back a
 * prepared raster with its size in millimetres and dpi. Settings live in a PhotoProfile and are
 * mirrored by controls looked up under string keys. Slow work returns as self-contained value
 * structs through two future watchers, one for resizing and one for rendering, so each kind has
 * its own busy flag and finishing method. Generation counters tie a render to the settings it
 * began with. Modal dialogs, file choice and colour choice go through replaceable static hooks.
 */
#pragma once

#include "engrave/photo/PhotoProfile.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QMainWindow>
#include <QSizeF>
#include <QTransform>

#include <functional>

class PreviewPane;
class QAction;
class QCheckBox;
// A declaration is enough for the ColourChooser signature, but code that calls or builds a chooser
// needs the full QColor header.
class QColor;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;

// Photo Studio: a photo prepared step by step (material, size, processing)
// into a 1-bit engraving raster with a preview of the mark on the material.
// Resizes of large photos and every render run on the global pool while the
// settings stay editable; a render that went stale is dropped by its
// generation.
class PrepWindow : public QMainWindow
{
    Q_OBJECT

public:
    using AddCallback = std::function<void(const QImage &prepared, const QSizeF &sizeMm, int dpi)>;

    struct ResizeResult
    {
        QImage image;
        QSizeF sizeMm;
        int dpi = 0;
    };
    struct PreviewResult
    {
        QImage grayscale;
        QImage toneMap;
        QImage enhanced;
        QImage output;
        // The defaults span the whole 8-bit range, so an unfilled result describes levels that
        // clip nothing.
        int black = 0;
        int white = 255;
        QString error;
        QImage materialPreview;
        QImage prepared;
        QString previewError;
    };

    PrepWindow(QDialog *host, const QImage &source, const QString &sourcePath, const QSizeF &sizeMm, int dpi,
               const QTransform &placement, const QTransform &orientation, AddCallback add);
    ~PrepWindow() override;

    // Modal runs (this window's dialogs and the host of the image tool):
    // tests answer them here with what exec() would return.
    using DialogRunner = std::function<int(QDialog &dialog)>;
    // Static hooks belong to no single window, so a runner set by one test stays in force for
    // later windows until it is replaced.
    static void setDialogRunner(DialogRunner runner);
    static int runDialog(QDialog &dialog);
    // Browse: (parent, title, start, filter) -> chosen path or empty.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static void setFileChooser(FileChooser chooser);
    // Colour buttons: the starting colour -> the choice, invalid when cancelled.
    using ColourChooser = std::function<QColor(const QColor &)>;
    static void setColourChooser(ColourChooser chooser);
    // Runs at the start of every resize (0) and render (1) task body.
    using TaskProbe = std::function<void(int kind)>;
    // Render bodies run on pool threads, so the probe must not touch widgets and must guard
    // whatever it shares with the test.
    static void setTaskProbe(TaskProbe probe);

    void setProfile(const PhotoProfile &profile);
    bool applyMaterial(const QVariant &choice);
    // Being const, this leaves m_profile alone and reports through out and error; check the
    // returned bool before using out.
    bool profileFromControls(PhotoProfile &out, QString &error) const;
    void invalidateResult();
    void updateWorkflow();
    void resetAdjustments();
    void showSelectedImage();
    void addToCanvas();
    // Pixels, millimetres and dpi are linked: at 254 dpi a 100 mm side spans 1000 pixels, as an
    // inch is 25.4 mm.
    void applySize(const QSize &pixels, const QSizeF &sizeMm, int dpi);
    void startRender();
    void showResizeDialog();
    void showMaterialPicker();

    const PhotoProfile &profile() const { return m_profile; }
    const QImage &workingImage() const { return m_workingImage; }
    QSizeF sizeMm() const { return m_sizeMm; }
    QString materialName() const { return m_materialName; }
    // The reference shows whatever the window holds now, so copy it to keep a result across a
    // later render.
    const PreviewResult &result() const { return m_result; }
    bool isResizing() const { return m_resizing; }
    bool isRendering() const { return m_rendering; }
    bool isResultCurrent() const;

private:
    void buildActions();
    QWidget *buildWorkflowPanel();
    QWidget *buildPanes();
    void buildAdvancedDialog();
    QWidget *buildProcessTab();
    QWidget *buildOutputTab();
    QWidget *buildPreviewTab();
    QCheckBox *addCheck(QFormLayout *form, const QString &key, const QString &text);
    QSpinBox *addInt(QFormLayout *form, const QString &key, const QString &label, int minimum, int maximum,
                     const QString &suffix);
    QDoubleSpinBox *addDecimal(QFormLayout *form, const QString &key, const QString &label, double minimum,
                               double maximum, double step);
    QPushButton *addColour(QFormLayout *form, const QString &key, const QString &label);
    QLineEdit *addPathRow(QFormLayout *form, const QString &key, const QString &label, const QString &placeholder,
                          const QString &accessible, const QString &title, const QString &filter);
    // Taking the result as an argument lets a resize done without the watcher finish along the
    // same path.
    void finishResize(const ResizeResult &result);
    void finishRender();
    void setPrimary(QPushButton *button, bool primary);

    AddCallback m_add;
    QSizeF m_sizeMm;
    QTransform m_placement;
    QTransform m_orientation;
    bool m_axisAligned = true;
    QImage m_sourceImage;
    QImage m_workingImage;
    QString m_sourcePath;
    QString m_textureFolder;
    QString m_materialName;
    QJsonObject m_materialJson;
    PhotoProfile m_profile;
    QJsonObject m_startingJson;
    PreviewResult m_result;
    // All three counters start at 0, so equal values alone don't prove that a result exists. A
    // render started at generation 5 is stale once the current generation is 6.
    quint64 m_generation = 0;
    quint64 m_renderGeneration = 0;
    quint64 m_shownGeneration = 0;
    bool m_suppress = false;
    bool m_rendering = false;
    bool m_resizing = false;

    // A QHash keeps one value per key, so reusing a key within one kind of control would lose the
    // earlier pointer.
    QHash<QString, QCheckBox *> m_checks;
    QHash<QString, QSpinBox *> m_ints;
    QHash<QString, QDoubleSpinBox *> m_decimals;
    QHash<QString, QPushButton *> m_colours;
    QLineEdit *m_noiseBitmapEdit = nullptr;
    QLineEdit *m_textureEdit = nullptr;
    QSlider *m_midtonesSlider = nullptr;
    QSlider *m_sharpnessSlider = nullptr;
    QLabel *m_fileLabel = nullptr;
    QLabel *m_materialLabel = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLabel *m_progressText = nullptr;
    QLabel *m_imageInfo = nullptr;
    QComboBox *m_displayBox = nullptr;
    QStackedWidget *m_resultStack = nullptr;
    QWidget *m_progressPage = nullptr;
    PreviewPane *m_sourcePane = nullptr;
    PreviewPane *m_resultPane = nullptr;
    QPushButton *m_materialButton = nullptr;
    QPushButton *m_resizeButton = nullptr;
    QPushButton *m_processButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_noiseBrowse = nullptr;
    QAction *m_resizeAction = nullptr;
    QAction *m_processAction = nullptr;
    QAction *m_addAction = nullptr;
    QDialog *m_advanced = nullptr;

    // Destroying a watcher neither cancels nor waits for its task, so a task body needs its own
    // copies of images and settings rather than access to these members.
    QFutureWatcher<ResizeResult> m_resizeWatcher;
    QFutureWatcher<PreviewResult> m_renderWatcher;
};
