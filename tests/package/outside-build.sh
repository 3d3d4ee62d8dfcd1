#!/usr/bin/env bash
# ViRez as an installed dependency:
#   outside-build.sh BUILD_DIR EXAMPLES_DIR WORK_DIR CXX GENERATOR MAKE_PROGRAM TESTSUPPORT_ARCHIVE TESTS_DIR
# installs the already built library from BUILD_DIR into WORK_DIR/prefix (cmake --install; nothing
# is rebuilt), checks what went there (no test code in the archives), configures
# EXAMPLES_DIR as an outside project in a fresh folder with CMAKE_PREFIX_PATH pointing at the
# prefix, builds the examples, builds the first one once more with the line pkg-config gives for
# virez, and runs each program for a few frames.
# VQ_OUTSIDE_FLAGS: compiler and linker flags the library was built with that its user needs too
# (the sanitizers').
set -euo pipefail
build_dir="$1" examples="$2" work="$3" cxx="$4" generator="$5" make_program="$6" testsupport="$7" tests_dir="$8"
flags="${VQ_OUTSIDE_FLAGS:-}"
frames=5

fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

echo "== cmake --install into $prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

# The library, ViRez.h and the two package descriptions; no header of the platform layer.
headers="$(cd "$prefix" && find . -name '*.h' -o -name '*.hpp' | sort)"
[ "$headers" = "./include/ViRez.h" ] || fail "installed headers other than ViRez.h: $headers"
config="$(find "$prefix" -name ViRezConfig.cmake)"
[ -n "$config" ] || fail "no ViRezConfig.cmake"
pc="$(find "$prefix" -name virez.pc)"
[ -n "$pc" ] || fail "no virez.pc"
[ -n "$(find "$prefix" -name libvirez.a)" ] || fail "no libvirez.a"

# No test code in the installed archives. The tests' hooks and model builder are compiled into
# virez_testsupport (TESTSUPPORT_ARCHIVE), which is not installed: no installed archive holds an
# object of a test-support source or of a source under tests/, nor defines a symbol that the
# test-support archive defines. The platform's test interface (PlatformTest.h, PlatformD3D11Test.h,
# PlatformD3D9Test.h) is part of libvqplatform.a on purpose (docs/ARCHITECTURE.md: what it counts on
# a device's calls costs one atomic add), and has no source of its own in either place.
objects() { ar t "$1" | sort -u; }
symbols() { nm --defined-only --extern-only "$1" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u; }
objects "$testsupport" >"$work/testsupport.objects"
symbols "$testsupport" >"$work/testsupport.symbols"
[ -s "$work/testsupport.symbols" ] || fail "no symbol defined in $testsupport"
(cd "$tests_dir" && find . -name '*.cpp' -printf '%f.o\n' | sort -u) >"$work/tests.objects"
for archive in $(find "$prefix" -name '*.a'); do
  found="$(objects "$archive" | comm -12 - "$work/testsupport.objects")"
  [ -z "$found" ] || fail "test-support objects in the installed $(basename "$archive"): $found"
  found="$(objects "$archive" | comm -12 - "$work/tests.objects")"
  [ -z "$found" ] || fail "objects of tests/ sources in the installed $(basename "$archive"): $found"
  found="$(symbols "$archive" | comm -12 - "$work/testsupport.symbols" | c++filt)"
  [ -z "$found" ] || fail "test-support symbols defined in the installed $(basename "$archive"): $found"
done

echo "== the examples as an outside project (find_package(ViRez))"
cmake -S "$examples" -B "$work/examples" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/examples" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }

echo "== the first example with pkg-config's line"
pkg_line="$(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs virez)" || fail "pkg-config virez"
echo "pkg-config --cflags --libs virez: $pkg_line"
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2086  # the line is a list of words
"$cxx" $flags -o "$work/pkg-config/hello_window" "$examples/hello_window.cpp" $pkg_line ||
  fail "pkg-config build"
cp "$work/examples/picture.png" "$work/examples/sprite.png" "$work/examples/chime.wav" "$work/pkg-config/"

run() {  # folder program: runs it there for a few frames
  echo "== $2 for $frames frames"
  local rc=0
  (cd "$1" && "./$2" "$frames") >"$work/$2.out" 2>&1 || rc=$?
  cat "$work/$2.out"
  [ "$rc" -eq 0 ] || fail "$1/$2 exited with $rc"
}
run "$work/examples" hello_window
run "$work/examples" graph_canvas
grep -q "^display modes: [0-9]" "$work/graph_canvas.out" || fail "graph_canvas listed no display modes"
run "$work/pkg-config" hello_window
rm -rf "$prefix"  # the archives are large; the rest stays for a look
echo "== passed"
