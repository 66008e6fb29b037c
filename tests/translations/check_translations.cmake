# SPDX-License-Identifier: BSD-3-Clause
# Fails when lupdate would change the checked-in translation source.
set(copy "${WORK_DIR}/credvault-current.ts")
configure_file("${TS_FILE}" "${copy}" COPYONLY)
execute_process(
    COMMAND "${LUPDATE}" ${OPTIONS} "${SOURCE_DIR}/src" "${SOURCE_DIR}/include" -ts "${copy}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed: ${result}")
endif()
file(READ "${TS_FILE}" expected)
file(READ "${copy}" actual)
if(NOT expected STREQUAL actual)
    message(FATAL_ERROR "translations/credvault.ts is out of date: build the credvault_update_translations target")
endif()
