#pragma once

#include "app/GuardedApplication.h"
#include "common/TestMain.h"

// Like INKVANE_TEST_MAIN, for tests of the application object itself: the
// program's GuardedApplication takes the place of a plain QApplication.
#define INKVANE_GUARDED_TEST_MAIN(TestObject)                           \
    int main(int argc, char **argv)                                     \
    {                                                                   \
        INKVANE_RUN_TEST(TestObject, GuardedApplication)                \
    }
