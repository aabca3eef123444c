#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class QListView;

// Draws the file dialog's tile view: a large icon over a name of at most two
// lines, the whole tile taking the hover and selection colours. Outside the
// view's icon mode it behaves exactly like the standard delegate.
class FileTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileTileDelegate(QListView *view);

    // The label of a tile: the display name, or the base name of a document
    // file (suffix "ivd" in any case) without its extension.
    static QString tileText(const QString &displayName, const QString &filePath);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    bool tiled() const;

    QPointer<QListView> m_view;
};
