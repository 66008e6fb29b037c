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

run(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DQt6_DIR=${Qt6_DIR}"
    "-DEXPECTED_BACKEND=${BACKEND}" "-DCONSUMER_QML=${QML}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer")
if(QML)
    run(${CMAKE_COMMAND} -E env "QML_IMPORT_PATH=${PREFIX}/${QML_INSTALL_DIR}"
        "${WORK_DIR}/build/consumer-qml")
endif()
