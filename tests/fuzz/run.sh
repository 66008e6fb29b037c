#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the fuzzers with clang-14 and libFuzzer into build-fuzz/ (the `fuzz`
# workflow preset, which also replays the seed corpus once) and runs each for a
# bounded time on a copy of its seed corpus.
#   tests/fuzz/run.sh
# CREDVAULT_FUZZ_SECONDS sets the time per fuzzer (default 60). Exits non-zero
# when a fuzzer finds a crash; the input is kept in build-fuzz/artifacts.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-fuzz
seconds=${CREDVAULT_FUZZ_SECONDS:-60}

(cd "$root" && cmake --workflow --preset fuzz)

for fuzzer in entryrecord; do
    # New inputs that the run finds go to the copy, never into the checked-in seeds.
    corpus=$build/corpus/$fuzzer
    rm -rf "$corpus"
    mkdir -p "$corpus" "$build/artifacts"
    cp "$here/corpus/$fuzzer"/* "$corpus"/
    log=$build/fuzz_$fuzzer.log
    echo "fuzz_$fuzzer: ${seconds}s on $(ls "$corpus" | wc -l) seed inputs"
    status=0
    "$build/tests/fuzz/fuzz_$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$fuzzer-" "$corpus" >"$log" 2>&1 || status=$?
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log" || true
    if [ $status -ne 0 ]; then
        tail -n 40 "$log"
        echo "fuzz_$fuzzer failed (exit $status); log: $log" >&2
        exit 1
    fi
done
