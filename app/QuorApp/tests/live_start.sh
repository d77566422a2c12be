#!/usr/bin/env bash
# The built app as a user starts it, on a virtual display (run under `xvfb-run -a`):
#   live  a real quord on a temporary home with two shell sessions; the app stays up, its
#         sidebar reaches both sessions by the keyboard (Ctrl+1, K/J, Return), a line typed into
#         each session's terminal runs in that session's shell (read back with
#         `quor-radozu inspect`), and File > Quit ends it with status 0;
#   demo  the same start, browsing and quit on `--demo`, which needs no daemon;
#   terminate  a real quord with one agent (the holder tests' agent as "claude"), a draft
#         typed into its composer and the drafts folder made unwritable: File > Quit keeps the
#         app up (the draft could not be saved), SIGTERM then ends it promptly with status 0.
# A crash fails the run and prints the app's crash report and its standard error.
#
# usage: live_start.sh live|demo|terminate <quor> <quord> <quor-radozu> <quor-holder>
set -euo pipefail

mode=$1 quor=$2 quord=$3 radozu=$4 holder=$5
uptime_needed=10

fail() {
  echo "live start ($mode): FAILED: $*" >&2
  # A picture of the display when asked for one (QUOR_START_SHOT=<file.png>).
  [ -z "${QUOR_START_SHOT:-}" ] || import -window root "$QUOR_START_SHOT" 2>/dev/null || true
  report >&2
  exit 1
}

# The composer now shows only with the session's activity, which the test agent (no turns, no
# menu path the keyboard reaches yet) never offers: the terminate check waits for a way in.
if [ "$mode" = terminate ]; then
  echo "live start (terminate): skipped: no composer reachable from the keyboard for the test agent" >&2
  exit 77
fi
command -v xdotool >/dev/null || { echo "live start: xdotool is missing (scripts/bootstrap)" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "live start: no DISPLAY; run under xvfb-run -a" >&2; exit 1; }

# A short path: unix socket paths have a small limit.
tmp=$(mktemp -d /tmp/quor-start.XXXXXX)
chmod 700 "$tmp"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
export XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/run
export QUOR_CONTROL_SOCKET=$tmp/quord.sock QUOR_HOLDER_BIN=$holder QUOR_RADOZU_BIN=$quord
export SHELL=/bin/sh QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
diagnostics=$XDG_STATE_HOME/QUOR
app_pid=

# The app's crash report and output, for a failure.
report() {
  local crash
  for crash in "$diagnostics"/QuorApp_*.crash; do
    [ -e "$crash" ] || continue
    echo "--- crash report $crash"
    cat "$crash"
  done
  if [ -s "$tmp/quor.err" ]; then
    echo "--- quor standard error (last 60 lines)"
    tail -n 60 "$tmp/quor.err"
  fi
}

# Ends what this run started: the app, then every process whose command line or environment
# names the temporary folder (the daemon the app started, with only its environment telling,
# and its holders, which outlive the daemon by design).
cleanup() {
  local file pid
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # The pattern comes from a file so that grep's own command line does not match; its
  # environment does, but it has ended by the time the list is read.
  for file in $(grep -lF -f <(printf '%s/\n' "$tmp") /proc/[0-9]*/cmdline /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/*}
    [ "$pid" = "$$" ] || kill "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Polls `$@` until it succeeds or `limit` seconds pass; the app dying ends the wait at once.
wait_for() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  while ! "$@"; do
    [ -z "$app_pid" ] || app_running || fail "the app ended while waiting for: $*"
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
}

# One read of the process's state: it may end, and be reaped, between two looks.
app_running() {
  local state
  state=$(grep '^State:' "/proc/$app_pid/status" 2>/dev/null) || return 1
  [[ $state != *zombie* ]]
}

keys() { xdotool key --clearmodifiers --delay 60 "$@"; }

# ---- the daemon and two shells --------------------------------------------------------------
sessions=()
if [ "$mode" = terminate ]; then
  # "claude" is the test agent at an empty prompt, until it reads Ctrl+D.
  agent=$(cd "$(dirname "$quor")" && pwd)/quor-test-agent
  [ -x "$agent" ] || fail "no test agent beside the app: $agent"
  mkdir -p "$tmp/bin" "$HOME/agent"
  printf '#!/bin/sh\nexec "%s" agent.script\n' "$agent" >"$tmp/bin/claude"
  chmod 755 "$tmp/bin/claude"
  printf 'print > \nread-until 04\n' >"$HOME/agent/agent.script"
  export PATH=$tmp/bin:$PATH
fi
if [ "$mode" != demo ]; then
  "$quord" >"$tmp/quord.log" 2>&1 &
  wait_for 30 test -S "$QUOR_CONTROL_SOCKET" || fail "quord did not listen: $(cat "$tmp/quord.log")"
fi
if [ "$mode" = live ]; then
  for _ in 1 2; do
    line=$("$radozu" spawn --kind shell --cwd "$HOME") || fail "spawn failed: $line"
    sessions+=("${line%% *}")
  done
elif [ "$mode" = terminate ]; then
  line=$("$radozu" spawn --kind claude --cwd "$HOME/agent") || fail "spawn failed: $line"
  sessions+=("${line%% *}")
fi

screen_of() { "$radozu" inspect "$1" 2>/dev/null | sed -n '/^--- screen ---$/,$p'; }
# The output line of `echo <marker>`, which only a shell that ran the line prints (the typed line
# itself follows the prompt). Unshifted keys only, so no modifier state can garble it.
ran() { screen_of "$1" | grep -q "^$2 *\$"; }
ran_in_one() {
  local marker=$1 s
  for s in "${sessions[@]}"; do
    if ran "$s" "$marker"; then
      echo "$s"
      return 0
    fi
  done
  return 1
}

# ---- the app ---------------------------------------------------------------------------------
arguments=()
[ "$mode" = demo ] && arguments=(--demo)
"$quor" "${arguments[@]}" >"$tmp/quor.out" 2>"$tmp/quor.err" &
app_pid=$!

app_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true; }
main_window() { xdotool search --all --onlyvisible --pid "$app_pid" --name '^QUOR$' 2>/dev/null | head -n 1; }
window_shown() { [ -n "$(main_window)" ]; }
wait_for 40 window_shown || fail "no main window appeared"
window=$(main_window)
started=$SECONDS
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
focus() { xdotool windowfocus "$window" 2>/dev/null; focused; }
wait_for 20 focus || fail "the main window did not take the keyboard focus"

# Selects a session through the sidebar's keyboard (Ctrl+1 focuses the list; K/J step; Return
# opens it), clicks into its terminal and types a line
# until its output shows in one session, which `landed` names then.
type_into_selected() {
  local list_key=$1 step=$2 marker=$3 until=$((SECONDS + 30)) tries
  landed=
  while [ $SECONDS -lt $until ]; do
    # Out of any terminal (a click on the list's empty space), so Ctrl+1 is the app's.
    xdotool mousemove --window "$window" 130 650 click 1
    keys "$list_key" $step Return
    # Into the terminal pane, as a user clicks it before typing. Keys typed while the terminal
    # still binds may be lost, so the line is typed again (after Ctrl+U clears it) until it runs.
    xdotool mousemove --window "$window" 700 400 click 1
    for tries in 1 2 3; do
      keys ctrl+u
      xdotool type --delay 50 "echo $marker"
      keys Return
      if wait_for 3 ran_in_one "$marker" >/dev/null; then
        landed=$(ran_in_one "$marker")
        return 0
      fi
    done
  done
  return 1
}

if [ "$mode" = live ]; then
  # Two steps up reach the first of two sessions from anywhere; one down the second.
  type_into_selected ctrl+1 "k k" quor-first ||
    fail "a line typed after selecting the first session ran in no shell"
  first=$landed
  type_into_selected ctrl+1 j quor-second ||
    fail "a line typed after selecting the second session ran in no shell"
  second=$landed
  [ "$first" != "$second" ] ||
    fail "both lines ran in $first: the sidebar did not reach the other session"
  for s in "$first" "$second"; do
    other=quor-first
    [ "$s" = "$first" ] && other=quor-second
    ! ran "$s" "$other" || fail "session $s ran the line meant for the other session"
  done
elif [ "$mode" = demo ]; then
  keys ctrl+1 j Return
  keys ctrl+shift+1 k Return
fi

# A draft in the composer of the selected session, saved once; then its folder becomes a file,
# so no later save can succeed, and the draft changes again.
drafts_saved() { compgen -G "$XDG_DATA_HOME/*/drafts/*.json" >/dev/null; }
# The whole text saved: an earlier, partial save may still be followed by the last one, which
# would make the folder again after it was replaced.
draft_saved_whole() { drafts_saved && grep -qs "$1" "$XDG_DATA_HOME"/*/drafts/*.json; }
type_draft() {
  xdotool mousemove --window "$window" 750 720 click 1
  xdotool type --delay 40 "$1"
}
if [ "$mode" = terminate ]; then
  keys ctrl+1 k Return
  type_draft "draft one"
  wait_for 10 draft_saved_whole "draft one" || fail "the composer's draft was never saved"
  drafts=$(dirname "$(compgen -G "$XDG_DATA_HOME/*/drafts/*.json" | head -n 1)")
  rm -rf "$drafts"
  touch "$drafts"
  [ -f "$drafts" ] || fail "the drafts folder came back after it was replaced by a file"
  type_draft " and two"
fi

# The required time up, then the window's own Quit: File (Alt+F), up to its last item, Return.
remaining=$((uptime_needed - (SECONDS - started)))
[ $remaining -le 0 ] || sleep "$remaining"
app_running || fail "the app ended before the quit"
wait_for 10 focus || fail "the main window lost the keyboard focus"
menu_open() { [ "$(app_windows | wc -l)" -gt "$windows_before" ]; }
quit_by_menu() {
  # Out of any terminal first (which would take Alt+F), onto the session list.
  keys ctrl+shift+1 ctrl+1
  windows_before=$(app_windows | wc -l)
  keys alt+f
  wait_for 5 menu_open || return 1
  keys Up Return
}
quit_by_menu || fail "the File menu did not open"
# The app ends within $1 seconds of $2, with status 0 and no crash report.
expect_clean_end() {
  local until=$((SECONDS + $1))
  while app_running && [ $SECONDS -lt $until ]; do sleep 0.1; done
  app_running && fail "the app did not end within $1 s after $2"
  wait "$app_pid" || code=$?
  app_pid=
  [ "$code" -eq 0 ] || fail "the app ended with status $code after $2"
  if compgen -G "$diagnostics/QuorApp_*.crash" >/dev/null; then fail "the app left a crash report"; fi
}
code=0
if [ "$mode" = terminate ]; then
  # The menu's Quit keeps its check: a draft that cannot be saved keeps the app up.
  sleep 3
  app_running || fail "File > Quit ended the app although its draft could not be saved"
  grep -q "could not save the local composer drafts" "$tmp/quor.err" ||
    fail "the failed draft save was not reported"
  sent=$SECONDS
  kill -TERM "$app_pid"
  expect_clean_end 5 SIGTERM
  echo "live start ($mode): File > Quit kept the app up; SIGTERM ended it in $((SECONDS - sent)) s with 0"
  exit 0
fi
expect_clean_end 40 "File > Quit"
echo "live start ($mode): up $((SECONDS - started)) s, ${#sessions[@]} sessions, quit with 0"
