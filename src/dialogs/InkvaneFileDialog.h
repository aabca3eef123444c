#pragma once

#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QFileInfo;
class QLabel;
class QTimer;
class QToolButton;
template <typename T>
class QFutureWatcher;

// The program's file window for its four purposes: opening documents,
// importing artwork, saving documents and exporting. Always Qt's widget
// dialog in the program's look, with a remembered folder per purpose, its own
// keyboard history, a tile view and, for Open and Import, a preview column.
// Open and Import may use the system's own window instead (the setting
// "fileDialog/nativeOpen"); Save and Export never do.
//
// Callers use the static entry points; each builds a dialog on the stack,
// runs it modally and returns when it closes. Tests answer that modal run,
// and the system window, through the responders below.
class InkvaneFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    // Passed as an int; any other value behaves like Open (or Save in the
    // save entry point) and shares the document folder.
    enum Mode : int { Open = 0, Import = 1, Save = 2, Export = 3 };

    // The outcome of one preview build, handed from the pool to the GUI thread.
    struct Preview
    {
        int request = 0;
        QImage image;   // null when there is no picture
        QString message; // shown in place of the picture
        QString detail;  // the lines under the picture
    };

    // What the system's window is asked for, and what it answers.
    struct NativeRequest
    {
        QWidget *parent = nullptr;
        QString caption;
        QString folder;
        QString filter;
        QString selectedFilter;
        bool multiple = false;
    };
    struct NativeAnswer
    {
        QStringList paths; // empty: the user cancelled
        QString selectedFilter;
    };

    // Answers the modal run of the program's window in place of exec(): it
    // gets the built dialog (to type a name, pick a filter, accept or reject
    // it) and returns what exec() would. An empty responder restores exec().
    using DialogResponder = std::function<int(InkvaneFileDialog &dialog)>;
    static void setDialogResponder(DialogResponder responder);
    // Answers in place of the system's window; an empty one restores it.
    using NativeResponder = std::function<NativeAnswer(const NativeRequest &request)>;
    static void setNativeResponder(NativeResponder responder);

    // One existing file (or several when `multiple`), as absolute paths;
    // empty on cancel. A non-null `selectedFilter` preselects the filter it
    // names (with or without its patterns) and on return holds the full
    // filter in use; after a cancel of the program's window it is left as it
    // was. `filter` is Qt's ";;"-separated list; empty parts are dropped.
    static QStringList getOpenFileNames(QWidget *parent, int mode, const QString &caption,
                                        const QString &filter, bool multiple,
                                        QString *selectedFilter = nullptr);
    // A file to write, or an empty string on cancel. An absolute
    // `suggestedPath` whose folder exists opens that folder; its file name is
    // filled in either way. The selected filter's first pattern becomes the
    // default suffix.
    static QString getSaveFileName(QWidget *parent, int mode, const QString &caption,
                                   const QString &suggestedPath, const QString &filter,
                                   QString *selectedFilter = nullptr);

    // The folder a dialog of the mode opens in: the stored one while it
    // exists, else Pictures then Downloads (Import) or Documents, else home.
    static QString lastFolder(int mode);
    // Stores the folder of the chosen file for the mode, only while that
    // folder exists.
    static void rememberFolder(int mode, const QString &chosenPath);

    static bool nativeOpenSetting();
    static void setNativeOpenSetting(bool on);

    // The first filter that is `selected` itself or starts with it followed
    // by " ("; `selected` unchanged when none is.
    static QString matchNameFilter(const QStringList &filters, const QString &selected);
    // The filter string split on ";;" without its empty parts.
    static QStringList splitNameFilters(const QString &filter);

    // Runs on a pool thread and touches no widget.
    static Preview buildPreview(const QString &path, const QSize &size, int request,
                                std::atomic_bool *cancel);
    // The file's name (breakable every 16 characters), "<SUFFIX> file, <size>"
    // and `extra` when it is not empty, one per line.
    static QString fileSummary(const QFileInfo &info, const QString &extra);

    InkvaneFileDialog(QWidget *parent, int mode, const QString &caption, bool withPreview);
    ~InkvaneFileDialog() override;

    int mode() const { return m_mode; }
    bool tiles() const { return m_tiles; }
    void setTileMode(bool on);

    // The dialog's own folder history that the keys walk (absolute paths).
    QStringList history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void onCurrentChanged(const QString &path);
    void startPreview();
    void onPreviewFinished(QFutureWatcher<InkvaneFileDialog::Preview> *watcher, int request);
    void showPreviewText(const QString &text, const QString &detail);

private:
    static int run(InkvaneFileDialog &dialog);

    void useAcceptMode(AcceptMode acceptMode);
    void selectFilterNamed(const QStringList &filters, const QString *selectedFilter);
    void applyDefaultSuffix(const QStringList &filters, const QString &selected);
    void buildPreviewColumn();
    void restyleToolbar();
    void applyToolbarTooltips();
    void onDirectoryEntered(const QString &folder);
    void recordFolder(const QString &folder);
    void restartHistory(const QString &folder);
    void openFolder(const QString &folder);
    // Each key action tells whether it applies; it acts only when `perform`.
    bool stepHistory(int step, bool perform);
    bool openParentFolder(bool perform);
    bool reopenFolder(bool perform);
    bool focusFolderBox(bool perform);
    bool handleKey(const QKeyEvent *event, bool perform);

    int m_mode = Open;
    bool m_tiles = false;
    QPointer<QToolButton> m_tileButton;
    QSize m_previewSize{270, 330};
    QStringList m_history;
    int m_historyIndex = -1;
    bool m_navigating = false;
    QPointer<QLabel> m_previewImage;
    QPointer<QLabel> m_previewDetail;

    QString m_currentPath;
    int m_previewRequest = 0;
    std::shared_ptr<std::atomic_bool> m_cancelFlag;
    // One preview is built at a time: a selection made meanwhile waits for
    // the last build, whose reader its cancel has stopped, to end.
    bool m_previewRunning = false;
    bool m_previewWaiting = false;
    QTimer *m_previewTimer = nullptr;
};
