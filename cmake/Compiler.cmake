# Compiler cache and flags shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # Precompiled headers need the relaxed checks, otherwise ccache never hits;
    # paths relative to the source tree let every checkout share one cache.
    set(_launcher ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        CCACHE_NOHASHDIR=1
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# Several results are specified to the last digit: keep IEEE semantics strict.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)

# Tests compile fast and still run quickly.
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_DEBUG "-O1 -g1" CACHE STRING "" FORCE)

add_compile_definitions(
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_DEPRECATED_WARNINGS
)

# Precompiled headers. Loading one costs every compile in proportion to its
# size (and more than its size suggests on machines where touching fresh
# memory is slow: the compiler writes into much of what it maps), so each set
# holds what its users share:
# - the library's sources, compiled in batches (cmake/Batches.cmake), take the
#   few Qt headers nearly every one of them includes;
# - every test includes QtTest (which brings all of QtCore) and an
#   application object; the test programs take that and the GUI and widget
#   classes most of them use, built once by the test support library. The
#   whole of QtGui and QtWidgets added a tenth or more to each test's compile,
#   for classes only a few tests use.
# Sources include what they use all the same; the sets only speed them up.
set(INKVANE_LIB_PCH_HEADERS
    <QString> <QList> <QVector> <QHash> <QObject> <QWidget> <QLabel>
    <QPointF> <QRectF> <QPolygonF> <QTransform> <QPainterPath> <QColor> <QImage>
    <QPainter> <QGraphicsItem>)
set(INKVANE_TEST_PCH_HEADERS
    <QtTest/QtTest> <QApplication>
    <QImage> <QPainter> <QPainterPath> <QColor> <QTransform> <QPolygonF> <QPixmap>
    <QWidget> <QLabel> <QPushButton> <QLineEdit> <QComboBox> <QToolButton> <QDialog>
    <QUndoStack> <QGraphicsItem> <QGraphicsScene> <QGraphicsView>)

# The test programs all link against the one large shared library: lld does
# each link in a fraction of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld INKVANE_HAVE_LLD)
if(INKVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# A checked build for hunting memory faults (scripts/sanitize.sh runs it).
option(INKVANE_SANITIZERS "Build with the address and undefined-behaviour sanitizers" OFF)
if(INKVANE_SANITIZERS)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
