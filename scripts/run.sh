#!/usr/bin/env bash
# make run: RingTrak on its simulated ISDN line, in a working folder of its
# own (run/), with a small sample phone book and a short demo of calls, each
# ending its own way: a known caller answered on an extension, an unknown
# caller nobody answers, an anonymous caller another phone takes.
#
# With a display the program stays open for you afterwards. Without one it
# runs on a virtual X server, saves run/screenshot.png of the screen after the
# demo and ends the program cleanly.
#
# Every run starts from a clean run/: the previous one is moved, whole, to
# run.old/<date and time>/, and the script says so.
#
#   scripts/run.sh              the demo (what make run does)
#   scripts/run.sh --pictures   the README's pictures, into docs/
#
# BUILD_DIR names the build folder (default: build).
set -Eeuo pipefail
# A step that fails says which, rather than leaving only the exit code.
trap 'echo "run: this step failed (line $LINENO): $BASH_COMMAND" >&2' ERR

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build == /* ]] || build=$top/$build
bin=$build/bin
mode=${1:-demo}
case $mode in
  demo | --demo) mode=demo ;;
  --pictures) mode=pictures ;;
  *) echo "usage: $0 [--pictures]" >&2; exit 2 ;;
esac

for f in ringtrak ringtrak-sim CAPI.so RINGTRAK.MSG; do
  if [[ ! -e $bin/$f ]]; then
    echo "run: $bin/$f is missing; build first (make run does)." >&2
    exit 1
  fi
done

# Without a display, start again under a virtual X server. The pictures need
# none: they are drawn offscreen.
if [[ $mode == demo && -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${RINGTRAK_RUN_HEADLESS:-} ]]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "run: there is no display and xvfb-run is missing (scripts/install-deps.sh installs it)." >&2
    exit 1
  fi
  export RINGTRAK_RUN_HEADLESS=1
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi

run=$top/run
sim() { "$bin/ringtrak-sim" "$@"; }
if [[ -S $run/line.sock ]] && RINGTRAK_SIM_SOCKET=$run/line.sock sim wait-registered 0 >/dev/null 2>&1; then
  echo "run: a RingTrak still runs in $run; close it first." >&2
  exit 1
fi
# What the last run left (a named caller, a stale socket, an old screenshot,
# anything of yours) would change this one: it is kept aside, whole.
if [[ -e $run ]]; then
  kept=$top/run.old/$(date +%Y%m%d-%H%M%S)
  while [[ -e $kept ]]; do kept=$kept+; done
  mkdir -p "$top/run.old"
  mv "$run" "$kept"
  echo "run: the previous demo folder is kept as $kept."
fi
mkdir -p "$run"
# The demo keeps its settings beside the program (a settings file there makes
# it portable), never in your own ~/.config/ringtrak.
[[ -e $bin/ringtrak.INI ]] || : >"$bin/ringtrak.INI"
# The demo's known caller is 301234567 (the network delivers national numbers
# without their leading 0; the phone book holds them as delivered); 6543210 is
# left for you to name.
printf '%s\r\n' \
  '301234567;Office Berlin' \
  '897654321;Mother' \
  '401112233;Dentist' >"$run/RINGTRAK.PBK"

# A socket path has to stay short; the run folder's may not be.
if (( ${#run} < 80 )); then
  sockets=$run
else
  sockets=$(mktemp -d /tmp/ringtrak-run-XXXXXX)
fi
export RINGTRAK_SIM_SOCKET=$sockets/line.sock

# The test agent answers screenshot requests; it is loaded only when asked for.
control=false
if [[ -n ${RINGTRAK_RUN_HEADLESS:-} || $mode == pictures ]]; then
  control=true
  export RINGTRAK_TEST_CONTROL=$sockets/control.sock
  export LIBPATH=$build/tests${LIBPATH:+:$LIBPATH}
  if [[ ! -e $build/tests/ringtrak-test-agent.so ]]; then
    echo "run: $build/tests/ringtrak-test-agent.so is missing; build first." >&2
    exit 1
  fi
fi
if [[ $mode == pictures ]]; then
  export QT_QPA_PLATFORM=offscreen
fi
ctl() { "$build/tests/ringtrak-test-ctl" "$@"; }
window() { # the handle of the visible window titled $1; nothing when there is none
  { ctl windows | tr '{' '\n' | grep -F "\"title\":\"$1\"" | grep -F '"visible":true' |
    sed -n 's/^"hwnd":\([0-9]*\).*/\1/p' | head -n 1; } || true
}
wait_window() {
  local limit=$((SECONDS + 20)) w
  while :; do
    w=$(window "$1")
    [[ -n $w ]] && { echo "$w"; return 0; }
    (( SECONDS >= limit )) && { echo "run: no window \"$1\"" >&2; return 1; }
    sleep 0.1
  done
}

log=$run/RINGTRAK.LOG
before=0
[[ -f $log ]] && before=$(wc -l <"$log")

# Waits until the log has grown by $1 lines; the lines are printed.
wait_for_lines() {
  local want=$1 limit=$((SECONDS + 30)) now
  while :; do
    now=0
    [[ -f $log ]] && now=$(wc -l <"$log")
    if (( now - before >= want )); then
      tail -n +"$((before + 1))" "$log" | tr -d '\r'
      return 0
    fi
    if (( SECONDS >= limit )) || ! kill -0 "$pid" 2>/dev/null; then
      echo "run: RingTrak did not write the expected lines to $log" >&2
      return 1
    fi
    sleep 0.1
  done
}

if [[ $mode == pictures ]]; then
  # The offscreen platform's complaints are of no interest here.
  (cd "$run" && exec "$bin/ringtrak" 2>"$run/ringtrak.err") &
else
  (cd "$run" && exec "$bin/ringtrak") &
fi
pid=$!
stop() {
  local code=0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || code=$?
  rm -f "$sockets/control.sock"
  return "$code"
}
trap 'kill -TERM "$pid" 2>/dev/null || true' EXIT

echo "RingTrak starts in $run (process $pid)."
wait_for_lines 1 | tail -n 1
if ! grep -q "ISDN-Interface started" <(tail -n +"$((before + 1))" "$log"); then
  echo "run: RingTrak could not start its line; see the line above." >&2
  exit 1
fi
sim wait-registered 10000
# The line says what it is once it is registered.
wait_for_lines 2 | tail -n 1

if [[ $mode == pictures ]]; then
  sim demo 300 >/dev/null
  wait_for_lines 5 >/dev/null
  docs=$top/docs
  mkdir -p "$docs"
  main=$(wait_window "Ring Tracker")
  ctl shot "$main" "$docs/main-window.png"
  ctl shot "$(wait_window "Add Identification to Phonebook")" "$docs/identify-dialog.png"
  ctl popup "$main" 1007 >/dev/null
  ctl shot "$(wait_window "Options")" "$docs/options-dialog.png"
  ctl popup "$main" 1009 >/dev/null
  last=$(wait_window "Last calls")
  ctl dblclick "$last" 401 0
  ctl shot "$last" "$docs/last-calls.png"
  trap - EXIT
  stop
  echo "Pictures saved in $docs."
  exit 0
fi

echo "Playing the demo: a known caller answered on extension 21, an unknown caller nobody answers, an anonymous caller another phone takes."
sim demo
wait_for_lines 5 | tail -n 3

if [[ -n ${RINGTRAK_RUN_HEADLESS:-} ]]; then
  # The unknown caller's dialog belongs in the picture.
  wait_window "Add Identification to Phonebook" >/dev/null
  ctl screen "$run/screenshot.png"
  trap - EXIT
  code=0
  stop || code=$?
  if (( code != 0 )); then
    echo "run: RingTrak ended with exit code $code" >&2
    exit "$code"
  fi
  echo "Screenshot saved as $run/screenshot.png; RingTrak has ended cleanly."
  exit 0
fi

trap - EXIT
cat <<EOF

RingTrak keeps running. Ring it again with
  RINGTRAK_SIM_SOCKET=$RINGTRAK_SIM_SOCKET $bin/ringtrak-sim ring 6543210
End it with Close in its pop-up menu (right mouse button on the window),
or press Ctrl+C here.
EOF
# A background job of a script ignores the terminal's Ctrl+C: pass it on as
# the request to end, which the program answers with its normal shutdown.
trap 'kill -TERM "$pid" 2>/dev/null || true' INT
code=0
wait "$pid" || code=$?
# A second wait: the first returns early when Ctrl+C interrupts it.
if kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || code=$?
fi
exit "$code"
