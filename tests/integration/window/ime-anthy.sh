#!/usr/bin/env bash
# Runs the real input-method test: a display of its own (xvfb-run), a private D-Bus session and
# ibus with the anthy engine (in hiragana mode), then the test program with VQ_TEST_IBUS set.
# Exits 77 (skipped) without ibus, anthy, xdotool or xvfb-run, or when ibus does not start; under
# scripts/test (VQ_TEST_REQUIRE_ALL set), where all of them are installed, that is a failure (1).
#   ime-anthy.sh TEST_PROGRAM
set -u
program="$1"
skip=77
[ -n "${VQ_TEST_REQUIRE_ALL:-}" ] && skip=1
for tool in ibus-daemon ibus dbus-launch xdotool gsettings; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit "$skip"; }
done
[ -x /usr/libexec/ibus-engine-anthy ] || { echo "skipped: ibus-anthy missing"; exit "$skip"; }
# A display of its own, so that windows of tests running beside it cannot take the keyboard.
if [ -z "${VQ_IME_OWN_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "skipped: xvfb-run missing"; exit "$skip"; }
  VQ_IME_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi

# The engine is a Python program of the system's Python.
export PATH="/usr/bin:/bin:$PATH"
home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" GSETTINGS_BACKEND=keyfile
# anthy starts in Latin mode unless told otherwise: 0 is hiragana.
gsettings set org.freedesktop.ibus.engine.anthy.common input-mode 0
eval "$(dbus-launch --sh-syntax)"
# SDL finds the bus through the address file ibus writes under XDG_CONFIG_HOME (not through
# IBUS_ADDRESS, which it would take for a file name).
ibus-daemon --replace --panel=disable --config=/usr/libexec/ibus-memconf &
daemon=$!
ready=0
# The engine takes a while to start; the command's exit status says little, so ask which is set.
for _ in $(seq 200); do
  ibus engine anthy >/dev/null 2>&1
  if [ "$(ibus engine 2>/dev/null)" = anthy ]; then ready=1; break; fi
  sleep 0.1
done
status=$skip
if [ "$ready" = 1 ]; then
  export SDL_IM_MODULE=ibus VQ_TEST_IBUS=1
  "$program" --gtest_filter=ImeTest.RealInputMethodTypesJapaneseIntoTheRing
  status=$?
else
  echo "skipped: ibus did not start"
fi
# Ends what this script started: the daemon's helpers and engines, the daemon, the bus.
helpers="$(pgrep -P "$daemon")"
ibus exit >/dev/null 2>&1
for _ in $(seq 20); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
for pid in $helpers $daemon; do kill "$pid" 2>/dev/null; done
wait "$daemon" 2>/dev/null
kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
rm -rf "$home"
exit "$status"
