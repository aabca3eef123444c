#pragma once

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The body of every test program's main: Qt's test paths and, unless one is
// given, a machine-wide data folder of its own, so that nothing it writes
// lands in a real user's folders or the machine's entry even when run outside
// CTest; the application object at 96 dpi, and the test object run.
#define INKVANE_RUN_TEST(TestObject, Application)                       \
    QStandardPaths::setTestModeEnabled(true);                           \
    const QTemporaryDir privateProgramData;                             \
    if (qEnvironmentVariableIsEmpty("ProgramData"))                     \
        qputenv("ProgramData", QFile::encodeName(privateProgramData.path())); \
    Application app(argc, argv);                                        \
    app.setAttribute(Qt::AA_Use96Dpi, true);                            \
    TestObject tc;                                                      \
    QTEST_SET_MAIN_SOURCE_PATH                                          \
    return QTest::qExec(&tc, argc, argv);

#define INKVANE_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                     \
    {                                                                   \
        INKVANE_RUN_TEST(TestObject, QApplication)                      \
    }
