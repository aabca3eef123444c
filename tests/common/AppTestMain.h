#pragma once

#include "app/GuardedApplication.h"

#include <QStandardPaths>
#include <QtTest>

// Like INKVANE_TEST_MAIN, for tests of the application object itself: the
// program's GuardedApplication takes the place of a plain QApplication.
#define INKVANE_GUARDED_TEST_MAIN(TestObject)                           \
    int main(int argc, char **argv)                                     \
    {                                                                   \
        QStandardPaths::setTestModeEnabled(true);                       \
        GuardedApplication app(argc, argv);                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                        \
        TestObject tc;                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&tc, argc, argv);                           \
    }
