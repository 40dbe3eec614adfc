#!/usr/bin/env bash
# The installed program, as a user gets it: `cmake --install` into a staging
# folder, then the program from there, started in a folder it cannot write
# to, on the simulated line. It finds its driver, messages and help beside
# its bin folder, keeps its settings and log in the user's folders under a
# HOME of its own, and logs a call. The desktop entry and the metainfo pass
# the desktop's own checks where those tools are installed.
#
#   TestInstall.sh BUILD_DIR
set -euo pipefail
build=$1

top=$(mktemp -d /tmp/ringtrak-installtest-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$top"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  for out in "$top"/*.txt; do
    [[ -f $out ]] && { echo "--- $(basename "$out") ---"; cat "$out"; }
  done
  exit 1
}

DESTDIR=$top/stage cmake --install "$build" --prefix /usr >"$top/install.txt" 2>&1 ||
  fail "cmake --install failed"
usr=$top/stage/usr
for f in bin/ringtrak bin/ringtrak-sim lib/ringtrak/CAPI.so \
  lib/ringtrak/drivers/callmonitor/CAPI.so share/ringtrak/RINGTRAK.MSG \
  share/ringtrak/OSO001.MSG share/ringtrak/ringtrak.HLP \
  share/applications/org.ringtrak.RingTrak.desktop \
  share/metainfo/org.ringtrak.RingTrak.metainfo.xml \
  share/icons/hicolor/scalable/apps/org.ringtrak.RingTrak.svg share/man/man1/ringtrak.1.gz \
  share/man/man1/ringtrak-sim.1.gz share/doc/ringtrak/copyright share/doc/ringtrak/changelog.gz; do
  [[ -e $usr/$f ]] || fail "not installed: $f"
done
if find "$top/stage" -name '*test*' | grep -q .; then
  fail "test files were installed: $(find "$top/stage" -name '*test*')"
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$usr/share/applications/org.ringtrak.RingTrak.desktop" ||
    fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$usr/share/metainfo/org.ringtrak.RingTrak.metainfo.xml" \
    >"$top/appstream.txt" 2>&1 || fail "the metainfo does not validate"
fi

home=$top/home
runtime=$top/runtime
mkdir -p "$home" && mkdir -m 700 "$runtime"
# /proc takes no new files, not even from root: a folder nobody can write to.
readonly_folder=/proc
# Nothing of the build or of the test's own environment, but what a
# sanitizer build needs to run.
environment=(PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8
  QT_QPA_PLATFORM=offscreen RINGTRAK_SIM_SOCKET="$runtime/line.sock")
for v in TSAN_OPTIONS ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [[ -n ${!v:-} ]] && environment+=("$v=${!v}")
done
run() { env -i "${environment[@]}" "$@"; }
sim() { run "$usr/bin/ringtrak-sim" "$@"; }
log=$home/.local/share/ringtrak/RINGTRAK.LOG

for round in 1 2; do
  (cd "$readonly_folder" && exec env -i "${environment[@]}" "$usr/bin/ringtrak") >"$top/stdout$round.txt" 2>"$top/stderr$round.txt" &
  pid=$!
  sim wait-registered 30000 >/dev/null || fail "round $round: the installed program never registered"
  sim ring 0301234567 --eaz 1 >/dev/null || fail "round $round: the ring was refused"
  limit=$((SECONDS + 30))
  until [[ -f $log ]] && [[ $(grep -c "0301234567 calling" "$log") -ge $round ]]; do
    (( SECONDS < limit )) || fail "round $round: no call line in $log"
    sleep 0.1
  done
  kill -TERM "$pid"
  code=0
  wait "$pid" || code=$?
  pid=
  (( code == 0 )) || fail "round $round: the program ended with $code"
  [[ -s $home/.config/ringtrak/ringtrak.INI ]] ||
    fail "round $round: no settings in $home/.config/ringtrak/ringtrak.INI"
done
grep -q "ISDN-Interface started" "$log" || fail "the log has no started line"
[[ ! -e $usr/bin/ringtrak.INI ]] || fail "settings were written beside the installed program"
echo "installed program ran twice from $readonly_folder; settings and log in $home"
