#!/usr/bin/env bash
# Builds the back end's third-party libraries for x86-64 Windows with mingw-w64, from Debian's own
# source packages, and writes build-windows-deps/windows_deps.cmake for the Windows configure.
#   scripts/windows_deps.sh [DEPS_DIR]        (default: build-windows-deps/ of the checkout)
# Each library is built once per pinned version, toolchain and recipe (this file): a second run
# only checks its stamps. The source line is derived at run time from the archive this machine is
# configured with, into a private apt configuration under DEPS_DIR; the system's sources and apt's
# own lists stay as they are. Needs root for apt-get (it runs as root in the test command).
# The run is main(); tests/tools/windows_deps_test.sh sources the file for its functions.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
triplet=x86_64-w64-mingw32
jobs="${TL_JOBS:-3}"
# Where the machine's archive configuration is read from.
apt_etc=/etc/apt
os_release=/etc/os-release

# Debian 12's source packages by their source names, pinned to versions the main archive serves
# (the security archive's pool is not reachable from every machine): a version the archive stops
# serving fails the run by name.
declare -A pin=(
  [libzstd]=1.5.4+dfsg2-5
  [bzip2]=1.0.8-5
  [brotli]=1.0.9-2
  [curl]=7.88.1-10+deb12u15
  [libisal]=2.30.0-5
  [icu]=72.1-3+deb12u1
)
# zlib comes built: Debian's mingw package.
zlib_package=libz-mingw-w64-dev
zlib_pin=1.2.13+dfsg-1

current_library=""
current_step=""
reported=0
log=""
report_unreported_failure() {
  local rc=$?
  [ $rc -ne 0 ] && [ $reported = 0 ] && echo "windows_deps: ${current_library:-setup}: ${current_step:-?} failed (log: ${log:-none})" >&2
  return $rc
}
step() {  # step LIBRARY STEP: names what a failure reports
  current_library="$1" current_step="$2"
}
fail() { echo "windows_deps: $*" >&2; reported=1; exit 1; }

# --- The toolchain key: compilers, runtime headers, assembler and ICU's tools ---------------------

check_toolchain() {
  step toolchain "checking the toolchain"
  local tool
  for tool in $triplet-gcc-posix $triplet-g++-posix $triplet-ar $triplet-objcopy nasm cmake ninja dpkg-source icupkg genccode; do
    command -v "$tool" >/dev/null || fail "toolchain: $tool is missing (run scripts/setup.sh)"
  done
  # The cross-compiling configure's own flags count too: the toolchain file's text and the
  # options every CMake recipe passes (without the checkout's folder, which moves).
  toolchain_key="$( {
    $triplet-gcc-posix --version | head -1
    $triplet-g++-posix --version | head -1
    dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev
    nasm -v
    dpkg-query -W -f='${Version}\n' icu-devtools
    cat "$here/cmake/mingw-w64-x86_64.cmake"
    printf '%s\n' "${cross_cmake[@]/#-DCMAKE_TOOLCHAIN_FILE=*/-DCMAKE_TOOLCHAIN_FILE}"
  } | sha256sum | cut -c1-12)"
}

# A library's folder: its version, the toolchain and its own recipe (the build_* function, the
# variables it reads and the builds it compiles against), so a change to one recipe rebuilds
# that library and those built on it, and nothing else.
declare -A recipe_of=([libzstd]=build_zstd [bzip2]=build_bzip2 [brotli]=build_brotli [curl]=build_curl
  [libisal]=build_isa_l [icu]=build_icu)
declare -A built_on=([curl]="brotli libzstd")
prefix_of() {
  local key input
  key="$( {
    echo "$toolchain_key"
    declare -f "${recipe_of[$1]}"
    [ "$1" != icu ] || echo "${icu_converters[*]}"
    [ "$1" != curl ] || echo "$zlib_package $zlib_pin"
    for input in ${built_on[$1]:-}; do basename "$(prefix_of "$input")"; done
  } | sha256sum | cut -c1-8)"
  echo "$deps/$1-${pin[$1]}-$key"
}
built() { [ -f "$(prefix_of "$1")/.built" ]; }

# --- zlib: the installed mingw package at its pinned version -------------------------------------

check_zlib() {
  step zlib "checking $zlib_package"
  local installed
  installed="$(dpkg-query -W -f='${Version}' "$zlib_package" 2>/dev/null || true)"
  [ -n "$installed" ] || fail "zlib: $zlib_package is not installed (run scripts/setup.sh)"
  [ "$installed" = "$zlib_pin" ] ||
    fail "zlib: $zlib_package is $installed, this build is pinned to $zlib_pin (update the pin in scripts/windows_deps.sh)"
}
zlib_prefix=/usr/$triplet

# --- Sources: a private apt configuration with the machine's own archive as deb-src ------------

use_deps_folder() {  # use_deps_folder DEPS_DIR: the cache, with the private apt configuration in it
  deps="$(mkdir -p "$1" && cd "$1" && pwd)"
  apt_dir="$deps/apt"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
  apt_updated=0
}

# Every deb entry of this release's suites, as deb-src: one-line lists and deb822 files alike.
derive_sources() {
  local codename
  codename="$(. "$os_release" && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || fail "sources: $os_release names no release codename"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  rm -f "$apt_dir/sources.list.d/"*
  local f
  for f in "$apt_etc/sources.list" "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      $1 == "deb" { n = 2; if ($2 ~ /^\[/) { while (n <= NF && $n !~ /\]$/) n++; n++ }
                    suite = $(n + 1); if (suite == rel || index(suite, rel "-") == 1) { $1 = "deb-src"; print } }
    ' "$f" >>"$apt_dir/sources.list"
  done
  local i=0
  for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    i=$((i + 1))
    # Stanzas whose Types hold deb and whose Suites are this release's; Types becomes deb-src.
    awk -v rel="$codename" '
      function flush() {
        if (keep && types ~ /(^| )deb( |$)/ && enabled) { print stanza "Types: deb-src\n" }
        stanza = ""; keep = 0; types = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        line = $0
        if (tolower($1) == "types:") { types = substr(line, index(line, ":") + 1); next }
        if (tolower($1) == "enabled:" && tolower($2) == "no") enabled = 0
        if (tolower($1) == "suites:") for (k = 2; k <= NF; k++) if ($k == rel || index($k, rel "-") == 1) keep = 1
        stanza = stanza line "\n"
      }
      END { flush() }
    ' "$f" >"$apt_dir/sources.list.d/machine-$i.sources"
  done
  grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/"* ||
    fail "sources: no deb entry for $codename in $apt_etc/sources.list or $apt_etc/sources.list.d/"
}

apt_update() {
  [ $apt_updated = 1 ] && return 0
  [ "$(id -u)" = 0 ] || fail "$current_library: fetching the source package needs root (apt-get)"
  derive_sources
  log="$apt_dir/update.log"
  apt-get "${apt_opts[@]}" -q update >"$log" 2>&1 || fail "sources: apt-get update failed (log: $log)"
  apt_updated=1
}

# fetch PACKAGE: the pinned source package, unpacked with Debian's patches, into $tree.
fetch() {
  local package="$1" version="${pin[$1]}"
  local upstream="${version#*:}"
  upstream="${upstream%-*}"
  tree="$deps/sources/$package-$version"
  if [ ! -f "$tree/.unpacked" ]; then
    step "$package" "fetching source $version"
    apt_update
    local served
    served="$(apt-cache "${apt_opts[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | tr '\n' ' ')"
    [[ " $served " == *" $version "* ]] ||
      fail "$package: the archive no longer serves source version $version (it serves: ${served:-none}); update the pin in scripts/windows_deps.sh"
    local download="$deps/sources/download-$package-$version"
    rm -rf "$download" "$tree"
    mkdir -p "$download"
    log="$download/fetch.log"
    (cd "$download" && apt-get "${apt_opts[@]}" -q source --download-only --only-source "$package=$version") >"$log" 2>&1 ||
      fail "$package: apt-get source $version failed (log: $log)"
    step "$package" "unpacking source $version"
    (cd "$download" && dpkg-source --no-check -x ./*.dsc "$tree") >>"$log" 2>&1 ||
      fail "$package: dpkg-source -x failed (log: $log)"
    rm -rf "$download"
    touch "$tree/.unpacked"
  fi
}

# --- The builds ----------------------------------------------------------------------------------

cross_cmake=(-G Ninja -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake"
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DBUILD_SHARED_LIBS=OFF)

# A recipe's steps, in its log: a failure names the last one.
stage() { echo "=== step: $*"; }

# build LIBRARY: runs FUNCTION SOURCE PREFIX WORK unless the stamp is there, in a
# subshell of its own that stops at the first failing command.
build() {
  local library="$1" recipe="${recipe_of[$1]}"
  built "$library" && return 0
  local src prefix work
  fetch "$library"
  src="$tree"
  prefix="$(prefix_of "$library")"
  work="$deps/work/$library"
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix" "$work"
  log="$work/build.log"
  echo "windows_deps: building $library ${pin[$library]}"
  set +e
  (set -e; "$recipe" "$src" "$prefix" "$work") >>"$log" 2>&1
  local rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    rm -rf "$prefix"
    fail "$library ${pin[$library]}: $(sed -n 's/^=== step: //p' "$log" | tail -1) failed (log: $log)"
  fi
  touch "$prefix/.built"
  rm -rf "$work"
}

build_zstd() {  # SOURCE PREFIX WORK
  stage configure
  cmake -S "$1/build/cmake" -B "$3" "${cross_cmake[@]}" -DCMAKE_INSTALL_PREFIX="$2" \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON
  stage build
  cmake --build "$3" -j"$jobs"
  stage install
  cmake --install "$3"
}

build_bzip2() {  # its Makefile builds the command-line programs too; the library is seven files
  stage build
  local o=()
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $triplet-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$1/$f.c" -o "$3/$f.o"
    o+=("$3/$f.o")
  done
  stage install
  mkdir -p "$2/lib" "$2/include"
  $triplet-ar rcs "$2/lib/libbz2.a" "${o[@]}"
  cp "$1/bzlib.h" "$2/include/"
}

build_brotli() {
  stage configure
  cmake -S "$1" -B "$3" "${cross_cmake[@]}" -DCMAKE_INSTALL_PREFIX="$2" -DBROTLI_DISABLE_TESTS=ON
  stage build
  cmake --build "$3" -j"$jobs"
  stage install
  cmake --install "$3"
  # 1.0.9 installs static archives as *-static.a beside the DLLs: keep the static ones only.
  local lib
  for lib in common dec enc; do
    mv "$2/lib/libbrotli$lib-static.a" "$2/lib/libbrotli$lib.a"
  done
  rm -f "$2"/lib/*.dll.a "$2"/bin/*.dll
}

build_curl() {
  local brotli zstd
  brotli="$(prefix_of brotli)" zstd="$(prefix_of libzstd)"
  stage configure
  cmake -S "$1" -B "$3" "${cross_cmake[@]}" -DCMAKE_INSTALL_PREFIX="$2" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATICLIB=ON -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$zlib_prefix/include" -DZLIB_LIBRARY="$zlib_prefix/lib/libz.a" \
    -DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$brotli/include" \
    -DBROTLIDEC_LIBRARY="$brotli/lib/libbrotlidec.a" -DBROTLICOMMON_LIBRARY="$brotli/lib/libbrotlicommon.a" \
    -DCURL_ZSTD=ON -DZstd_INCLUDE_DIR="$zstd/include" -DZstd_LIBRARY="$zstd/lib/libzstd.a"
  # A library that was asked for and not found is only a warning to curl's configure.
  stage "checking that configure found Schannel, zlib, Brotli and zstd"
  grep -Eq '^#define USE_SCHANNEL 1' "$3/lib/curl_config.h"
  grep -Eq '^#define HAVE_BROTLI 1' "$3/lib/curl_config.h"
  grep -Eq '^#define HAVE_ZSTD 1' "$3/lib/curl_config.h"
  grep -Eq '^#define HAVE_LIBZ 1' "$3/lib/curl_config.h"
  stage build
  cmake --build "$3" -j"$jobs"
  stage install
  cmake --install "$3"
}

build_isa_l() {
  # Its nmake file lists the objects of the Windows library, from C and from nasm sources; they
  # are built here with mingw's gcc and nasm's win64 format, with the nmake file's flags.
  stage "reading Makefile.nmake"
  local objects=() o
  mapfile -t objects < <(sed -n '/^objs = /,/^$/s/^[[:space:]]*bin\\\([A-Za-z0-9_]*\)\.obj.*/\1/p' "$1/Makefile.nmake")
  [ ${#objects[@]} -gt 50 ]
  stage build
  local flags=(-DHAVE_AS_KNOWS_AVX512 -DAS_FEATURE_LEVEL=10 -I"$1" -I"$1/include")
  for d in erasure_code raid crc igzip mem; do flags+=(-I"$1/$d/"); done
  for o in "${objects[@]}"; do
    local source="" candidate
    for candidate in "$1"/{erasure_code,raid,crc,igzip,mem}/"$o".{c,asm}; do
      [ -f "$candidate" ] && source="$candidate"
    done
    [ -n "$source" ] || { echo "no source for $o" >&2; return 1; }
    echo "$source"
  done | xargs -P "$jobs" -I{} sh -c '
    s="{}"; o="$0/$(basename "${s%.*}").o"
    case "$s" in
      *.c) '"$triplet"'-gcc-posix -O2 -DNDEBUG "$@" -c "$s" -o "$o" ;;
      *.asm) nasm -f win64 "$@" -o "$o" "$s" ;;
    esac' "$3" "${flags[@]}"
  stage install
  mkdir -p "$2/lib" "$2/include/isa-l"
  $triplet-ar rcs "$2/lib/libisal.a" "$3"/*.o
  cp "$1"/include/*.h "$2/include/isa-l/"
  cp "$1/include/isa-l.h" "$2/include/" 2>/dev/null || true
}

# ICU: its common library (the converters) built from the sources with mingw, and of its data
# only the converters the body decoders open (src/launcher/text/text_encoding.cpp) with the alias
# table, cut from the source's prebuilt data by Debian's own ICU tools of the same version.
icu_converters=(
  cnvalias.icu ibm-866_P100-1995 ibm-912_P100-1995 ibm-913_P100-2000 ibm-914_P100-1995 ibm-915_P100-1995
  ibm-1089_P100-1995 ibm-9005_X110-2007 ibm-5012_P100-1999 iso-8859_10-1998 ibm-921_P100-1995
  iso-8859_14-1998 ibm-923_P100-1998 ibm-878_P100-1996 ibm-1168_P100-2002 macos-0_2-10.2
  windows-874-2000 ibm-5346_P100-1998 ibm-5347_P100-1998 ibm-5348_P100-1997 ibm-5349_P100-1998
  ibm-5350_P100-1998 ibm-9447_P100-2002 ibm-9448_X100-2005 ibm-9449_P100-2002 ibm-5354_P100-1998
  macos-7_3-10.2 gb18030 ibm-1375_P100-2008 euc-jp-2007 ibm-943_P15A-2003 windows-949-2000
  # the base table that windows-949-2000 extends
  ibm-1363_P11B-1998
  # ISO-2022-JP's own tables beside Shift_JIS's
  jisx-212 ibm-5478_P100-1995
)
build_icu() {
  local s="$1/source" dat
  dat="$(ls "$s"/data/in/icudt[0-9]*l.dat)"
  local name="${dat##*/}"
  name="${name%.dat}"  # icudtNNl
  stage "building the common library"
  mkdir -p "$3/common"
  ls "$s"/common/*.cpp | xargs -P "$jobs" -I{} sh -c \
    "$triplet-g++-posix -std=c++17 -O2 -DNDEBUG -DU_COMMON_IMPLEMENTATION -DU_STATIC_IMPLEMENTATION \
       -DU_ATTRIBUTE_DEPRECATED= -I'$s/common' -c '{}' -o '$3/common/'\$(basename '{}' .cpp).o"
  stage "cutting the converter data"
  local item
  for item in "${icu_converters[@]}"; do
    case "$item" in *.icu) echo "$item" ;; *) echo "$item.cnv" ;; esac
  done >"$3/items.txt"
  mkdir -p "$3/items"
  icupkg -x "$3/items.txt" -d "$3/items" "$dat"
  # ICU looks its items up as "<package name>/<item>": the table of contents must carry that
  # prefix, whatever icupkg would derive from the output path.
  icupkg --toc_prefix "$name" -a "$3/items.txt" -s "$3/items" new "$3/$name.dat"
  grep -q "$name/cnvalias.icu" "$3/$name.dat"
  genccode -d "$3" -e "${name%l}" "$3/$name.dat"
  $triplet-gcc-posix -O2 -DU_STATIC_IMPLEMENTATION -I"$s/common" -c "$3/${name}_dat.c" -o "$3/${name}_dat.o"
  # genccode's C output keeps the file's name (with the "l") whatever -e says; ICU links the other.
  $triplet-objcopy --redefine-sym "${name}_dat=${name%l}_dat" "$3/${name}_dat.o"
  stage install
  mkdir -p "$2/lib" "$2/include"
  $triplet-ar rcs "$2/lib/libicuuc.a" "$3"/common/*.o
  $triplet-ar rcs "$2/lib/libicudata.a" "$3/${name}_dat.o"
  cp -r "$s/common/unicode" "$2/include/"
}

write_cmake_file() {
  step output "writing windows_deps.cmake"
  cat >"$deps/windows_deps.cmake.new" <<EOF
# Written by scripts/windows_deps.sh: the Windows builds of the back end's libraries.
set(TL_WIN_ZLIB_PREFIX "$zlib_prefix")
set(TL_WIN_ZSTD_PREFIX "$(prefix_of libzstd)")
set(TL_WIN_BZIP2_PREFIX "$(prefix_of bzip2)")
set(TL_WIN_BROTLI_PREFIX "$(prefix_of brotli)")
set(TL_WIN_CURL_PREFIX "$(prefix_of curl)")
set(TL_WIN_ISAL_PREFIX "$(prefix_of libisal)")
set(TL_WIN_ICU_PREFIX "$(prefix_of icu)")
EOF
  mv "$deps/windows_deps.cmake.new" "$deps/windows_deps.cmake"
}

main() {
  set -euo pipefail
  trap report_unreported_failure EXIT
  use_deps_folder "${1:-$here/build-windows-deps}"
  check_toolchain
  check_zlib
  local library
  for library in libzstd bzip2 brotli curl libisal icu; do build "$library"; done
  write_cmake_file
  current_library=""
  echo "windows_deps: ready in $deps"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
