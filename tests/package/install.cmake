# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a fresh scratch prefix, for the package tests.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not install into ${PREFIX}: ${result}")
endif()
