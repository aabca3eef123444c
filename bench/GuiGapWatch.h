#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

// The GUI thread's longest gap between two turns of its event loop while a
// step runs and then while what it started goes on: until `working` says
// nothing works any more, half a second has passed and the watched widget
// has not painted for half a second.
class GuiGapWatch : public QObject
{
public:
    explicit GuiGapWatch(QWidget *painted)
    {
        painted->installEventFilter(this);
        m_painted.start();
    }

    qint64 during(const std::function<void()> &step, const std::function<bool()> &working)
    {
        QTimer tick;
        tick.setInterval(1);
        QElapsedTimer since;
        qint64 longest = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        since.start();
        tick.start();
        step();
        longest = std::max(longest, since.restart());
        m_painted.start();
        settle(working);
        tick.stop();
        return std::max(longest, since.elapsed());
    }

    // At most two minutes: a step that never settles is measured as if it had.
    void settle(const std::function<bool()> &working)
    {
        QElapsedTimer whole;
        whole.start();
        while (whole.elapsed() < 120000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (whole.elapsed() > 500 && !working() && m_painted.elapsed() > 500)
                break;
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted.start();
        return false;
    }

private:
    QElapsedTimer m_painted;
};
