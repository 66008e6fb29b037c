# SPDX-License-Identifier: BSD-3-Clause
#
# Cross-built for Windows, the tests run under Wine through
# tests/windows/wine-run.sh, in a Wine prefix of the build's own, with the
# DLLs of Qt, of MinGW's runtime and of the library on Wine's path.
get_target_property(_credvault_qtcore_location Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _credvault_qtcore_location)
    get_target_property(_credvault_qtcore_location Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_credvault_qt_bin "${_credvault_qtcore_location}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _credvault_runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_credvault_runtime_dir "${_credvault_runtime_dll}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE _credvault_pthread_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_credvault_pthread_dir "${_credvault_pthread_dll}" DIRECTORY)

set(CREDVAULT_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The Wine prefix in which the tests run")
set(_credvault_wine_runtime_path "${_credvault_qt_bin}:${_credvault_runtime_dir}:${_credvault_pthread_dir}")

# credvault_wine_emulator(<variable> <directory>) sets <variable> to a command
# that runs a Windows program under Wine, its DLLs found first in <directory>,
# then in Qt's and MinGW's.
function(credvault_wine_emulator variable directory)
    set(${variable}
        env "CREDVAULT_WINEPREFIX=${CREDVAULT_WINEPREFIX}"
        "CREDVAULT_WINEPATH=${directory}:${_credvault_wine_runtime_path}"
        "${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh"
        PARENT_SCOPE)
endfunction()

# The build's programs find the library's DLL in src/.
credvault_wine_emulator(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/src")
