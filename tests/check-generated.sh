#!/usr/bin/env bash
# Runs the generators of the committed generated files and fails when an output differs from the
# file in the tree (the generator was changed, or the file edited by hand, without the other).
#   check-generated.sh PYTHON SOURCE_ROOT
set -u
python="$1"
root="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
# Compares what the command wrote to the scratch file "out" with the committed file.
compare() {
  local committed="$1" written="$scratch/out"
  if [ ! -f "$written" ]; then
    echo "$committed: its generator wrote nothing"
    status=1
  elif ! diff -u "$root/$committed" "$written"; then
    echo "$committed differs from its generator's output: run the generator again (see its first lines)"
    status=1
  else
    echo "$committed: as generated"
  fi
  rm -f "$written"
}

"$python" "$root/tools/d3d9stageprograms/d3d9_stage_programs.py" "$scratch/out"
compare src/library/graphics/d3d9/VqD3D9StageProgramTable.cpp
"$python" "$root/tests/unit/graphics/d3d9/fake_d3d9_gen.py" "$scratch/out" "$root/src/platform/include"
compare tests/unit/graphics/d3d9/FakeD3D9Generated.h
exit "$status"
