#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets up a Debian 12 machine for Credvault, builds it and runs one thing:
#   dev.sh demo    build the example program (no tests) on the Secret Service
#                  backend and on the host platform layer, and run its demo with
#                  each: the first against a GNOME Keyring of its own
#   dev.sh test    build and run the whole test suite and the checks (CI runs this),
#                  the Secret Service backend's against GNOME Keyring, KeePassXC
#                  and KWallet included, the Windows backend's under Wine,
#                  and build the API reference (build-docs/docs/html)
#   dev.sh bench   build (Release) and run the benchmarks: the host platform's,
#                  then the Secret Service backend's against a keyring of their own
#   dev.sh bench host|secretservice|windows [OPTIONS...]
#                  one of them, with the options of its program
# Missing packages are installed with apt-get (as root, or through sudo). The
# builds themselves are the CMake workflow presets of CMakePresets.json.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-l10n-tools openjdk-17-jdk-headless)
# The QML module, its tests and the QML example: Qt Qml/Quick and the QML modules they import.
packages+=(qt6-declarative-dev qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qttest)
# The test command also builds with sanitizers, runs a fuzzer (clang's libFuzzer),
# runs the code that needs no JVM under ThreadSanitizer (clang's runtime) and
# builds the API reference (Doxygen), linked to Qt's reference through the tag
# files of Qt's documentation (Debian has them for Qt 5 only).
test_packages=(clang-14 libclang-rt-14-dev doxygen qtbase5-doc-dev qtdeclarative5-doc-dev)
# ...and builds the Secret Service backend, tested against GNOME Keyring's daemon
# on a private session bus (tests/secretservice/with-keyring.sh), queried with
# gdbus, with secret-tool for interop. The demo runs the example program against
# that daemon too.
linux_packages=(libsecret-1-dev gnome-keyring dbus dbus-daemon libsecret-tools libglib2.0-bin)
# The tests also run against KeePassXC and KWallet (kwalletd5, whose encrypted
# sessions need the QCA plugins, started by a Python script).
provider_packages=(keepassxc libkf5wallet-bin libqca-qt5-2-plugins python3)
# ...and cross-builds the code that needs no JVM for arm64, to run under qemu.
cross_architecture=arm64
cross_packages=(g++-aarch64-linux-gnu qemu-user "qt6-base-dev:$cross_architecture")
# ...and cross-builds the Windows backend with MinGW-w64, against a Qt for
# MinGW built once from Debian's source of the host's Qt (apt-get source, from
# dpkg-dev), and runs its tests under Wine.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 dpkg-dev)

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

usage() {
    echo "usage: $0 demo|test|bench" >&2
    exit 2
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

install_missing_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    for package in "${missing[@]}"; do
        if [[ $package == *:* ]] && ! dpkg --print-foreign-architectures | grep -qx "${package##*:}"; then
            as_root dpkg --add-architecture "${package##*:}"
        fi
    done
    as_root apt-get update -qq
    # Packages of another architecture must match the versions of the installed
    # ones; should apt want to remove anything for that, leave the machine alone.
    local removals
    removals=$(DEBIAN_FRONTEND=noninteractive apt-get install -s --no-install-recommends "${missing[@]}" | grep '^Remv' || true)
    if [ -n "$removals" ]; then
        echo "Installing ${missing[*]} would remove packages; not installing:" >&2
        echo "$removals" >&2
        exit 1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Builds Qt for MinGW unless its cache is complete, then runs the windows
# workflow, and stops the wineserver of the tests' Wine prefix.
windows_workflow() {
    local preset=$1 status=0
    bash "$root/tests/windows/build-qt-mingw.sh" >/dev/null || return
    cmake --workflow --preset "$preset" || status=$?
    CREDVAULT_WINEPREFIX="$root/build-windows/wineprefix" "$root/tests/windows/wine-run.sh" --stop
    return $status
}

# Runs every step of the test command even when one fails, and sums them up.
failed_steps=()
summary=()
run_step() {
    local name=$1
    shift
    local start=$SECONDS status=0
    echo "=== $name"
    "$@" || status=$?
    local result="passed"
    if [ $status -ne 0 ]; then
        result="FAILED (exit $status)"
        failed_steps+=("$name")
    fi
    summary+=("$(printf '%-40s %-20s %4d s' "$name" "$result" $((SECONDS - start)))")
}

[ $# -ge 1 ] || usage
case "$1" in
demo)
    install_missing_packages "${packages[@]}" "${linux_packages[@]}"
    # The backend a Linux application ships with, against a keyring of the
    # demo's own on a private session bus, started as the tests start it:
    # never the user's keyring.
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target credvault-example
    echo "=== The Secret Service backend (build-linux/), against a private GNOME Keyring"
    "$root/tests/secretservice/with-keyring.sh" "$root/build-linux/examples/credvault-example" demo
    echo "=== The Android Keystore backend on the host platform layer (build/): a stand-in whose keys are not protected"
    cmake --workflow --preset demo
    "$root/build/examples/credvault-example" demo
    ;;
test)
    install_missing_packages "${packages[@]}" "${test_packages[@]}" "${linux_packages[@]}" "${provider_packages[@]}" "${cross_packages[@]}" "${windows_packages[@]}"
    run_step "API reference" cmake --workflow --preset docs
    run_step "host build and tests" cmake --workflow --preset host
    run_step "Secret Service build and tests" cmake --workflow --preset linux
    run_step "sources against Qt's JNI headers" cmake --workflow --preset qt-jni-headers
    run_step "aarch64 tests under qemu" cmake --workflow --preset aarch64
    run_step "Windows build and tests under Wine" windows_workflow windows
    run_step "ThreadSanitizer" cmake --workflow --preset tsan
    run_step "sanitizer build and tests" bash "$root/tests/sanitizers/run.sh"
    run_step "fuzzers" bash "$root/tests/fuzz/run.sh"
    echo "=== summary"
    printf '%s\n' "${summary[@]}"
    if [ ${#failed_steps[@]} -ne 0 ]; then
        echo "Failed: ${failed_steps[*]}" >&2
        exit 1
    fi
    ;;
bench)
    case "${2:-}" in
    host)
        install_missing_packages "${packages[@]}"
        bash "$root/benchmarks/run.sh" "${@:3}"
        ;;
    secretservice)
        install_missing_packages "${packages[@]}" "${linux_packages[@]}"
        bash "$root/benchmarks/run-secretservice.sh" "${@:3}"
        ;;
    windows)
        install_missing_packages "${packages[@]}" "${windows_packages[@]}"
        bash "$root/benchmarks/run-windows.sh" "${@:3}"
        ;;
    *)
        install_missing_packages "${packages[@]}" "${linux_packages[@]}"
        bash "$root/benchmarks/run.sh" "${@:2}"
        # The options are the host program's; both programs know --quick.
        secretservice_options=()
        for option in "${@:2}"; do
            [ "$option" = --quick ] && secretservice_options+=(--quick)
        done
        bash "$root/benchmarks/run-secretservice.sh" "${secretservice_options[@]}"
        ;;
    esac
    ;;
*)
    usage
    ;;
esac
