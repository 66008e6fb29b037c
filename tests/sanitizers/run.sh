#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# into the given build directory and runs the test suite there:
#   tests/sanitizers/run.sh <build dir>
# Exits non-zero when the build fails or any test fails or reports an error.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
jobs=$(nproc)

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 keeps the instrumented tests quick; -g1 is enough for file:line in reports.
cflags="-O1 -g1 $sanitize"

start=$SECONDS
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCREDVAULT_BUILD_TESTS=ON \
    -DCREDVAULT_BUILD_EXAMPLES=ON
cmake --build "$build" --parallel "$jobs"
echo "sanitizer build: configured and built in $((SECONDS - start)) s"

# Every test process runs the host JVM, which lives on signals: SIGSEGV for its
# null checks and safepoints, SIGBUS, SIGFPE and SIGILL as well. The sanitizer
# runtime must leave them to it. libjvm is not instrumented; what it allocates
# stays until the process ends, so its "leaks" are suppressed, and leaks of
# everything else are still reported.
export ASAN_OPTIONS="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=1:exitcode=23"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=24"
# The package test builds a small application against the installed library;
# it has to be instrumented the same way to load it.
export CXXFLAGS="$cflags"
export LDFLAGS="$sanitize"

start=$SECONDS
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
echo "sanitizer build: tests ran in $((SECONDS - start)) s"
