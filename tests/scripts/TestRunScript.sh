#!/usr/bin/env bash
# make run twice in a row without a display, as a user would after naming the
# demo's unknown caller and leaving a file of their own in run/: the second
# run starts from a clean demo folder, ends well, and says where the old one
# went, which still holds everything.
#
#   TestRunScript.sh BUILD_DIR SOURCE_DIR
#
# The script runs from a tree of its own, on a program directory of its own
# (links to the build's files, the program itself a copy), so neither the
# demo folder nor the settings file of the real tree are touched.
set -euo pipefail
build=$1
source=$2

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is missing (scripts/install-deps.sh installs it)"
  exit 77
fi

top=$(mktemp -d /tmp/ringtrak-runtest-XXXXXX)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/scripts" "$top/build/bin"
cp "$source/scripts/run.sh" "$top/scripts/run.sh"
for f in "$build"/bin/*; do
  ln -s "$f" "$top/build/bin/"
done
# The settings file is named after the program's own path.
rm "$top/build/bin/ringtrak"
cp "$build/bin/ringtrak" "$top/build/bin/ringtrak"
ln -s "$build/tests" "$top/build/tests"

fail() {
  echo "FAILED: $*"
  for out in "$top"/out*.txt; do
    [[ -f $out ]] && { echo "--- $(basename "$out") ---"; cat "$out"; }
  done
  exit 1
}

demo() { # one make run; its output goes to out$1.txt
  env -u DISPLAY -u WAYLAND_DISPLAY -u RINGTRAK_RUN_HEADLESS -u QT_QPA_PLATFORM -u LIBPATH \
    BUILD_DIR="$top/build" bash "$top/scripts/run.sh" </dev/null >"$top/out$1.txt" 2>&1
}

demo 1 || fail "the first run ended with $?"
[[ -s $top/run/screenshot.png ]] || fail "the first run saved no screenshot"

# The user names the unknown caller and keeps a note in the demo folder.
printf '6543210;Neighbour\r\n' >>"$top/run/RINGTRAK.PBK"
echo "call back" >"$top/run/notes.txt"

demo 2 || fail "the second run ended with $?"
[[ -s $top/run/screenshot.png ]] || fail "the second run saved no screenshot"
[[ ! -e $top/run/notes.txt ]] || fail "the second run kept the old folder's files"
grep -q "6543210 calling" "$top/run/RINGTRAK.LOG" ||
  fail "the second run's phone book was not the sample one"

kept=$(sed -n 's/^run: the previous demo folder is kept as \(.*\)\.$/\1/p' "$top/out2.txt")
[[ -n $kept ]] || fail "the second run did not say where the old folder went"
[[ -f $kept/notes.txt ]] || fail "the user's file is not in $kept"
grep -q "Neighbour" "$kept/RINGTRAK.PBK" || fail "the named caller is not in $kept"
echo "two runs in a row: passed"
