#!/usr/bin/env bash
# make fuzz-smoke: builds the fuzz targets (Clang, -DRINGTRAK_FUZZ=ON, in a
# build folder of their own) and runs every one of them for a short while on
# a copy of its seed corpus. Fails when any target finds a fault; what it
# found stays in <build>/smoke/<target>/ (crash-*, leak-*, timeout-*).
#
# FUZZ_BUILD_DIR names the build folder (default: build-fuzz), FUZZ_SECONDS
# the time per target (default: 20), FUZZ_JOBS how many run at once
# (default: 4), FUZZ_BUILD_JOBS how many compile at once (default: every core).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-build-fuzz}
[[ $build == /* ]] || build=$top/$build
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-4}

bash "$top/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DRINGTRAK_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets -j "${FUZZ_BUILD_JOBS:-$(nproc)}"

# Options a target needs beyond the defaults. Over the windowing layer, Qt's
# caches grow during the first inputs, and the leak check that this sets off
# after each of them scans the whole heap: it is left to the other targets.
options() {
  case $1 in
    log_view) echo "-max_len=20000 -detect_leaks=0" ;; # past the 8 KiB import blocks
    help_library | settings) echo "-detect_leaks=0" ;;
  esac
}

smoke=$build/smoke
rm -rf "$smoke"
mkdir -p "$smoke"
run() { # one target: its corpus copied, its output in run.log
  local name=$1 dir=$smoke/$1
  mkdir -p "$dir/corpus"
  if [[ -d $top/fuzz/corpus/$name ]]; then
    cp -r "$top/fuzz/corpus/$name/." "$dir/corpus/"
  fi
  # shellcheck disable=SC2046
  (cd "$dir" && "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 \
    -print_final_stats=1 $(options "$name") corpus >run.log 2>&1)
}

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [[ -x $exe && ! -d $exe ]] && targets+=("${exe##*/fuzz_}")
done
if (( ${#targets[@]} == 0 )); then
  echo "fuzz-smoke: no fuzz target was built in $build/fuzz" >&2
  exit 1
fi
pids=()
for name in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do
    sleep 0.5
  done
  run "$name" &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]} log=$smoke/${targets[$i]}/run.log
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 |
      sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, features \2/p' || true)
    printf 'ok    %-24s %10s runs %8s exec/s   %s\n' "$name" "$runs" "$speed" "$cov"
  else
    failed=1
    printf 'FAIL  %-24s see %s\n' "$name" "$smoke/$name"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -n 5 | sed 's/^/      /'
  fi
done
exit "$failed"
