#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the Windows Credential Manager benchmark (Release, the `bench-windows`
# workflow preset) into build-bench-windows/ and runs it under Wine, in a Wine
# prefix of its own (build-bench-windows/wineprefix), whose wineserver it stops
# afterwards; Qt for MinGW is built first when its cache is missing.
#   bash benchmarks/run-windows.sh [--quick]
# The Markdown table goes to standard output. Wine's Credential Manager keeps
# credentials in its registry, in the calling process: its figures are not
# Windows', whose calls go to the LSA.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench-windows

# Build output goes to standard error: standard output is the report.
bash "$root/tests/windows/build-qt-mingw.sh" >/dev/null
(cd "$root" && cmake --workflow --preset bench-windows) >&2

echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg); figures taken on a busy machine are not comparable." >&2
qt=$(bash "$root/tests/windows/build-qt-mingw.sh" --prefix)
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
export CREDVAULT_WINEPREFIX=$build/wineprefix
export CREDVAULT_WINEPATH=$build/src:$qt/bin:$runtime:$pthread
status=0
"$root/tests/windows/wine-run.sh" "$build/benchmarks/credvault-bench-windows.exe" "$@" || status=$?
"$root/tests/windows/wine-run.sh" --stop
exit $status
