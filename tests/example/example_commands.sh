#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the example program's commands as a user would, in a home of its own.
set -euo pipefail

example=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
fail() { echo "FAIL: $*" >&2; exit 1; }

secret='s3cr3t p@ss w0rd ✓'
printf '%s' "$secret" | "$example" write org.example.test password 2>"$home/stderr" || fail "write"
[ "$("$example" read org.example.test password)" = "$secret" ] || fail "read gives the secret back"

# The secret reaches neither the settings file, the key directory nor any message.
! grep -rqF "$secret" "$home/.config" "$home/.local/share" "$home/stderr" || fail "secret stored or shown in the clear"
ls "$home/.local/share/credvault-example/host-keystore" | grep -q . || fail "no key pair in the default key directory"

# Binary data, through a key directory of the caller's choice.
head -c 1000 /dev/urandom > "$home/bytes"
"$example" --keystore "$home/keys" --binary write org.example.test blob < "$home/bytes" || fail "binary write"
"$example" --keystore "$home/keys" read org.example.test blob > "$home/bytes.read" || fail "binary read"
cmp -s "$home/bytes" "$home/bytes.read" || fail "binary data changed"
# Without its key directory, the entry's key pair is missing.
if "$example" read org.example.test blob > /dev/null 2>"$home/stderr"; then fail "read without the key pair"; fi
grep -q "Could not retrieve private key from keystore" "$home/stderr" || fail "missing key pair message"

# Input that is not UTF-8 is refused as text, and the stored entry stays as it was.
for bytes in 'a\xffb' 'cut \xe2\x9c' '\xed\xa0\x80'; do
    status=0
    printf "$bytes" | "$example" write org.example.test password 2>"$home/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "write of non-UTF-8 text exits with $status"
    grep -q -- "--binary" "$home/stderr" || fail "refused non-UTF-8 text does not suggest --binary"
done
[ "$("$example" read org.example.test password)" = "$secret" ] || fail "refused write changed the entry"

# Without a JVM, the job fails with its own error and the host layer says why.
status=0
printf 'x' | JAVA_TOOL_OPTIONS=-Xcredvault-unknown-option "$example" write org.example.test other \
    2>"$home/stderr" || status=$?
[ "$status" -eq 1 ] || fail "write without a JVM exits with $status"
grep -q "Could not start the Java VM" "$home/stderr" || fail "no JVM start-up error shown"
grep -q "Could not open keystore" "$home/stderr" || fail "write without a JVM gives no job error"

"$example" delete org.example.test password || fail "delete"
status=0
"$example" read org.example.test password > "$home/stdout" 2>"$home/stderr" || status=$?
[ "$status" -eq 1 ] || fail "read after delete exits with $status"
grep -q "Entry not found" "$home/stderr" || fail "read after delete says why"
[ ! -s "$home/stdout" ] || fail "failed read printed data"

# Usage errors exit with 2: an unknown command or option, a missing argument.
for arguments in "frobnicate" "--frobnicate read org.example.test password" "read org.example.test" \
    "--keystore"; do
    status=0
    # shellcheck disable=SC2086
    "$example" $arguments > /dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "usage error '$arguments' exits with $status"
done

# A secret that cannot be printed (standard output closed or full) is a failure.
printf 'printed' | "$example" write org.example.test printed || fail "write of the printed entry"
for output in closed full; do
    status=0
    case $output in
    closed) "$example" read org.example.test printed 2>"$home/stderr" >&- || status=$? ;;
    full) [ -w /dev/full ] || continue
        "$example" read org.example.test printed 2>"$home/stderr" >/dev/full || status=$? ;;
    esac
    [ "$status" -eq 1 ] || fail "read into a $output standard output exits with $status"
    grep -q "Could not print the secret" "$home/stderr" || fail "read into a $output standard output says nothing"
done

# Standard input that is closed is refused before the host platform starts (or a
# file of the JVM's takes its descriptor and is stored); one that cannot be read
# stores nothing either.
for input in closed write-only; do
    status=0
    case $input in
    closed) "$example" --binary write org.example.test unread 2>"$home/stderr" <&- || status=$? ;;
    write-only) "$example" --binary write org.example.test unread 2>"$home/stderr" 0>/dev/null || status=$? ;;
    esac
    [ "$status" -eq 1 ] || fail "write from a $input standard input exits with $status"
    grep -q -e "standard input is closed" -e "Could not read standard input" "$home/stderr" \
        || fail "write from a $input standard input says nothing"
    if "$example" read org.example.test unread > /dev/null 2>&1; then fail "write from a $input standard input stored"; fi
done

# A key directory that cannot be used is one line of explanation and exit 1.
mkdir -m 0755 "$home/shared-keys"
touch "$home/not-a-directory"
for directory in "$home/shared-keys" "$home/not-a-directory" "$home/not-a-directory/keys"; do
    status=0
    "$example" --keystore "$directory" read org.example.test password > /dev/null 2>"$home/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "key directory $directory exits with $status"
    [ "$(wc -l < "$home/stderr")" -eq 1 ] || fail "key directory $directory: $(cat "$home/stderr")"
    grep -q "^Cannot use the key directory $directory: " "$home/stderr" || fail "key directory $directory: no reason given"
done

"$example" demo > "$home/demo" || fail "demo"
grep -q "Record contains the secret in the clear: no" "$home/demo" || fail "demo record"
echo "example commands: all passed"
