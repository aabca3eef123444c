#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

// The strip of document tabs under the canvas: a title, a dot for unsaved
// changes and a close button per tab. It only shows and reports; whoever
// owns the documents decides and calls back.
class DocumentTabBar : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentTabBar(QWidget *parent = nullptr);
    ~DocumentTabBar() override;

    // Adds a tab at the end and returns its id; it becomes current when
    // asked to or when no tab is current. Ids are never reused.
    int addDocument(const QString &title, bool makeCurrent);
    void setDocumentTitle(int id, const QString &title);
    void setDocumentModified(int id, bool modified);
    void setCurrentDocument(int id);
    // Removes the tab; when it was current, its left neighbour (or the new
    // first tab) becomes current and is reported.
    void removeDocument(int id);
    // The bar's left margin becomes px plus the usual 8.
    void setLeftInset(int px);

    int currentDocument() const { return m_currentId; }
    int count() const { return m_tabs.size(); }
    QList<int> documentIds() const;
    // The tab's background widget, for tests and styling; null for unknown ids.
    QWidget *tabFrame(int id) const;

signals:
    void documentSelected(int id);
    void documentCloseRequested(int id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tab
    {
        int id = -1;
        QWidget *frame = nullptr;
        QToolButton *title = nullptr;
        QToolButton *close = nullptr;
        QLabel *dot = nullptr;
        bool modified = false;
    };

    int indexOf(int id) const;
    void refreshTab(const Tab &tab);
    void refreshAllTabs();
    // The current tab is scrolled into the strip's visible part once the
    // strip has been laid out again: asked for whenever the current tab
    // changes, the strip changes size or the part on show does.
    void revealCurrentLater();
    void revealCurrent();

    QList<Tab> m_tabs;
    int m_currentId = -1;
    int m_nextId = 0;
    bool m_revealQueued = false;
    QHBoxLayout *m_stripLayout = nullptr;
    QWidget *m_strip = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
