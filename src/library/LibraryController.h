#pragma once

#include "library/LibraryEntry.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class BoundedDownload;
class FileController;
class LibraryPanel;
class QTemporaryDir;
class QThreadPool;
class QTimer;

// Runs the design library behind the Library tab: the entry list of each
// collection (designs, mobile skins) from its folder, the search, lazily
// drawn previews kept in a cache with one index file per collection,
// insertion into the open document and "Add New" through the file
// controller, which owns the entry format.
class LibraryController : public QObject
{
    Q_OBJECT

public:
    LibraryController(FileController *fileController, LibraryPanel *panel, QObject *parent = nullptr);
    ~LibraryController() override;

    static QString collectionFolder(int collection);
    static QString cacheFolder();
    static QString indexPath(int collection);
    static QStringList acceptedSuffixes(int collection);
    static QString displayName(const QString &path);
    static QString sizeText(double width, double height);
    // The cache picture of a file version: "<md5 of the path>_<mtime ms>.png".
    static QString previewPath(const QString &path, const QDateTime &modified);

    // Copies chosen entry files into the shown collection; `askConflict`
    // answers an existing name: 2 (or none) stops, 1 keeps both, else
    // replaces.
    void addFiles(const QStringList &paths, const std::function<int(const QString &)> &askConflict);
    void rescan();

    // The collection's archive address: "library/url/<name>", or the test
    // variable in standard-paths test mode.
    static QString downloadUrl(int collection);
    // The whole size named by the last response of curl's dumped headers:
    // its Content-Range total, else its Content-Length; 0 when neither.
    static qint64 downloadTotal(const QString &headers);
    int downloadingCollection() const { return m_downloadingCollection; }
    // How long a download on Qt's road may go without data (30 s).
    void setDownloadSilence(int ms) { m_downloadSilenceMs = ms; }
    QString lastError(int collection) const { return m_lastError[collection == 1 ? 1 : 0]; }

    int collection() const { return m_collection; }
    QList<LibraryEntry> entries(int collection) const { return m_entries[collection == 1 ? 1 : 0]; }
    bool previewsPending() const { return !m_previewQueue.isEmpty(); }
    // Cards whose picture is still being read off the GUI thread.
    int cardPicturesPending() const { return m_cardPicturesPending; }

signals:
    void notice(const QString &message);

public slots:
    void onCollectionChanged(int collection);
    void onSearchChanged(const QString &text);
    void onInsert(const QString &path);
    void onPrimaryAction();
    void onCancel();
    void onAddNew();
    void drawNextPreview();

private:
    void loadIndex(int collection);
    void saveIndex(int collection) const;
    void scanCollection(int collection);
    void refresh();
    void showEmptyState();
    void readCardPicture(const QString &path, const QString &preview, const QString &sizeText);
    void dropCardPictureReads();
    QString countText(int collection, int count) const;

    // LibraryController_Download.cpp.
    void startDownload(int collection);
    void startCurlDownload(int collection, const QUrl &address, int attempt);
    void onCurlFinished(int collection, const QUrl &address, int attempt);
    void pollCurlProgress(int collection);
    void onQtDownloadFinished(int collection);
    void dropDownload();
    void removeCurlFiles(int collection);
    void installDownload(int collection, const QString &archivePath);
    void failDownload(const QString &message);
    void returnToIdle();

    FileController *m_fileController = nullptr;
    LibraryPanel *m_panel = nullptr;
    int m_collection = 0;
    QString m_searchText;
    QList<LibraryEntry> m_entries[2];
    QStringList m_previewQueue;
    QTimer *m_previewTimer = nullptr;
    // An entry's pictures decode off the GUI thread while events run: a
    // preview is drawn one at a time.
    bool m_drawingPreview = false;
    int m_downloadingCollection = -1;
    bool m_cancelled = false;
    // The server would not resume this download: it began again from the
    // first byte, and what it leaves cannot be resumed either.
    bool m_startedWhole = false;
    int m_downloadSilenceMs = 30000;
    QNetworkAccessManager m_network;
    // The archive's transfer on either road, and the Qt road's private
    // folder that receives it.
    QPointer<BoundedDownload> m_download;
    std::unique_ptr<QTemporaryDir> m_downloadFolder;
    QString m_lastError[2];
    QHash<QString, QPixmap> m_pixmapCache;
    // Card pictures are read on a pool of their own, each by a reader of its
    // own; a refresh or the controller's end drops the reads of the cards
    // shown before, those waiting and the answers still to come.
    std::unique_ptr<QThreadPool> m_cardPool;
    std::shared_ptr<std::atomic<bool>> m_cardsDropped;
    int m_cardPicturesPending = 0;
    QString m_lastName;
};
