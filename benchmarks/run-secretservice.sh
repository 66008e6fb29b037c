#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the Secret Service benchmark (Release, the `bench-linux` workflow
# preset) into build-bench-linux/ and runs it against a keyring of its own:
# GNOME Keyring's daemon on a private session bus, as the tests have it
# (tests/secretservice/with-keyring.sh). The user's keyring is never reached.
#   bash benchmarks/run-secretservice.sh [credvault-bench-secretservice options, e.g. --quick]
# Takes a few minutes on two cores; run it on a quiet machine. The Markdown
# report goes to standard output and to build-bench-linux/benchmarks/results.md,
# the same figures as JSON to build-bench-linux/benchmarks/results.json. Needs
# the packages of the Secret Service tests (libsecret-1-dev, gnome-keyring,
# dbus); `bash dev.sh bench` installs them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench-linux

# Build output goes to standard error: standard output is the report.
(cd "$root" && cmake --workflow --preset bench-linux) >&2

echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg); figures taken on a busy machine are not comparable." >&2
bash "$root/tests/secretservice/with-keyring.sh" "$build/benchmarks/credvault-bench-secretservice" \
    --json "$build/benchmarks/results.json" \
    --markdown "$build/benchmarks/results.md" \
    "$@"
echo "Figures written to $build/benchmarks/results.md and results.json" >&2
