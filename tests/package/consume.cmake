# SPDX-License-Identifier: BSD-3-Clause
# Builds the consumer against the installed package and runs its C++ part and,
# with QML, its QML part.
file(REMOVE_RECURSE "${WORK_DIR}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

# A cross build's consumer: its toolchain, the package prefix among the
# target's roots, and its program run through the emulator ("|" for ";").
set(cross_options "")
set(emulator "")
if(TOOLCHAIN_FILE)
    list(APPEND cross_options "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}" "-DCMAKE_FIND_ROOT_PATH=${PREFIX}")
    string(REPLACE "|" ";" emulator "${EMULATOR}")
endif()
run(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DQt6_DIR=${Qt6_DIR}"
    "-DEXPECTED_BACKEND=${BACKEND}" "-DCONSUMER_QML=${QML}" ${cross_options})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run(${emulator} "${WORK_DIR}/build/consumer${EXECUTABLE_SUFFIX}")
if(QML)
    run(${CMAKE_COMMAND} -E env "QML_IMPORT_PATH=${PREFIX}/${QML_INSTALL_DIR}"
        "${WORK_DIR}/build/consumer-qml")
endif()
