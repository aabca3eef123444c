#pragma once

#include "io/ImportRequest.h"
#include "io/ImportResult.h"

#include <QDialog>
#include <QHash>
#include <QRectF>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

// Shows, before anything is added to the document, what importing the
// chosen files gives: each file read in the background by the real import
// with the options it will get, its layers, notes and picture, and the
// choices of how to read and place it. Returns them as one import request.
class ImportPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    struct FileState
    {
        QList<int> pages; // empty: page 1
        bool asPicture = false;
        bool outlinesOnly = false;
        bool keepGradientPieces = false;
        bool layerPerColour = false;
        QHash<int, bool> layerOutput;
        ImportResult result;
        bool loaded = false;
        int generation = 0;
        // Raised when the reading is no longer wanted: a newer reading of
        // the file started, or the dialog closed.
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    ImportPreviewDialog(const QStringList &files, const ImportOptions &options, ImportPlacement placement,
                        const QRectF &bedRect, QWidget *parent = nullptr);
    ~ImportPreviewDialog() override;

    ImportRequest buildRequest() const;

    static bool alwaysPreviewSetting();
    static void setAlwaysPreviewSetting(bool on);

    // Starts a background read of the file with its current options.
    void loadFile(const QString &path);

    // Runs the dialog modally, or hands it to the responder a test installed.
    using DialogResponder = std::function<int(ImportPreviewDialog &dialog)>;
    static void setDialogResponder(DialogResponder responder);
    static int runModal(ImportPreviewDialog &dialog);

signals:
    void previewLoaded(const QString &filePath);

public slots:
    void onFileSelected();
    void onOptionChanged();
    void onPlacementChanged();
    void onPagesChanged();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString currentPath() const;
    void cancelReadings();
    ImportOptions optionsFor(const QString &path) const;
    void updateOptionVisibility(ImportFormat format);
    void readFinished(const QString &path, int generation);
    void showFileState(const QString &path);
    void addLayerRow(const QString &name, const QColor &swatch, const QString &contents, const QString &tooltip,
                     int shapes, int paletteIndex, bool ticked, bool tickable);
    void renderPreview(const ImportResult &result);
    void onLayerItemChanged(QTableWidgetItem *item);
    void onFileItemChanged();
    void setMoreOptionsOpen(bool open);

    QStringList m_files;
    QRectF m_bedRect;
    QHash<QString, FileState> m_states;
    bool m_updating = false;
    bool m_splitterSized = false;

    QGraphicsScene *m_scene = nullptr;
    QSplitter *m_splitter = nullptr;
    QListWidget *m_fileList = nullptr;
    QTableWidget *m_layerTable = nullptr;
    QLabel *m_infoLabel = nullptr;
    QGraphicsView *m_previewView = nullptr;
    QLabel *m_pagesLabel = nullptr;
    QListWidget *m_pageList = nullptr;
    QLabel *m_layersLabel = nullptr;
    QComboBox *m_layersCombo = nullptr;
    QToolButton *m_moreButton = nullptr;
    QWidget *m_advancedBox = nullptr;
    QLabel *m_svgScaleLabel = nullptr;
    QComboBox *m_svgScaleCombo = nullptr;
    QCheckBox *m_imageDpiCheck = nullptr;
    QDoubleSpinBox *m_imageDpiSpin = nullptr;
    QLabel *m_dxfUnitLabel = nullptr;
    QComboBox *m_dxfUnitCombo = nullptr;
    QCheckBox *m_gradientCheck = nullptr;
    QCheckBox *m_outlinesOnlyCheck = nullptr;
    QCheckBox *m_asPictureCheck = nullptr;
    QCheckBox *m_cleanupCheck = nullptr;
    QComboBox *m_placementCombo = nullptr;
    QLabel *m_suggestionLabel = nullptr;
    QPlainTextEdit *m_noteText = nullptr;
    QCheckBox *m_showAgainCheck = nullptr;
    QPushButton *m_importButton = nullptr;
};
