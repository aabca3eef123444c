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

# One Qt header set precompiled once and reused by every target.
set(INKVANE_PCH_HEADERS
    <QtCore/QtCore>
    <QtGui/QtGui>
    <QtWidgets/QtWidgets>
)

# A checked build for hunting memory faults (scripts/sanitize.sh runs it).
option(INKVANE_SANITIZERS "Build with the address and undefined-behaviour sanitizers" OFF)
if(INKVANE_SANITIZERS)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
