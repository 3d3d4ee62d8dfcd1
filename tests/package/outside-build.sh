#!/usr/bin/env bash
# ViRez as an installed dependency:
#   outside-build.sh BUILD_DIR EXAMPLES_DIR WORK_DIR CXX GENERATOR MAKE_PROGRAM
# installs the already built library from BUILD_DIR into WORK_DIR/prefix (cmake --install; nothing
# is rebuilt), checks what went there (no test-only symbol in the archives), configures
# EXAMPLES_DIR as an outside project in a fresh folder with CMAKE_PREFIX_PATH pointing at the
# prefix, builds the examples, builds the first one once more with the line pkg-config gives for
# virez, and runs each program for a few frames.
# VQ_OUTSIDE_FLAGS: compiler and linker flags the library was built with that its user needs too
# (the sanitizers').
set -euo pipefail
build_dir="$1" examples="$2" work="$3" cxx="$4" generator="$5" make_program="$6"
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

# No test code in the installed archives: the test hooks, the model builder and the music starts
# live in virez_testsupport, which is not installed; the Direct3D 9 call counter counts by method
# number, not by name.
test_only='ForTest\(|ModelBuilder_|Model_SetBackEnd|Music_(Mci|DirectMusic)_StartInternal|BaseImage_SetSimdEnabled|d3d9::CountCall\(char const\*\)'
for archive in $(find "$prefix" -name '*.a'); do
  found="$(nm -C --defined-only "$archive" 2>/dev/null | grep -E " [TtWD] .*($test_only)" || true)"
  [ -z "$found" ] || fail "test-only code in the installed $(basename "$archive"): $found"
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
