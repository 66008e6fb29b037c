#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Runs a command against a Secret Service of its own: a provider's daemon on a
# private D-Bus session bus whose configuration has no service directories (so
# nothing starts by activation), with HOME, TMPDIR and the XDG directories in a
# scratch directory. The user's own keyring and session bus are never reached.
#   with-keyring.sh [--provider=NAME] [--keep=DIR] COMMAND [ARGUMENTS...]
# NAME, by default $CREDVAULT_SECRET_PROVIDER or else gnome-keyring, is one of
#   gnome-keyring  GNOME Keyring's daemon; its login keyring, unlocked with a test password
#   keepassxc      KeePassXC offscreen, with a database of its own that exposes its root group
#   kwallet        kwalletd5 with its Secret Service API; its wallet opened as at login
# The command starts once the provider's default alias answers with an unlocked
# collection (KWallet's reports Locked until asked to Unlock, which needs no dialog:
# this script asks). It sees these variables:
#   CREDVAULT_KEYRING_SESSION=1
#   CREDVAULT_SECRET_PROVIDER   the provider's name
#   CREDVAULT_PROVIDER_STOP     command lines, with words in double quotes where needed
#   CREDVAULT_PROVIDER_START    (as QProcess::splitCommand and sh -c read them), that
#   CREDVAULT_PROVIDER_RESTART  act on the provider and return when done: exit status 0,
#   CREDVAULT_PROVIDER_LOCK     or 1 with a message on standard error.
#     stop      ends the daemon once it has saved what it holds (GNOME Keyring:
#               SIGTERM; KeePassXC: its appExit call; KWallet: its sync call, then
#               SIGTERM), and waits until its bus name has gone. With --unsaved, the
#               daemon gets SIGKILL at once, as in a crash: KeePassXC then loses the
#               changes since it started (keepassxc.ini says why), KWallet those of
#               the last seconds;
#     start     starts it again on the same data and waits until it is ready as above.
#               With --locked, the default collection stays as the daemon loads it
#               without a password: GNOME Keyring's login keyring locked from disk
#               (its attributes hashed), KeePassXC's database locked behind an unlock
#               dialog, KWallet's collection reporting Locked;
#     restart   stop, then start (takes --unsaved and --locked);
#     lock      locks the default collection with Service.Lock, running its prompt
#               where the provider returns one, and waits until it reports Locked.
#               An Unlock then: GNOME Keyring dismisses its prompt at once (no
#               prompter); KeePassXC and KWallet wait on a dialog nobody answers.
# With CREDVAULT_BUS_MAX_MESSAGE_SIZE set, the bus takes messages up to that
# many bytes and drops a connection that sends a larger one.
# The daemons and the bus end with the command and the scratch directory goes;
# should this script be killed, a watchdog it leaves behind does that. With
# --keep=DIR the scratch directory is DIR, made when missing and kept: the
# provider then saves and stops, and the next run with the same DIR finds the
# keyring as the last one left it (to try the examples across commands).
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script="$script_dir/$(basename "${BASH_SOURCE[0]}")"
readonly secrets=org.freedesktop.secrets
readonly service_path=/org/freedesktop/secrets
readonly ready_seconds=30
readonly password=test

fail() {
    echo "with-keyring.sh: $*" >&2
    exit 1
}

# A process that has ended may stay a zombie when nobody reaps it.
alive() {
    local state
    state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

# The environment of the private session, taken from the scratch directory
# alone, so that a command a test runs reaches the same bus and files whatever
# the test changed in its own environment.
enter_session() {
    scratch=$1
    provider=$(<"$scratch/provider")
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
        XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp"
    DBUS_SESSION_BUS_ADDRESS=$(<"$scratch/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
}

cleanup() {
    local dir=$1 file pid
    [ -d "$dir" ] || return 0
    for file in provider.pid bus.pid; do
        pid=$(cat "$dir/$file" 2>/dev/null) || continue
        if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    done
    [ -e "$dir/kept" ] || rm -rf "$dir"
}

# D-Bus calls to the Secret Service, with gdbus: each prints its reply as a GVariant.
secret_call() {
    gdbus call --session --timeout 5 --dest $secrets --object-path "$1" --method "$2" "${@:3}"
}

# The path of the default alias's collection; fails while there is none.
default_collection() {
    local reply path
    reply=$(secret_call $service_path org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null) || return 1
    path=$(sed -n "s/^(objectpath '\(.*\)',)$/\1/p" <<<"$reply")
    [ -n "$path" ] && [ "$path" != / ] && echo "$path"
}

# Prints true or false.
collection_locked() {
    secret_call "$1" org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null |
        sed -n 's/^(<\(true\|false\)>,)$/\1/p'
}

# Service.Lock and Service.Unlock reply (objects done, prompt); "/" is no prompt.
# A prompt shows no dialog for what this script asks, and completes by itself.
run_with_prompt() {
    local reply prompt
    reply=$(secret_call $service_path "org.freedesktop.Secret.Service.$1" "['$2']") || return 1
    prompt=$(sed -n "s/.*objectpath '\([^']*\)')$/\1/p" <<<"$reply")
    [ -z "$prompt" ] || [ "$prompt" = / ] || secret_call "$prompt" org.freedesktop.Secret.Prompt.Prompt "''" >/dev/null
}

bus_name_owned() {
    local reply
    reply=$(gdbus call --session --timeout 5 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner $secrets 2>/dev/null) || return 1
    [ "$reply" = "(true,)" ]
}

provider_failed() {
    echo "with-keyring.sh: $provider: $*; its output:" >&2
    tail -n 20 "$scratch/provider.log" >&2 || true
    exit 1
}

# Creates the provider's data once per scratch directory.
prepare_provider() {
    case $provider in
    keepassxc)
        # The Secret Service shows only a group the database exposes: the root group,
        # by its UUID in braces, which the XML export gives in base64.
        local dir="$scratch/keepassxc" root hex
        mkdir -p "$dir"
        cp "$script_dir/keepassxc.ini" "$dir/keepassxc.ini"
        printf '%s\n%s\n' $password $password | keepassxc-cli db-create -p -t 100 "$dir/new.kdbx" \
            >>"$scratch/provider.log" 2>&1 || provider_failed "keepassxc-cli db-create failed"
        printf '%s\n' $password | keepassxc-cli export -f xml "$dir/new.kdbx" 2>>"$scratch/provider.log" \
            >"$dir/new.xml" || provider_failed "keepassxc-cli export failed"
        root=$(sed -n '/<Root>/,$ s:.*<UUID>\(.*\)</UUID>.*:\1:p' "$dir/new.xml" | head -n 1)
        hex=$(base64 -d <<<"$root" | od -An -tx1 | tr -d ' \n')
        [ ${#hex} -eq 32 ] || provider_failed "no root group UUID in the database's export"
        local exposed="{${hex:0:8}-${hex:8:4}-${hex:12:4}-${hex:16:4}-${hex:20:12}}"
        sed "s:</Meta>:<CustomData><Item><Key>FDO_SECRETS_EXPOSED_GROUP</Key><Value>$exposed</Value></Item></CustomData></Meta>:" \
            "$dir/new.xml" >"$dir/exposed.xml"
        printf '%s\n%s\n' $password $password | keepassxc-cli import -p -t 100 "$dir/exposed.xml" \
            "$dir/test.kdbx" >>"$scratch/provider.log" 2>&1 || provider_failed "keepassxc-cli import failed"
        rm "$dir/new.kdbx" "$dir/new.xml" "$dir/exposed.xml"
        ;;
    kwallet)
        cat >"$XDG_CONFIG_HOME/kwalletrc" <<EOF
[Wallet]
Enabled=true
First Use=false
Use One Wallet=true
Default Wallet=kdewallet
Local Wallet=kdewallet
Close When Idle=false
Leave Open=true
Prompt on Open=false

[org.freedesktop.secrets]
apiEnabled=true
EOF
        # Its first start creates the wallet but offers no collection for it;
        # the next start does.
        start_daemon
        local deadline=$((SECONDS + ready_seconds))
        until [ "$(kwallet_call isOpen kdewallet)" = "(true,)" ]; do
            alive "$(<"$scratch/provider.pid")" || provider_failed "kwalletd5 ended"
            [ $SECONDS -lt $deadline ] || provider_failed "the wallet was not created"
            sleep 0.1
        done
        stop_provider
        ;;
    esac
}

start_daemon() {
    local locked=${1:-}
    local log="$scratch/provider.log"
    case $provider in
    gnome-keyring)
        if [ -n "$locked" ]; then
            (gnome-keyring-daemon --foreground --components=secrets </dev/null >>"$log" 2>&1 &
                echo $! >"$scratch/provider.pid")
        else
            # The password creates the login keyring, or unlocks it.
            (printf %s $password | gnome-keyring-daemon --foreground --unlock --components=secrets >>"$log" 2>&1 &
                echo $! >"$scratch/provider.pid")
        fi
        ;;
    keepassxc)
        local dir="$scratch/keepassxc"
        local command=(keepassxc --config "$dir/keepassxc.ini" --localconfig "$dir/local.ini")
        if [ -n "$locked" ]; then
            (QT_QPA_PLATFORM=offscreen "${command[@]}" "$dir/test.kdbx" </dev/null >>"$log" 2>&1 &
                echo $! >"$scratch/provider.pid")
        else
            (printf '%s\n' $password | QT_QPA_PLATFORM=offscreen "${command[@]}" --pw-stdin "$dir/test.kdbx" \
                >>"$log" 2>&1 &
                echo $! >"$scratch/provider.pid")
        fi
        ;;
    kwallet)
        python3 "$script_dir/start-kwallet.py" "$log" >"$scratch/provider.pid" ||
            provider_failed "start-kwallet.py failed"
        ;;
    esac
}

# Ready: the default alias answers with a collection, unlocked unless asked not to.
start_provider() {
    local locked=${1:-}
    start_daemon "$locked"
    local pid collection state unlock_asked=""
    pid=$(<"$scratch/provider.pid")
    local deadline=$((SECONDS + ready_seconds))
    while :; do
        alive "$pid" || provider_failed "the daemon ended"
        [ $SECONDS -lt $deadline ] || provider_failed "no default collection within $ready_seconds s"
        if collection=$(default_collection); then
            state=$(collection_locked "$collection") || state=""
            [ -n "$locked" ] && [ -n "$state" ] && return 0
            [ "$state" = false ] && return 0
            # KeePassXC's collection unlocks by itself, and an Unlock sent before
            # that never completes.
            if [ "$state" = true ] && [ "$provider" = kwallet ] && [ -z "$unlock_asked" ]; then
                run_with_prompt Unlock "$collection" || provider_failed "Unlock failed"
                unlock_asked=1
            fi
        fi
        sleep 0.1
    done
}

# Asks the daemon to save what it holds and to end, unless unsaved is set: then
# it gets SIGKILL at once, as in a crash. GNOME Keyring saves every change at
# once. KeePassXC ignores SIGTERM, and SIGKILL within half a second of a change
# would lose it; it also ignores an appExit that comes while it saves, so the
# call is repeated. KWallet saves a change only seconds later, and not on
# SIGTERM; its wallet is saved already when it is closed (locked).
stop_provider() {
    local unsaved=${1:-} pid handle asked=$SECONDS deadline=$((SECONDS + 10))
    pid=$(<"$scratch/provider.pid")
    if ! alive "$pid"; then
        :
    elif [ -n "$unsaved" ]; then
        kill -KILL "$pid"
    else
        case $provider in
        gnome-keyring) kill -TERM "$pid" ;;
        keepassxc) keepassxc_exit || fail "KeePassXC's appExit failed" ;;
        kwallet)
            if [ "$(kwallet_call isOpen kdewallet)" = "(true,)" ]; then
                handle=$(kwallet_call open kdewallet 0 with-keyring.sh | sed -n 's/^(\([0-9]*\),)$/\1/p') || true
                [ -n "$handle" ] || fail "KWallet gave no handle to its wallet"
                kwallet_call sync "$handle" with-keyring.sh >/dev/null || fail "KWallet's sync failed"
            fi
            kill -TERM "$pid"
            ;;
        esac
    fi
    while alive "$pid"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "with-keyring.sh: $provider did not end within 10 s; killing it" >&2
            kill -KILL "$pid"
            deadline=$((SECONDS + 10))
        elif [ "$provider" = keepassxc ] && [ -z "$unsaved" ] && [ $SECONDS -gt $asked ]; then
            keepassxc_exit || true
            asked=$SECONDS
        fi
        sleep 0.05
    done
    deadline=$((SECONDS + 10))
    while bus_name_owned; do
        [ $SECONDS -lt $deadline ] || fail "$secrets is still owned after $provider ended"
        sleep 0.05
    done
}

keepassxc_exit() {
    gdbus call --session --timeout 5 --dest org.keepassxc.KeePassXC.MainWindow --object-path /keepassxc \
        --method org.keepassxc.KeePassXC.MainWindow.appExit >/dev/null 2>&1
}

kwallet_call() {
    gdbus call --session --timeout 5 --dest org.kde.kwalletd5 --object-path /modules/kwalletd5 \
        --method "org.kde.KWallet.$1" "${@:2}" 2>/dev/null
}

lock_provider() {
    local collection deadline=$((SECONDS + ready_seconds))
    collection=$(default_collection) || fail "no default collection to lock"
    run_with_prompt Lock "$collection" || fail "Lock failed"
    until [ "$(collection_locked "$collection")" = true ]; do
        [ $SECONDS -lt $deadline ] || fail "the default collection did not lock"
        sleep 0.1
    done
}

control() {
    local usage="usage: with-keyring.sh --control SCRATCH stop [--unsaved]|start [--locked]|restart [--unsaved] [--locked]|lock"
    local verb=${1:-} option locked="" unsaved=""
    shift || true
    for option in "$@"; do
        case "$verb $option" in
        "start --locked" | "restart --locked") locked=1 ;;
        "stop --unsaved" | "restart --unsaved") unsaved=1 ;;
        *) fail "$usage" ;;
        esac
    done
    case $verb in
    stop) stop_provider "$unsaved" ;;
    start)
        ! alive "$(<"$scratch/provider.pid")" || fail "$provider is running; stop it first"
        start_provider "$locked"
        ;;
    restart)
        stop_provider "$unsaved"
        start_provider "$locked"
        ;;
    lock) lock_provider ;;
    *) fail "$usage" ;;
    esac
}

case ${1:-} in
--control)
    enter_session "$2"
    shift 2
    control "$@"
    exit 0
    ;;
--watch)
    # The watchdog: once the script's process has gone, whatever it left goes too.
    tail --pid="$2" -f /dev/null 2>/dev/null || true
    cleanup "$3"
    exit 0
    ;;
esac

provider=${CREDVAULT_SECRET_PROVIDER:-gnome-keyring}
keep=
while :; do
    case ${1:-} in
    --provider=*) provider=${1#--provider=} ;;
    --keep=*) keep=${1#--keep=} ;;
    *) break ;;
    esac
    shift
done
case $provider in
gnome-keyring | keepassxc | kwallet) ;;
*) fail "unknown provider '$provider': gnome-keyring, keepassxc or kwallet" ;;
esac
[ $# -ge 1 ] || fail "usage: with-keyring.sh [--provider=gnome-keyring|keepassxc|kwallet] [--keep=DIR] COMMAND [ARGUMENTS...]"

if [ -n "$keep" ]; then
    mkdir -p "$keep"
    scratch=$(cd "$keep" && pwd)
    if [ -e "$scratch/provider" ] && [ "$(<"$scratch/provider")" != "$provider" ]; then
        fail "$scratch holds $(<"$scratch/provider")'s data, not $provider's"
    fi
    touch "$scratch/kept"
else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/credvault-keyring.XXXXXX")
fi
trap 'cleanup "$scratch"' EXIT
(setsid "$script" --watch $$ "$scratch" </dev/null >/dev/null 2>&1 &)
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime" "$scratch/tmp"
chmod 700 "$scratch/runtime"
echo "$provider" >"$scratch/provider"

# The session bus of session.conf, without its service directories and includes.
cat >"$scratch/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$scratch/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">${CREDVAULT_BUS_MAX_MESSAGE_SIZE:-1000000000}</limit>
  <limit name="max_replies_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_names_per_connection">50000</limit>
</busconfig>
EOF
dbus-daemon --config-file="$scratch/bus.conf" --fork --print-address=3 --print-pid=4 \
    3>"$scratch/bus.address" 4>"$scratch/bus.pid" </dev/null >/dev/null 2>&1 || fail "dbus-daemon did not start"

enter_session "$scratch"
if [ ! -e "$scratch/prepared" ]; then
    prepare_provider
    touch "$scratch/prepared"
fi
start_provider

control_command="\"$script\" --control \"$scratch\""
export CREDVAULT_KEYRING_SESSION=1 CREDVAULT_SECRET_PROVIDER="$provider" \
    CREDVAULT_PROVIDER_STOP="$control_command stop" CREDVAULT_PROVIDER_START="$control_command start" \
    CREDVAULT_PROVIDER_RESTART="$control_command restart" CREDVAULT_PROVIDER_LOCK="$control_command lock"
status=0
"$@" || status=$?
if [ $status -ne 0 ]; then
    # What the provider said, for a failure that it may have caused.
    alive "$(<"$scratch/provider.pid")" || echo "with-keyring.sh: $provider is no longer running" >&2
    if [ -s "$scratch/provider.log" ]; then
        echo "with-keyring.sh: the last lines of $provider's output:" >&2
        tail -n 20 "$scratch/provider.log" >&2 || true
    fi
fi
[ -z "$keep" ] || stop_provider
exit $status
