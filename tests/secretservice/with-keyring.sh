#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Runs a command against a Secret Service of its own: GNOME Keyring's daemon on a
# private D-Bus session bus, with HOME and the XDG directories in a temporary
# directory, and a login keyring unlocked with a test password. The user's own
# keyring and session bus are never reached.
#   with-keyring.sh COMMAND [ARGUMENTS...]
set -euo pipefail

if [ -z "${CREDVAULT_KEYRING_SESSION:-}" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL \
        HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
        XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
        CREDVAULT_KEYRING_SESSION=1 \
        dbus-run-session -- "${BASH_SOURCE[0]}" "$@" || status=$?
    exit $status
fi

# Inside the private session: the daemon creates the login keyring with the
# password and makes it the default collection.
echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gnome-keyring-daemon --start --components=secrets >/dev/null
# The daemon leaves when the session's bus goes away with this command.
exec "$@"
