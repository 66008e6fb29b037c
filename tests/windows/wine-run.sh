#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Runs a Windows program of the windows preset's build under Wine, as ctest's
# CMAKE_CROSSCOMPILING_EMULATOR:
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
#   wine-run.sh --stop       stop the prefix's wineserver
# The Wine prefix is the build's own (CREDVAULT_WINEPREFIX, set by the preset),
# made once with wineboot. Its wineserver is started here, persistent and with
# its standard streams on /dev/null: started by a test, it would inherit that
# test's output pipe and hold it open, and ctest would wait for it.
# CREDVAULT_WINEPATH names, separated by ":", the directories of the DLLs (Qt's, MinGW's
# runtime, the library's). Wine passes no QT_* variable to the program:
# WINEQT_FORCE_STDERR_LOGGING arrives as QT_FORCE_STDERR_LOGGING, without which
# Qt Test's output would go nowhere.
set -euo pipefail

export WINEPREFIX=${CREDVAULT_WINEPREFIX:?set by the windows preset}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe,mscoree,mshtml=}
export WINEQT_FORCE_STDERR_LOGGING=1

if [ "${1:-}" = --stop ]; then
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 </dev/null || true
    exit 0
fi

mkdir -p "$(dirname "$WINEPREFIX")"
(
    # One test makes the prefix; the others wait for it.
    flock 9
    if [ ! -f "$WINEPREFIX/.credvault-ready" ]; then
        wineboot -i >/dev/null 2>&1 </dev/null 9>&-
        wineserver -w >/dev/null 2>&1 </dev/null 9>&-
        touch "$WINEPREFIX/.credvault-ready"
    fi
    # Fails at once when the prefix's server runs already. Nor does it keep
    # the lock: it would hold it for as long as it runs. A new server's
    # services (winedevice.exe) start with its first program, and would hold
    # that program's streams open as the server would: a program of our own
    # starts them.
    if wineserver -p >/dev/null 2>&1 </dev/null 9>&-; then
        wine cmd /c exit >/dev/null 2>&1 </dev/null 9>&- || true
    fi
) 9>"$WINEPREFIX.lock"

WINEPATH=""
IFS=':' read -r -a directories <<<"${CREDVAULT_WINEPATH:-}"
for directory in "${directories[@]}"; do
    [ -n "$directory" ] && WINEPATH+="${WINEPATH:+;}Z:$directory"
done
export WINEPATH
exec wine "$@"
