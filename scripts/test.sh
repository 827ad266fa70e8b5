#!/usr/bin/env bash
# The one test command: sets up the machine, builds everything and runs every test.
#   - the full build: C++ unit and shell tests, front-end tests, end-to-end tests under Xvfb
#   - the back end again with AddressSanitizer + UndefinedBehaviorSanitizer, and with ThreadSanitizer
#   - each fuzz target for a short run on its seed corpus, the zip reader's for 60 seconds, side by side
#   - the Windows build: the back end's libraries cross-built from Debian's sources
#     (scripts/windows_deps.sh, cached in build-windows-deps/), then the platform layer, the back
#     end and the shell services cross-built with mingw-w64 and tested under Wine
# Every step runs even when an earlier one failed; the last lines are the runner's summary.
# TL_QUICK=1 skips the sanitizer and fuzz steps (for a fast local loop).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TL_JOBS:-$(nproc)}"
"$here/scripts/setup.sh" || exit 1

failed=()
summary=()
step() {  # step NAME COMMAND...
  local name="$1" started=$SECONDS; shift
  echo "=== $name"
  local result="ok    "
  "$@" || { result="FAILED"; failed+=("$name"); }
  summary+=("$(printf '%s  %-26s %5d s' "$result" "$name" $((SECONDS - started)))")
}

ctest_in() {  # ctest_in BUILD_DIR [ctest args...]
  local dir="$1"; shift
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$dir/ctest.log"; exit "${PIPESTATUS[0]}")
}

configure_build() {  # configure_build DIR [cmake args...]
  local dir="$1"; shift
  rm -f "$dir/ctest.log"
  # One job beyond the cores: now and then a compile or a link waits for the disk.
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" -j"$((jobs + 1))"
}

asan_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_in "$here/build-asan" -L unit
}
tsan_tests() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest_in "$here/build-tsan" -L unit
}

windows_tests() {  # a missing Wine fails the step: these tests are never skipped
  command -v wine >/dev/null || { echo "wine is missing (scripts/setup.sh installs it)"; return 1; }
  ctest_in "$here/build-windows" --no-tests=error
}

if [ "${TL_QUICK:-0}" != 1 ]; then
  step "build (ASan+UBSan)" configure_build "$here/build-asan" -DTL_LINE_TABLES_ONLY=ON -DTL_WITH_BENCH=OFF -DTL_SANITIZE=address -DTL_WITH_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug
  step "tests (ASan+UBSan)" asan_tests
  step "build (TSan)" configure_build "$here/build-tsan" -DTL_LINE_TABLES_ONLY=ON -DTL_WITH_BENCH=OFF -DTL_SANITIZE=thread -DTL_WITH_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  step "tests (TSan)" tsan_tests
  if [ -x "$here/scripts/fuzz.sh" ]; then
    step "fuzz" env TL_FUZZ_LONGER="zip_reader_fuzz=60" "$here/scripts/fuzz.sh" "${TL_FUZZ_SECONDS:-30}"
  fi
fi

step "build" configure_build "$here/build" -DTL_LINE_TABLES_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "tests" ctest_in "$here/build"
# The Windows build, cross-built with mingw-w64 and tested under Wine (no display).
step "libraries (Windows)" env TL_JOBS="$jobs" "$here/scripts/windows_deps.sh" "$here/build-windows-deps"
step "build (Windows, mingw)" configure_build "$here/build-windows" -DTL_LINE_TABLES_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DTL_WINDOWS_DEPS="$here/build-windows-deps/windows_deps.cmake"
step "tests (Windows, Wine)" windows_tests

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "total $SECONDS s on $jobs cores"
[ ${#failed[@]} -gt 0 ] && echo "FAILED steps: ${failed[*]}"
for d in build-asan build-tsan build build-windows; do
  [ -f "$here/$d/ctest.log" ] || continue
  printf '%-11s %s\n' "$d:" "$(grep -E 'tests passed|tests failed' "$here/$d/ctest.log" | tail -1)"
  sed -n '/^The following tests FAILED:/,$p' "$here/$d/ctest.log" | grep -E '^\s+[0-9]+ - ' || true
done
[ ${#failed[@]} -eq 0 ]
