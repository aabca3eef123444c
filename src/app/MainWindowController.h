#pragma once

#include <QObject>

class MainWindow;

// Holds the main window for code that needs to reach it from outside the
// widget tree; it has no behaviour of its own.
class MainWindowController : public QObject
{
    Q_OBJECT

public:
    explicit MainWindowController(MainWindow *window);

    MainWindow *window() const { return m_window; }

private:
    MainWindow *m_window;
};
