#pragma once

#include "library/LibraryCard.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class CardDelegate;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The Library tab: two collections (designs, mobile skins), a search field,
// the entries as picture cards in tiles or a list, a footer with Insert, and
// a state page for loading and downloading. It keeps no library data: every
// user action is a signal, and the library controller drives what it shows.
class LibraryPanel : public QWidget
{
    Q_OBJECT

public:
    enum State {
        Cards = 0,
        Empty = 1,
        Busy = 2,
        Message = 3,
    };
    Q_ENUM(State)

    explicit LibraryPanel(QWidget *parent = nullptr);

    void setCollectionTitles(const QStringList &titles);
    void clearSearch();
    // Keeps the selected card selected when it is still among the new ones.
    void setCards(const QList<LibraryCard> &cards);
    void setPreview(const QString &path, const QPixmap &pixmap, const QString &sizeText);
    void selectPath(const QString &path);
    QListWidgetItem *findItem(const QString &path) const;
    QString selectedPath() const;
    void setState(int state);
    int state() const { return m_state; }
    void setStateText(const QString &title, const QString &detail);
    // A negative percent shows a busy bar.
    void setProgress(int percent, const QString &text);
    void setActionState(bool hasEntries, bool failed);
    void setError(const QString &text);
    void setCountText(const QString &text);
    // Takes the insert mode from the settings again.
    void applyInsertMode();
    int insertMode() const { return m_insertMode; }
    int checkedCollection() const;

    // "library/insertMode": 0 Insert button or double-click, 1 double-click
    // only, 2 single click; clamped both ways.
    static int insertModeSetting();
    static void setInsertModeSetting(int mode);
    // "library/viewMode": 0 tiles, 1 list; read once per run.
    static int viewModeSetting();
    static void setViewModeSetting(int mode);

    static QPixmap placeholderPixmap();

    QList<QPushButton *> collectionButtons() const { return m_collectionButtons; }
    QToolButton *viewToggle() const { return m_viewToggle; }
    QPushButton *addNewButton() const { return m_addNewButton; }
    QPushButton *actionButton() const { return m_actionButton; }
    QLineEdit *searchEdit() const { return m_searchEdit; }
    QStackedWidget *stack() const { return m_stack; }
    QListWidget *cardList() const { return m_cardList; }
    QLabel *stateTitle() const { return m_stateTitle; }
    QLabel *stateDetail() const { return m_stateDetail; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QWidget *footer() const { return m_footer; }
    QLabel *detailLabel() const { return m_detailLabel; }
    QLabel *footerText() const { return m_footerText; }
    QPushButton *insertButton() const { return m_insertButton; }
    CardDelegate *cardDelegate() const { return m_delegate; }

signals:
    void collectionChanged(int collection);
    void searchChanged(const QString &text);
    void insertRequested(const QString &path);
    void updateRequested();
    void cancelRequested();
    void addNewRequested();

public slots:
    void onSelectionChanged();
    void onItemActivated(QListWidgetItem *item);
    void onItemClicked(QListWidgetItem *item);

private:
    QWidget *buildSwitchRow(QWidget *parent);
    QWidget *buildActionRow(QWidget *parent);
    QLayout *buildSearchRow(QWidget *parent);
    QWidget *buildStatePage(QWidget *parent);
    QWidget *buildFooter(QWidget *parent);
    void applyStyleSheet();
    void applyViewMode(int mode);

    QButtonGroup *m_collectionGroup = nullptr;
    QList<QPushButton *> m_collectionButtons;
    QToolButton *m_viewToggle = nullptr;
    QPushButton *m_addNewButton = nullptr;
    QPushButton *m_actionButton = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_cardList = nullptr;
    CardDelegate *m_delegate = nullptr;
    QLabel *m_stateTitle = nullptr;
    QLabel *m_stateDetail = nullptr;
    QLabel *m_errorLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_detailLabel = nullptr;
    QLabel *m_footerText = nullptr;
    QPushButton *m_insertButton = nullptr;
    QString m_countText;
    int m_insertMode = 0;
    int m_state = Cards;
};
