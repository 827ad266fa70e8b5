#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]   (default 30 seconds, every target)
# TL_FUZZ_SKIP="name ..." leaves targets out (those that run in a step of their own).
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
build="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DTL_FUZZ=ON -DTL_WITH_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_SANITIZE=address >/dev/null
cmake --build "$build" -j"${TL_JOBS:-$(nproc)}" --target "${targets[@]}"
status=0
for name in "${targets[@]}"; do
  corpus="$here/fuzz/corpus/${name%_fuzz}"
  work="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$work" "$findings" "$corpus"
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$findings/" \
      -timeout=10 -rss_limit_mb=2048 "$work" "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FOUND A PROBLEM (see $build/$name.log, inputs in $findings)"
    tail -30 "$build/$name.log"
    status=1
  fi
done
exit $status
