#!/bin/sh
# Runs every benchmark program built in the given build folder; bench_realrun drives the
# real program under tmux beside cp, tar and sync (a few minutes).
set -e
dir=${1:-build-bench}
found=0
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ $found -eq 1 ] || echo "no benchmarks built in $dir"
