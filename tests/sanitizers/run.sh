#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitizers/ and runs the test suite there: the `sanitizers`
# workflow preset, which holds the flags and the sanitizer options of the runs.
#   tests/sanitizers/run.sh
# Exits non-zero when the build fails or any test fails or reports an error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

start=$SECONDS
cmake --workflow --preset sanitizers
echo "sanitizer build: configured, built and tested in $((SECONDS - start)) s"
