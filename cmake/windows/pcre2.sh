#!/usr/bin/env bash
# PCRE2 for the Windows build: Debian's source package, fetched once into the
# build folder and cross-compiled with the project's toolchain (8-bit code
# units, Unicode, JIT as on Linux, static library).
#
#   cmake/windows/pcre2.sh DEPS_DIR
#
# DEPS_DIR/pcre2/install is the prefix the windows-cross preset looks in. The
# system's apt configuration is left alone: apt reads a deb-src copy of the
# system's own deb entries (same archive, suites and keyring) from a folder of
# its own under DEPS_DIR.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deps="${1:?usage: pcre2.sh DEPS_DIR}"
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"
work="$deps/pcre2"
prefix="$work/install"
stamp="$prefix/.built"

die() { printf 'pcre2: %s\n' "$*" >&2; exit 1; }

[ -f "$stamp" ] && exit 0

apt_dir="$work/apt"
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)

# The system's deb entries as deb-src entries, in either of apt's two formats.
write_source_entries() {
  rm -rf "$apt_dir/sources"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:[[:space:]]*deb([[:space:]]|$).*/Types: deb-src/' "$f" >"$apt_dir/sources/$n-$(basename "$f")"
    n=$((n + 1))
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >"$apt_dir/sources/$n-$(basename "$f")"
    n=$((n + 1))
  done
  grep -qs -e '^Types: deb-src' -e '^deb-src' "$apt_dir/sources"/* \
    || die "no deb entry in /etc/apt/sources.list or /etc/apt/sources.list.d to take the source package from"
}

if ! compgen -G "$work/src/CMakeLists.txt" >/dev/null; then
  command -v dpkg-source >/dev/null || die "dpkg-source is missing (package dpkg-dev)"
  write_source_entries
  printf 'pcre2: fetching the Debian source package\n' >&2
  apt-get -qq "${apt_opts[@]}" update >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; die "could not read the archive's source index (network or archive down?)"; }
  # The version Linux builds against first, then what else the archive offers,
  # newest first (a mirror may lack a pool, e.g. the security one).
  linux_version="$(dpkg-query -W -f='${source:Version}' libpcre2-dev 2>/dev/null || true)"
  mapfile -t versions < <({ [ -n "$linux_version" ] && echo "$linux_version"
    apt-cache "${apt_opts[@]}" showsrc pcre2 2>/dev/null | sed -n 's/^Version: //p' | sort -urV; } | awk '!seen[$0]++')
  [ ${#versions[@]} -gt 0 ] || die "the archive lists no pcre2 source package"
  fetched=""
  for v in "${versions[@]}"; do
    rm -rf "$work/download" && mkdir -p "$work/download"
    if (cd "$work/download" && apt-get -qq "${apt_opts[@]}" source --download-only "pcre2=$v") >>"$work/apt.log" 2>&1; then
      fetched="$v"
      break
    fi
  done
  [ -n "$fetched" ] || { cat "$work/apt.log" >&2; die "could not download the pcre2 source package (tried ${versions[*]})"; }
  [ "$fetched" = "$linux_version" ] || printf 'pcre2: %s could not be fetched; using %s\n' "$linux_version" "$fetched" >&2
  dsc=("$work"/download/pcre2_*.dsc)
  [ -f "${dsc[0]}" ] || die "the download holds no pcre2 .dsc"
  rm -rf "$work/src.tmp"
  dpkg-source --no-check -x "${dsc[0]}" "$work/src.tmp" >>"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; die "could not unpack ${dsc[0]}"; }
  mv "$work/src.tmp" "$work/src"
fi

printf 'pcre2: cross-compiling %s\n' "$(sed -n '1s/^pcre2 (\([^)]*\)).*/\1/p' "$work/src/debian/changelog")" >&2
rm -rf "$work/build" "$prefix"
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$HERE/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
  >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; die "configuring PCRE2 failed"; }
cmake --build "$work/build" ${DEV_JOBS:+-j "$DEV_JOBS"} >>"$work/build.log" 2>&1 \
  || { tail -50 "$work/build.log" >&2; die "building PCRE2 failed"; }
cmake --install "$work/build" >>"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; die "installing PCRE2 failed"; }
[ -f "$prefix/lib/libpcre2-8.a" ] && [ -f "$prefix/include/pcre2.h" ] || die "the build left no libpcre2-8.a or pcre2.h in $prefix"
touch "$stamp"
