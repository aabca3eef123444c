#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <QtTest>

// Every test program runs with Qt's test paths, so that nothing it writes
// lands in a real user's folders even when run outside CTest.
#define INKVANE_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                     \
    {                                                                   \
        QStandardPaths::setTestModeEnabled(true);                       \
        QApplication app(argc, argv);                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                        \
        TestObject tc;                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&tc, argc, argv);                           \
    }
