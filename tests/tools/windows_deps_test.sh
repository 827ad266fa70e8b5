#!/usr/bin/env bash
# scripts/windows_deps.sh's own rules, on its functions with stand-in recipes (no compiler, no
# archive): the source line derived from a machine's configuration; a failing recipe named by
# library and step, leaving no stamp; each build cached by version, toolchain and recipe; and no
# archive address written in the scripts.
set -uo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/windows_deps.sh
source "$source_dir/scripts/windows_deps.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
passed=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
  fi
}

# --- The source line: this release's deb entries as deb-src, from both list forms -------------

etc="$scratch/etc-apt"
mkdir -p "$etc/sources.list.d"
printf 'VERSION_CODENAME=bookworm\n' >"$scratch/os-release"
cat >"$etc/sources.list" <<'EOF'
# a comment
deb http://mirror.invalid/debian bookworm main contrib
deb [arch=amd64 signed-by=/k.gpg] http://mirror.invalid/debian bookworm-updates main
deb-src http://mirror.invalid/debian bookworm main
deb http://mirror.invalid/debian trixie main
deb http://other.invalid/apt nodistro main
EOF
cat >"$etc/sources.list.d/extra.list" <<'EOF'
deb http://mirror.invalid/debian-security bookworm-security main
EOF
cat >"$etc/sources.list.d/debian.sources" <<'EOF'
Types: deb
# a note
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.invalid/debian
Suites: trixie
Components: main

Types: deb deb-src
URIs: http://switched-off.invalid/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://sources-only.invalid/debian
Suites: bookworm
Components: main
EOF
cp "$etc/sources.list" "$scratch/sources.list.before"

derived="$(
  apt_etc="$etc" os_release="$scratch/os-release"
  use_deps_folder "$scratch/deps-sources"
  derive_sources
  cat "$apt_dir/sources.list"
  echo "---"
  cat "$apt_dir"/sources.list.d/*
)"
check "source lines from the machine's lists" "deb-src http://mirror.invalid/debian bookworm main contrib
deb-src [arch=amd64 signed-by=/k.gpg] http://mirror.invalid/debian bookworm-updates main
deb-src http://mirror.invalid/debian-security bookworm-security main
---
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
Types: deb-src" "$derived"
check "the machine's own list is left as it was" "" "$(cmp "$scratch/sources.list.before" "$etc/sources.list" 2>&1)"

no_entry="$(
  mkdir -p "$scratch/empty-etc/sources.list.d"
  apt_etc="$scratch/empty-etc" os_release="$scratch/os-release"
  use_deps_folder "$scratch/deps-empty"
  (derive_sources) 2>&1
  echo "exit $?"
)"
check "no entry for the release fails by name" "windows_deps: sources: no deb entry for bookworm in $scratch/empty-etc/sources.list or $scratch/empty-etc/sources.list.d/
exit 1" "$no_entry"

# --- Builds with stand-in recipes ---------------------------------------------------------------

use_deps_folder "$scratch/deps"
toolchain_key=toolchain-a
calls="$scratch/calls"
pin[fakelib]=1.0
recipe_of[fakelib]=build_fakelib
mkdir -p "$deps/sources/fakelib-1.0"
touch "$deps/sources/fakelib-1.0/.unpacked"  # the source is there: nothing is fetched

build_fakelib() { stage configure; echo configured; stage build; echo "$2" >>"$calls"; false; }
out="$( (build fakelib) 2>&1)"
check "a failing step names the library, its version and the step" \
  "windows_deps: building fakelib 1.0
windows_deps: fakelib 1.0: build failed (log: $deps/work/fakelib/build.log)" "$out"
check "the failed build leaves no folder behind" "" "$(ls -d "$(prefix_of fakelib)" 2>/dev/null)"
check "its log keeps the recipe's output" "=== step: configure
configured
=== step: build" "$(cat "$deps/work/fakelib/build.log")"

build_fakelib() { stage configure; false; stage build; }
check "a failure in an earlier step names that step" \
  "windows_deps: fakelib 1.0: configure failed (log: $deps/work/fakelib/build.log)" \
  "$( (build fakelib) 2>&1 | tail -1)"

: >"$calls"
build_fakelib() { stage build; echo "$2" >>"$calls"; mkdir -p "$2/lib"; }
(build fakelib) >/dev/null 2>&1
(build fakelib) >/dev/null 2>&1
check "a built library is built once" "1" "$(wc -l <"$calls")"
first="$(prefix_of fakelib)"
check "its folder holds the version" "fakelib-1.0-" "$(basename "$first" | cut -c1-12)"
check "and is stamped" "yes" "$([ -f "$first/.built" ] && echo yes)"

build_fakelib() { stage build; echo "$2" >>"$calls"; mkdir -p "$2/lib" "$2/include"; }
(build fakelib) >/dev/null 2>&1
check "a changed recipe builds again" "2" "$(wc -l <"$calls")"
check "into a folder of its own" "different" "$([ "$(prefix_of fakelib)" != "$first" ] && echo different)"

pin[fakelib]=1.1
mkdir -p "$deps/sources/fakelib-1.1"
touch "$deps/sources/fakelib-1.1/.unpacked"
(build fakelib) >/dev/null 2>&1
check "a new pin builds again" "3" "$(wc -l <"$calls")"

toolchain_key=toolchain-b
(build fakelib) >/dev/null 2>&1
check "a new toolchain builds again" "4" "$(wc -l <"$calls")"

# The keys of the real recipes: a change to one moves that library and those built on it.
keys() { local l; for l in libzstd bzip2 brotli curl libisal icu; do basename "$(prefix_of "$l")"; done; }
before="$(keys)"
check "the same inputs give the same folders" "$before" "$(keys)"
eval "$(declare -f build_brotli | sed 's/BROTLI_DISABLE_TESTS=ON/BROTLI_DISABLE_TESTS=ON -DBROTLI_EMSCRIPTEN=OFF/')"
changed="$(diff <(echo "$before") <(keys) | sed -n 's/^> //p' | sed 's/-[^-]*$//')"
check "a changed Brotli recipe moves Brotli and curl only" "brotli-1.0.9-2
curl-7.88.1-10+deb12u15" "$changed"

# --- No archive address is written in the scripts ------------------------------------------

check "no archive address in scripts/" "" \
  "$(grep -rnE '(https?|ftp)://|deb\.debian\.org|security\.debian\.org' "$source_dir/scripts" || true)"

echo "windows_deps_test: $passed passed, $failures failed"
[ "$failures" = 0 ]
