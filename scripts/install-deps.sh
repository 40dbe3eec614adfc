#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing, so that a second run costs a fraction of a second.
# --fuzz adds what the fuzz build needs: Clang and its libFuzzer runtime.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libcapi20-dev
  libsqlite3-dev
  libphonenumber-dev
  libmosquitto-dev mosquitto nlohmann-json3-dev
  xvfb xauth fonts-dejavu-core
  dbus dunst libglib2.0-bin
  desktop-file-utils appstream
  lintian x11-utils
  libre-dev libssl-dev kamailio kamailio-tls-modules sip-tester baresip-core openssl
  libcurl4-openssl-dev libxml2-dev radicale
  mpv mpv-mpris libcanberra-dev
)
if [[ ${1:-} == --fuzz ]]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "These packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
