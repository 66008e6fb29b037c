# SPDX-License-Identifier: BSD-3-Clause
# Shows that the reference's build fails on an undocumented public class: runs
# Doxygen with the reference's settings on the public header, once as it is
# (which must pass) and once without the comment of ReadPasswordJob (which must
# fail, naming the class).
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<the reference's Doxyfile>
#         -DHEADER=<credvault.h> -DWORK_DIR=<scratch directory> -P check_undocumented_class.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs Doxygen on <header>; sets <result> to its exit code and <output> to what it said.
function(run_doxygen name header result output)
    set(doxyfile "${WORK_DIR}/${name}.Doxyfile")
    file(WRITE "${doxyfile}" "@INCLUDE = \"${DOXYFILE}\"
INPUT = \"${header}\"
OUTPUT_DIRECTORY = \"${WORK_DIR}/${name}\"
USE_MDFILE_AS_MAINPAGE =
GENERATE_XML = NO
")
    execute_process(COMMAND "${DOXYGEN}" "${doxyfile}" WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE text)
    set(${result} "${code}" PARENT_SCOPE)
    set(${output} "${text}" PARENT_SCOPE)
endfunction()

run_doxygen(documented "${HEADER}" result output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The public header as it is fails Doxygen:\n${output}")
endif()

file(READ "${HEADER}" header)
string(FIND "${header}" "class CREDVAULT_EXPORT ReadPasswordJob" class_start)
string(SUBSTRING "${header}" 0 ${class_start} before)
string(FIND "${before}" "/**" comment_start REVERSE)
string(FIND "${before}" "*/" comment_end REVERSE)
if(class_start EQUAL -1 OR comment_start EQUAL -1 OR comment_end LESS comment_start)
    message(FATAL_ERROR "No /** */ comment found before ReadPasswordJob in ${HEADER}")
endif()
math(EXPR after_comment "${comment_end} + 2")
string(SUBSTRING "${before}" ${after_comment} -1 between)
string(STRIP "${between}" between)
if(NOT between STREQUAL "")
    message(FATAL_ERROR "Something stands between ReadPasswordJob and its comment: ${between}")
endif()
string(SUBSTRING "${header}" 0 ${comment_start} head)
string(SUBSTRING "${header}" ${class_start} -1 tail)
file(WRITE "${WORK_DIR}/credvault.h" "${head}${tail}")

run_doxygen(undocumented "${WORK_DIR}/credvault.h" result output)
if(result EQUAL 0)
    message(FATAL_ERROR "Doxygen passed a header whose class ReadPasswordJob has no comment:\n${output}")
endif()
if(NOT output MATCHES "Compound Credvault::ReadPasswordJob is not documented")
    message(FATAL_ERROR "Doxygen failed, but not for the undocumented class:\n${output}")
endif()
message(STATUS "An undocumented class fails the reference's build")
