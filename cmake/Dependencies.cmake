# Every library comes from Debian's packages (scripts/install-deps.sh).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network SerialPort Svg Concurrent Test)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(DXFLIB REQUIRED IMPORTED_TARGET dxflib)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
# The picture reader's confinement: its system-call filter and the font
# folders its path rule lets it read.
pkg_check_modules(LIBSECCOMP REQUIRED IMPORTED_TARGET libseccomp)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

# OpenCV: only core and imgproc are linked.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATHS /usr/include/opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
add_library(inkvane_opencv INTERFACE)
target_include_directories(inkvane_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(inkvane_opencv INTERFACE ${OPENCV_CORE_LIBRARY} ${OPENCV_IMGPROC_LIBRARY})

find_path(POTRACE_INCLUDE_DIR potracelib.h REQUIRED)
find_library(POTRACE_LIBRARY potrace REQUIRED)
add_library(inkvane_potrace INTERFACE)
target_include_directories(inkvane_potrace SYSTEM INTERFACE ${POTRACE_INCLUDE_DIR})
target_link_libraries(inkvane_potrace INTERFACE ${POTRACE_LIBRARY})

if(INKVANE_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

set(INKVANE_FONT_DIR /usr/share/fonts/opentype/inter CACHE PATH "Folder of the Inter OpenType files")
