#!/usr/bin/env bash
# Runs CTest inside the D-Bus session that scripts/test.sh opened: a fresh
# home, a gnome-keyring unlocked with a throw-away password, offscreen Qt.
set -euo pipefail
build=$1; shift

run=$(mktemp -d /tmp/kavo-test-run.XXXXXX)
export HOME=$run/home
export XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_CACHE_HOME=$run/cache
export XDG_RUNTIME_DIR=$run/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

keyring_password=${KAVO_TEST_KEYRING_PASSWORD:-kavo-test-$$}
printf '%s' "$keyring_password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$run/keyring.log" 2>&1 &
keyring_pid=$!
pulse_pid=
cleanup() {
  kill "$keyring_pid" 2>/dev/null || true
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
keyring_fails() {
  echo "The test keyring isn't ready: $1 The tests need it, so none are run." >&2
  [ -s "$run/keyring.log" ] && sed 's/^/  keyring: /' "$run/keyring.log" >&2
  exit 1
}
bus_call() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "org.freedesktop.DBus.$1" \
    string:org.freedesktop.secrets 2>/dev/null | awk '{print $NF}'
}

# Services that D-Bus starts on demand get this session's folders, not those
# of whoever started the bus: a keyring daemon started that way would
# otherwise open that user's own keyrings.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR QT_QPA_PLATFORM ||
  keyring_fails "the D-Bus session didn't take the test folders for the services it starts."

# The daemon takes the Secret Service's name on the bus a moment after it
# starts, later on a loaded machine. Nothing may ask for the service before
# then: the bus would start a second daemon in its place, which has no
# password and asks for one through a prompter that can't run here
# ("couldn't initialize prompt"), so every secret of the run would fail. The
# name's owner is looked up without starting anything, and the wait ends
# when the unlocked daemon has it, or with a sentence when it never gets it.
deadline=$((SECONDS + 120))
until [ "$(bus_call NameHasOwner)" = true ]; do
  kill -0 "$keyring_pid" 2>/dev/null || keyring_fails "gnome-keyring-daemon ended before it offered the Secret Service."
  [ "$SECONDS" -lt "$deadline" ] || keyring_fails "gnome-keyring-daemon didn't offer the Secret Service within 120 s."
  sleep 0.1
done
owner=$(bus_call GetConnectionUnixProcessID)
[ "$owner" = "$keyring_pid" ] ||
  keyring_fails "the Secret Service is offered by process $owner, not by the unlocked daemon ($keyring_pid)."

# The keyring makes its default collection on first use; do that once here so
# tests that start together don't race to create it. Its answer is checked by
# reading the value back.
until printf 'ready' | secret-tool store --label="Kavo Studio/test-session" kavo-test-session ready 2>"$run/secret-tool.log" \
      && [ "$(secret-tool lookup kavo-test-session ready 2>>"$run/secret-tool.log")" = ready ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    sed 's/^/  secret-tool: /' "$run/secret-tool.log" >&2
    keyring_fails "a value stored in it couldn't be read back within 120 s."
  fi
  sleep 0.2
done
secret-tool clear kavo-test-session ready 2>/dev/null || true

# A private PulseAudio server for the tests that play or record sound: a null
# sink "kavo_null" (its monitor records what was played) and a 440 Hz sine
# source "kavo_sine" at 44.1 kHz, both the defaults. Tests that need their own
# sink load one with pactl; a test that wants no sound server unsets PULSE_SERVER.
if command -v pulseaudio >/dev/null 2>&1; then
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=kavo_null rate=48000 channels=2" \
    --load="module-sine-source source_name=kavo_sine rate=44100 frequency=440" \
    --load="module-always-sink" >"$run/pulseaudio.log" 2>&1 &
  pulse_pid=$!
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "The private PulseAudio server didn't start; sound tests will find no server." >&2
    unset PULSE_SERVER
  fi
fi
export KAVO_TEST_NODE_MODULES=${KAVO_TEST_NODE_MODULES:-$(cd "$(dirname "$0")/.." && pwd)/tests/node/node_modules}

# A sanitizer build stops at its first report. Reports go to files rather
# than the test's output, so one that a retry below would hide still fails
# the run; each is printed at the end.
reports=
if [ "${KAVO_SANITIZE:-0}" = 1 ]; then
  reports=$run/sanitizer-reports
  mkdir -p "$reports"
  suppressions=$(cd "$(dirname "$0")" && pwd)/sanitizer-leaks.supp
  common="halt_on_error=1:print_summary=1:log_path=$reports/report:log_exe_name=1"
  export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1"
  export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
  export UBSAN_OPTIONS="$common:print_stacktrace=1"
elif [ "${KAVO_SANITIZE:-0}" = thread ]; then
  reports=$run/sanitizer-reports
  mkdir -p "$reports"
  # Every race is reported, not only the first, to see all of them in one run.
  # QProcess starts its children from a program that has threads already.
  export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:die_after_fork=0:log_path=$reports/report:log_exe_name=1"
fi

cd "$build"
status=0
# Tests talk to real servers and the keyring on a loaded machine; a test that
# fails is run once more so a passing blip of load can't sink the run, while a
# real fault fails both times (and both outputs are shown).
ctest --output-on-failure --repeat until-pass:2 --timeout 900 -j "${KAVO_TEST_JOBS:-$(nproc)}" "$@" || status=$?
if [ -n "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== sanitizer report ${report##*/} ====" >&2
    cat "$report" >&2
  done
  echo "The sanitizers reported $(ls "$reports" | wc -l) fault(s) (above); the run fails." >&2
  status=1
fi
exit $status
