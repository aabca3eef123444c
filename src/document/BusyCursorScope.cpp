/*
 * Sets the cursor only under a QApplication; m_shown remembers it, so that the destructor restores
 * nothing it did not set.
 */
#include "document/BusyCursorScope.h"

#include <QApplication>

BusyCursorScope::BusyCursorScope(bool busy)
    : m_shown(busy && qobject_cast<QApplication *>(QCoreApplication::instance()))
{
    if (m_shown)
        QApplication::setOverrideCursor(Qt::BusyCursor);
}

BusyCursorScope::~BusyCursorScope()
{
    if (m_shown)
        QApplication::restoreOverrideCursor();
}
