# SPDX-License-Identifier: BSD-3-Clause
# Fails when lupdate would change the checked-in message list or a catalogue,
# and when a catalogue has a message without a finished translation.
foreach(ts_file IN LISTS TS_FILE CATALOGUES)
    get_filename_component(name "${ts_file}" NAME)
    set(copy "${WORK_DIR}/current-${name}")
    configure_file("${ts_file}" "${copy}" COPYONLY)
    execute_process(
        COMMAND "${LUPDATE}" ${OPTIONS} "${SOURCE_DIR}/src" "${SOURCE_DIR}/include" -ts "${copy}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}: ${result}")
    endif()
    file(READ "${ts_file}" expected)
    file(READ "${copy}" actual)
    if(NOT expected STREQUAL actual)
        message(FATAL_ERROR "translations/${name} is out of date: build the credvault_update_translations target")
    endif()
endforeach()

foreach(catalogue IN LISTS CATALOGUES)
    get_filename_component(name "${catalogue}" NAME)
    file(STRINGS "${catalogue}" unfinished REGEX "<translation type=\"(unfinished|vanished|obsolete)\"")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        message(FATAL_ERROR "translations/${name} has ${count} messages without a finished translation")
    endif()
endforeach()
