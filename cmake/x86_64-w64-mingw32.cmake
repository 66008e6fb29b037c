# SPDX-License-Identifier: BSD-3-Clause
#
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (posix
# threads, as Qt's std::thread and QThread need), against a Qt built for MinGW
# by tests/windows/build-qt-mingw.sh; Qt's build tools (moc) come from the
# host's Qt. Programs run under Wine, through which ctest starts the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Libraries, headers and packages of the target only (MinGW's and the Qt
# prefix given in CMAKE_PREFIX_PATH); programs of the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine, for moc and the other tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake packages of the build machine's Qt")

# The Qt for MinGW that tests/windows/build-qt-mingw.sh builds into its cache
# (or another, given as CREDVAULT_QT_MINGW_PREFIX).
if(NOT CREDVAULT_QT_MINGW_PREFIX)
    if(DEFINED ENV{CREDVAULT_QT_MINGW_PREFIX})
        set(CREDVAULT_QT_MINGW_PREFIX "$ENV{CREDVAULT_QT_MINGW_PREFIX}")
    else()
        execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/build-qt-mingw.sh" --prefix
            OUTPUT_VARIABLE CREDVAULT_QT_MINGW_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    set(CREDVAULT_QT_MINGW_PREFIX "${CREDVAULT_QT_MINGW_PREFIX}" CACHE PATH "Qt built for MinGW")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${CREDVAULT_QT_MINGW_PREFIX}")
