/*
 * On a window's first show event, works out how much of it fits the screen's available area and
 * applies the result. eventFilter() picks the window and its screen, while the static fitInto()
 * does the arithmetic without touching a widget. The handled mark is a dynamic property on the
 * window itself, so the filter keeps no list of windows.
 */
#include "app/ScreenFitFilter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

const char fittedProperty[] = "inkvaneScreenFitted";

// Room kept for the window frame, title bar and a little margin.
constexpr int widthReserve = 24;
constexpr int heightReserve = 56;
constexpr int frameWidth = 16;
constexpr int frameHeight = 40;
constexpr int titleBarHeight = 32;

bool isFittableWindow(const QWidget *widget)
{
    // Main windows are left alone, and so are child widgets and the window types not listed below,
    // such as popups and tooltips.
    if (!widget->isWindow() || qobject_cast<const QMainWindow *>(widget))
        return false;
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

} // namespace

ScreenFitFilter::Fit ScreenFitFilter::fitInto(const QRect &available, const QPoint &position,
                                              const QSize &size, const QSize &minimumSize)
{
    Fit fit;
    const int budgetWidth = available.width() - widthReserve;
    const int budgetHeight = available.height() - heightReserve;
    // An area under 224 by 206 pixels leaves applies false, and eventFilter() then changes
    // nothing.
    if (budgetWidth < 200 || budgetHeight < 150)
        return fit;

    fit.applies = true;
    fit.minimumSize = minimumSize;
    if (budgetWidth < minimumSize.width() || budgetHeight < minimumSize.height())
        fit.minimumSize = QSize(std::min(minimumSize.width(), budgetWidth),
                                std::min(minimumSize.height(), budgetHeight));
    fit.size = QSize(std::min(size.width(), budgetWidth), std::min(size.height(), budgetHeight));

    // The position is the frame's corner but the size is the content's, so the frame's share is
    // added before the test.
    const QRect outer(position, QSize(fit.size.width() + frameWidth, fit.size.height() + frameHeight));
    if (available.contains(outer))
        return fit;

    const int spareWidth = available.width() - fit.size.width();
    const int spareHeight = available.height() - fit.size.height();
    fit.move = true;
    fit.position.setX(spareWidth >= 2 ? available.left() + spareWidth / 2 : available.left());
    // With 1366 by 728 available at 0,0, a 1400 by 900 window shrinks to 1342 by 672; shown at
    // 100,50 it sticks out and moves to 12,12.
    fit.position.setY(spareHeight >= 34 ? available.top() + (spareHeight - titleBarHeight) / 2
                                        : available.top());
    return fit;
}

bool ScreenFitFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!isFittableWindow(window) || window->property(fittedProperty).toBool())
        return false;
    // Marked before anything else, so the window is handled at most once.
    window->setProperty(fittedProperty, true);

    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;

    const Fit fit = fitInto(screen->availableGeometry(), window->pos(), window->size(),
                            window->minimumSize());
    if (!fit.applies)
        return false;
    // Lowered before the resize, because Qt never makes a widget smaller than its minimum size.
    if (fit.minimumSize != window->minimumSize())
        window->setMinimumSize(fit.minimumSize);
    if (fit.size != window->size())
        window->resize(fit.size);
    if (fit.move)
        window->move(fit.position);
    return false;
}
