/*
 * Paints, sizes and labels the items of an icon-mode list as tiles: an icon on top and up to two
 * centred lines of text under it. Each override first asks tiled() and hands the work to
 * QStyledItemDelegate when the view is in another mode or gone. The margins below are shared by
 * paint() and updateEditorGeometry(), so a rename editor opens exactly over the painted label;
 * sizeHint() must leave room for the same stack. Nothing is cached: the icon and grid sizes are
 * read from the view on each call.
 */
#include "dialogs/FileTileDelegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

namespace {

constexpr int iconTopMargin = 4;
constexpr int textGap = 7;
constexpr int sideMargin = 5;

} // namespace

FileTileDelegate::FileTileDelegate(QListView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

// The file system is consulted, so a folder called "old.ivd" keeps its full name. Only the last
// suffix goes: "sign.v2.ivd" becomes "sign.v2".
QString FileTileDelegate::tileText(const QString &displayName, const QString &filePath)
{
    const QFileInfo info(filePath);
    if (info.isFile() && info.suffix().compare(QLatin1String("ivd"), Qt::CaseInsensitive) == 0)
        return info.completeBaseName();
    return displayName;
}

// The QPointer turns null when the view is destroyed, which counts as not tiled; the overrides may
// therefore use m_view freely after this check.
bool FileTileDelegate::tiled() const
{
    return m_view && m_view->viewMode() == QListView::IconMode;
}

void FileTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (!tiled()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text =
        tileText(opt.text, index.data(QFileSystemModel::FilePathRole).toString());
    const bool enabled = opt.state & QStyle::State_Enabled;

    // The background alone, with the decoration counted as selected, so the
    // hover and selection colours cover the whole tile.
    QStyleOptionViewItem background(opt);
    background.text.clear();
    background.icon = QIcon();
    background.showDecorationSelected = true;
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QRect tile = opt.rect;
    const QSize iconSize = m_view->iconSize();
    const QRect iconRect(tile.left() + (tile.width() - iconSize.width()) / 2,
                         tile.top() + iconTopMargin, iconSize.width(), iconSize.height());
    opt.icon.paint(painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);

    const QFontMetrics metrics(opt.font);
    const int textWidth = tile.width() - 2 * sideMargin;
    QTextLayout layout(text, opt.font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    // Only the first line is laid out, to learn where the text breaks. Everything after that break
    // becomes the second line and is elided there, so a name needing three lines ends in an
    // ellipsis on the second. If no line can be made, firstLength keeps the whole text on the
    // first.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int firstLength = text.size();
    if (line.isValid()) {
        line.setLineWidth(textWidth);
        firstLength = line.textLength();
    }
    layout.endLayout();
    const QString first = text.left(firstLength).trimmed();
    const QString second =
        metrics.elidedText(text.mid(firstLength).trimmed(), Qt::ElideRight, textWidth);

    painter->save();
    painter->setClipRect(tile);
    painter->setFont(opt.font);
    painter->setPen(QColor(enabled ? QStringLiteral("#1F2937") : QStringLiteral("#9AA3AF")));
    const int lineHeight = metrics.lineSpacing();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the tile's top at
    // 10 and a 64 pixel icon, the icon starts at 14, bottom() is 77 and the text starts at 85.
    QRect lineRect(tile.left() + sideMargin, iconRect.bottom() + 1 + textGap, textWidth, lineHeight);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
    painter->drawText(lineRect, flags, first);
    if (!second.isEmpty()) {
        lineRect.translate(0, lineHeight);
        painter->drawText(lineRect, flags, second);
    }
    painter->restore();
}

// The 12 covers iconTopMargin and textGap (4 + 7) plus one spare pixel, so it must grow with them.
// A 64 pixel icon and a line spacing of 16 give 64 + 32 + 12 = 108.
QSize FileTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!tiled())
        return QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    return {m_view->gridSize().width() - 4,
            m_view->iconSize().height() + 2 * metrics.lineSpacing() + 12};
}

void FileTileDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    if (!tiled()) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    const QRect tile = option.rect;
    const QFontMetrics metrics(option.font);
    editor->setGeometry(tile.left() + sideMargin,
                        tile.top() + iconTopMargin + m_view->iconSize().height() + textGap,
                        tile.width() - 2 * sideMargin, 2 * metrics.lineSpacing());
}

bool FileTileDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!tiled() || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Tiles cut long names short; the tooltip shows them whole.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(),
                       m_view->viewport());
    return true;
}
