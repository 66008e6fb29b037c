#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds Qt Core, Concurrent and Test for 64-bit Windows (MinGW-w64, posix
# threads) from Debian's source of the host's Qt, once, into a cache outside
# the clone keyed on the Qt version, and prints the prefix that the windows
# preset takes as CMAKE_PREFIX_PATH. Does nothing when the cache is complete
# (its stamp file is written last). Debian has no Qt for MinGW; its qt6-base
# source is the same version as the host Qt, whose moc and rcc the cross
# build uses.
#
#   tests/windows/build-qt-mingw.sh            build if missing, print the prefix
#   tests/windows/build-qt-mingw.sh --prefix   print the prefix only
#
# Needs dpkg-dev (apt-get source) and a deb-src line for the machine's Debian
# suite: when apt has none, one is added in a sources file of its own
# (/etc/apt/sources.list.d/credvault-qt-source.list), on the mirror the
# machine's own lists use.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/[+-].*//')
cache=${XDG_CACHE_HOME:-$HOME/.cache}/credvault
prefix=$cache/qt-$qt_version-mingw-x86_64
stamp=$prefix/.complete

if [ "${1:-}" = --prefix ]; then
    echo "$prefix"
    exit 0
fi
if [ -f "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

work=$cache/qt-$qt_version-mingw-x86_64.work
mkdir -p "$work"
cd "$work"

# The source, unpacked with Debian's patches: the host Qt is built from it too.
source_dir=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
if [ -z "$source_dir" ] || [ ! -f "$source_dir/.unpacked" ]; then
    if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:'; then
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        mirror=$(grep -rhoE '(URIs:|deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
            grep -v security | head -n 1 | awk '{print $2}')
        mirror=${mirror:-http://deb.debian.org/debian}
        echo "Adding deb-src $mirror $codename main (/etc/apt/sources.list.d/credvault-qt-source.list)" >&2
        echo "deb-src $mirror $codename main" | as_root tee /etc/apt/sources.list.d/credvault-qt-source.list >/dev/null
        as_root apt-get update -qq
    fi
    rm -rf "$work"/qt6-base[-_]*
    apt-get source -qq qt6-base >&2
    source_dir=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
    touch "$source_dir/.unpacked"
fi

# Core, Concurrent and Test only: every other module and feature that would
# pull in a library of its own is off, as are Qt's own tests and examples.
build_dir=$work/build
start=$SECONDS
rm -rf "$build_dir" "$prefix"
cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF -DFEATURE_qmake=OFF \
    -DFEATURE_androiddeployqt=OFF -DFEATURE_separate_debug_info=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_concurrent=ON -DFEATURE_testlib=ON \
    >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
configured=$SECONDS
cmake --build "$build_dir" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
built=$SECONDS
cmake --install "$build_dir" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
installed=$SECONDS
echo "Qt $qt_version for MinGW: configure $((configured - start)) s, build $((built - configured)) s," \
    "install $((installed - built)) s, $(du -sh "$prefix" | cut -f1) in $prefix" >&2
# The build tree is not needed again: only the installed prefix is.
rm -rf "$build_dir"
touch "$stamp"
echo "$prefix"
