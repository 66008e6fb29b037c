#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the benchmark program (Release) and runs it:
#   bash benchmarks/run.sh [BUILD_DIR] [credvault-bench options, e.g. --quick]
# BUILD_DIR defaults to build-bench in the source tree. Takes about a minute on
# two cores; run it on a quiet machine. The Markdown report goes
# to standard output and to BUILD_DIR/benchmarks/results.md, the same figures
# as JSON to BUILD_DIR/benchmarks/results.json. Installs nothing: the packages
# are those that `bash dev.sh demo` installs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
if [ $# -ge 1 ] && [[ $1 != -* ]]; then
    build=$1
    shift
fi

# Build output goes to standard error: standard output is the report.
{
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCREDVAULT_BUILD_BENCHMARKS=ON
    cmake --build "$build" --parallel "$(nproc)" --target credvault-bench
} >&2

# JNI checks (as the tests set them) would be measured along with the library.
unset JAVA_TOOL_OPTIONS
echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg); figures taken on a busy machine are not comparable." >&2
# The settings files go next to the build, on the disk, as an application's would.
"$build/benchmarks/credvault-bench" \
    --settings-dir "$build/benchmarks" \
    --json "$build/benchmarks/results.json" \
    --markdown "$build/benchmarks/results.md" \
    "$@"
echo "Figures written to $build/benchmarks/results.md and results.json" >&2
