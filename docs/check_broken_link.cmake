# SPDX-License-Identifier: BSD-3-Clause
# Shows that the reference's pages fail on a link to what does not exist: runs
# markdown_pages.py on the pages as they are (which must pass) and with a
# README that links to a missing section of its own, a missing section of a
# page of docs/ and a missing file (which must fail, naming each).
#   cmake -DPYTHON=<python3> -DSCRIPT=<markdown_pages.py> -DSOURCE_DIR=<source>
#         -DPAGES=<FILE=LABEL list> -DWORK_DIR=<scratch directory> -P check_broken_link.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND "${PYTHON}" "${SCRIPT}" "${SOURCE_DIR}" "${WORK_DIR}/as-is" ${PAGES}
    RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The pages as they are fail:\n${output}")
endif()

file(READ "${SOURCE_DIR}/README.md" readme)
file(WRITE "${WORK_DIR}/README.md" "${readme}
See [a section](#no-such-section), [an Android one](docs/android.md#no-such-section)
and [a page](docs/no-such-page.md); [the Android page](docs/android.md) is there.
")
list(TRANSFORM PAGES REPLACE "^README\\.md=([^=]*)$" "README.md=\\1=${WORK_DIR}/README.md")
execute_process(COMMAND "${PYTHON}" "${SCRIPT}" "${SOURCE_DIR}" "${WORK_DIR}/broken" ${PAGES}
    RESULT_VARIABLE result ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "A README with broken links passed:\n${output}")
endif()
foreach(expected
        "README.md:[0-9]+: links to a section that does not exist: #no-such-section"
        "README.md:[0-9]+: links to a section that does not exist: docs/android.md#no-such-section"
        "README.md:[0-9]+: links to a file that does not exist: docs/no-such-page.md")
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "The broken links failed, but not with '${expected}':\n${output}")
    endif()
endforeach()
if(output MATCHES "docs/android.md\n|docs/android.md$")
    message(FATAL_ERROR "A link that works was reported:\n${output}")
endif()
message(STATUS "A link to a section that does not exist fails the reference's build")
