# SPDX-License-Identifier: BSD-3-Clause
# Configures the project in components/ against the installed package: the QML
# component optional or required, with Qt Qml there or hidden.
function(configure_components name expect_success)
    set(build_dir "${WORK_DIR}/components-${name}")
    file(REMOVE_RECURSE "${build_dir}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/components" -B "${build_dir}" -G "${GENERATOR}"
            "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DQt6_DIR=${Qt6_DIR}" ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expect_success AND NOT result EQUAL 0)
        message(FATAL_ERROR "${name}: the configure failed:\n${output}")
    elseif(NOT expect_success AND result EQUAL 0)
        message(FATAL_ERROR "${name}: the configure succeeded, though it must fail:\n${output}")
    endif()
    message(STATUS "${name}: as expected")
endfunction()

set(no_qt_qml -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Qml=ON)
configure_components(optional-without-qt-qml TRUE -DREQUIRE_QML=OFF -DEXPECT_QML=OFF ${no_qt_qml})
configure_components(required-without-qt-qml FALSE -DREQUIRE_QML=ON ${no_qt_qml})
if(QML)
    configure_components(optional TRUE -DREQUIRE_QML=OFF -DEXPECT_QML=ON)
    configure_components(required TRUE -DREQUIRE_QML=ON -DEXPECT_QML=ON)
else()
    configure_components(required-not-built FALSE -DREQUIRE_QML=ON)
endif()
