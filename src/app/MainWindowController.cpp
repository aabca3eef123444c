/*
 * Keeps the window pointer as given, without taking ownership of it.
 */
#include "app/MainWindowController.h"

MainWindowController::MainWindowController(MainWindow *window)
    : m_window(window)
{
}
