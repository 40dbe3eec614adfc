#!/usr/bin/env bash
# The Debian package as a user installs it: `cpack -G DEB` from the build into
# a folder of the test's own, checked by lintian (installed first when it is
# missing), which must report no error; its warnings are printed. The
# package names a real maintainer, carries its copyright file and changelog,
# gzipped manual pages, and a desktop entry whose StartupWMClass is its own
# id, the class the program's window carries.
#
#   TestPackage.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

top=$(mktemp -d /tmp/ringtrak-packagetest-XXXXXX)
trap 'rm -rf "$top"' EXIT

fail() {
  echo "FAILED: $*"
  for out in "$top"/*.txt; do
    [[ -f $out ]] && { echo "--- $(basename "$out") ---"; cat "$out"; }
  done
  exit 1
}

if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is missing; installing it with scripts/install-deps.sh"
  bash "$source/scripts/install-deps.sh" >"$top/install-deps.txt" 2>&1 || true
  if ! command -v lintian >/dev/null 2>&1; then
    echo "SKIPPED: lintian could not be installed (see below)"
    cat "$top/install-deps.txt"
    exit 77
  fi
fi

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$top/out" >"$top/cpack.txt" 2>&1 ||
  fail "cpack failed"
deb=$(find "$top/out" -maxdepth 1 -name 'ringtrak_*.deb' | head -n 1)
[[ -n $deb ]] || fail "cpack made no .deb"

# Root gets a warning from lintian for being root, which says nothing about
# the package.
lintian --no-tag-display-limit "$deb" >"$top/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$top/lintian.txt" | grep -E '^[A-Z]: ' >"$top/tags.txt" || true
if grep -q '^E: ' "$top/tags.txt"; then
  fail "lintian reports errors: $(grep '^E: ' "$top/tags.txt" | tr '\n' ' ')"
fi
if grep -q '^W: ' "$top/tags.txt"; then
  echo "lintian warnings:"
  grep '^W: ' "$top/tags.txt"
fi

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$top/contents.txt"
for f in /usr/share/doc/ringtrak/copyright /usr/share/doc/ringtrak/changelog.gz \
  /usr/share/man/man1/ringtrak.1.gz /usr/share/man/man1/ringtrak-sim.1.gz \
  /usr/share/applications/org.ringtrak.RingTrak.desktop \
  /usr/lib/ringtrak/play-sound /usr/lib/ringtrak/run-command; do
  grep -qx "$f" "$top/contents.txt" || fail "not in the package: $f"
done
if grep -E '/usr/share/man/.*\.[0-9]$' "$top/contents.txt"; then
  fail "a manual page is not gzipped"
fi

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^@]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ ]] || fail "maintainer: $maintainer"
[[ $maintainer != *localhost* ]] || fail "maintainer: $maintainer"

mkdir "$top/root"
dpkg-deb -x "$deb" "$top/root"
head -n 1 "$top/root/usr/share/doc/ringtrak/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
zcat "$top/root/usr/share/doc/ringtrak/changelog.gz" | head -n 1 |
  grep -q "^ringtrak ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog does not start with this version"
entry=$top/root/usr/share/applications/org.ringtrak.RingTrak.desktop
grep -qx 'StartupWMClass=org.ringtrak.RingTrak' "$entry" ||
  fail "the desktop entry's StartupWMClass is not its id: $(grep StartupWMClass "$entry" || echo none)"
echo "package $(basename "$deb"): lintian reports no error"
