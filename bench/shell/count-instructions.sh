#!/bin/sh
# Instructions per grant check, beside the times of access_check_bench: each
# case runs a fixed number of times under callgrind, which counts only what
# the case's loop executes. Unlike a time, the count does not move with the
# machine's load or with where the linker places the code.
#
#   bench/shell/count-instructions.sh BUILD_DIR [ITERATIONS]
set -eu

build=${1:?usage: $0 BUILD_DIR [ITERATIONS]}
iterations=${2:-100000}
bench="$build/bench/shell/access_check_bench"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/install-deps)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf '%-36s %14s\n' case instructions/call
for name in $("$bench" --benchmark_list_tests); do
  valgrind --tool=callgrind --callgrind-out-file="$out/$name" \
    --toggle-collect='*run_case*' --toggle-collect='*BM_ClassifyCallerOrigin*' \
    "$bench" --iterations="$iterations" --benchmark_filter="^$name(/|\$)" >/dev/null 2>&1
  total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/$name")
  [ -n "$total" ] || { echo "callgrind gave no count for $name" >&2; exit 1; }
  awk -v name="$name" -v total="$total" -v n="$iterations" 'BEGIN { printf "%-36s %14.1f\n", name, total / n }'
done
