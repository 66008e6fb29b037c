#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the benchmark program (Release, the `bench` workflow preset) into
# build-bench/ and runs it:
#   bash benchmarks/run.sh [credvault-bench options, e.g. --quick]
# Takes about a minute on two cores; run it on a quiet machine. The Markdown
# report goes to standard output and to build-bench/benchmarks/results.md, the
# same figures as JSON to build-bench/benchmarks/results.json. Installs nothing:
# the packages are those that `bash dev.sh demo` installs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench

# Build output goes to standard error: standard output is the report.
(cd "$root" && cmake --workflow --preset bench) >&2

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
