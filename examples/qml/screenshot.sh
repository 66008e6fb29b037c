#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the QML example and saves a picture of its window, drawn by the
# offscreen platform, as examples/qml/screenshot.png (shown in the README).
# It builds in a directory of its own, build-screenshot/, so that it never
# reconfigures a build of yours (build/ is the host preset's).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
build=$root/build-screenshot
cmake --preset host -B "$build" -DCREDVAULT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target credvault-qml-example
keystore=$(mktemp -d)
settings=$(mktemp -d)
trap 'rm -rf "$keystore" "$settings"' EXIT
# A keystore and settings of their own: the picture shows only its sample entry.
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_CONFIG_HOME="$settings" \
    "$build/examples/qml/credvault-qml-example" --keystore "$keystore/keys" \
    --screenshot "$root/examples/qml/screenshot.png"
echo "Saved examples/qml/screenshot.png"
