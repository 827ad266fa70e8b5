#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]   (default 30 seconds, every target)
# TL_FUZZ_SKIP="name ..." leaves targets out; TL_FUZZ_LONGER="name=SECONDS ..." gives some their own
# time (they start first, so the others run beside them).
# Findings are written to build-fuzz/findings/<target>/ and fail the run; keep each as a regression input
# in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
shift || true
targets=()
for src in "$here"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  if [[ " ${TL_FUZZ_SKIP:-} " == *" $name "* ]]; then continue; fi
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no target selected"; exit 1; }
declare -A seconds_of=()
for longer in ${TL_FUZZ_LONGER:-}; do seconds_of[${longer%%=*}]="${longer#*=}"; done
ordered=()
for name in "${targets[@]}"; do [ -n "${seconds_of[$name]:-}" ] && ordered+=("$name"); done
for name in "${targets[@]}"; do [ -z "${seconds_of[$name]:-}" ] && ordered+=("$name"); done
build="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DTL_FUZZ=ON -DTL_WITH_SHELL=OFF -DTL_LINE_TABLES_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_SANITIZE=address >/dev/null
cmake --build "$build" -j"${TL_JOBS:-$(nproc)}" --target "${targets[@]}"
# The targets run side by side, as many at a time as there are jobs: each is one process on one core.
run_target() {  # run_target NAME: runs it, and leaves NAME.failed beside its log when it found a problem
  local name="$1" corpus="$here/fuzz/corpus/${1%_fuzz}"
  local work="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$work" "$findings" "$corpus"
  rm -f "$build/$name.failed"
  if ! "$build/fuzz/$name" -max_total_time="${seconds_of[$name]:-$seconds}" -print_final_stats=0 -artifact_prefix="$findings/" \
      -timeout=10 -rss_limit_mb=2048 "$work" "$corpus" >"$build/$name.log" 2>&1; then
    touch "$build/$name.failed"
  fi
}
parallel="${TL_JOBS:-$(nproc)}"
for name in "${ordered[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzz: $name for ${seconds_of[$name]:-$seconds}s"
  run_target "$name" &
done
wait
status=0
for name in "${targets[@]}"; do
  if [ -e "$build/$name.failed" ]; then
    echo "fuzz: $name FOUND A PROBLEM (see $build/$name.log, inputs in $build/findings/$name)"
    tail -30 "$build/$name.log"
    status=1
  fi
done
exit $status
