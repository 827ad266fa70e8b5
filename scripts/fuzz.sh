#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
# Findings are written to build-fuzz/findings/<target>/ and fail the run; keep each as a regression input
# in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
build="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DTL_FUZZ=ON -DTL_WITH_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_SANITIZE=address >/dev/null
cmake --build "$build" -j"${TL_JOBS:-$(nproc)}" --target $(cd "$here/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
status=0
for src in "$here"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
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
