#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets up a Debian 12 machine for Credvault, builds it and runs one thing:
#   dev.sh demo    build and run the example program's demo
#   dev.sh test    build and run the whole test suite
#   dev.sh bench   build (Release) and run the benchmarks
# Missing packages are installed with apt-get (as root, or through sudo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${CREDVAULT_BUILD_DIR:-$root/build}

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-l10n-tools openjdk-17-jdk-headless)
# The test command also builds with sanitizers and runs a fuzzer (clang's libFuzzer).
test_packages=(clang-14 libclang-rt-14-dev)

usage() {
    echo "usage: $0 demo|test|bench" >&2
    exit 2
}

install_missing_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" --parallel "$(nproc)"
}

[ $# -ge 1 ] || usage
case "$1" in
demo)
    install_missing_packages "${packages[@]}"
    configure_and_build -DCREDVAULT_BUILD_EXAMPLES=ON
    "$build/examples/credvault-example" demo
    ;;
test)
    install_missing_packages "${packages[@]}" "${test_packages[@]}"
    configure_and_build -DCREDVAULT_BUILD_TESTS=ON
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
    bash "$root/tests/sanitizers/run.sh" "$build-sanitizers"
    bash "$root/tests/fuzz/run.sh" "$build-fuzz"
    ;;
bench)
    install_missing_packages "${packages[@]}"
    bash "$root/benchmarks/run.sh" "$build-bench" "${@:2}"
    ;;
*)
    usage
    ;;
esac
