#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Runs a command against a Secret Service of its own: GNOME Keyring's daemon on a
# private D-Bus session bus, with HOME and the XDG directories in a temporary
# directory, and a login keyring unlocked with a test password. The user's own
# keyring and session bus are never reached.
#   with-keyring.sh COMMAND [ARGUMENTS...]
# With CREDVAULT_BUS_MAX_MESSAGE_SIZE set, the bus takes messages up to that
# many bytes and drops a connection that sends a larger one.
set -euo pipefail

if [ -z "${CREDVAULT_KEYRING_SESSION:-}" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    bus_config=()
    if [ -n "${CREDVAULT_BUS_MAX_MESSAGE_SIZE:-}" ]; then
        cat >"$scratch/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <limit name="max_message_size">$CREDVAULT_BUS_MAX_MESSAGE_SIZE</limit>
</busconfig>
EOF
        bus_config=(--config-file="$scratch/bus.conf")
    fi
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL \
        HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
        XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
        CREDVAULT_KEYRING_SESSION=1 \
        dbus-run-session "${bus_config[@]}" -- "${BASH_SOURCE[0]}" "$@" || status=$?
    exit $status
fi

# Inside the private session: the daemon creates the login keyring with the
# password and makes it the default collection.
echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gnome-keyring-daemon --start --components=secrets >/dev/null
# The daemon leaves when the session's bus goes away with this command.
exec "$@"
