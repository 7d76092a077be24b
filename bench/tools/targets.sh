#!/bin/bash
# Every speed target once, one benchmark after another, with the machine's
# load before each: the ratio lines of each benchmark's output, as they are
# recorded in docs/PERFORMANCE.md.
#
#   bench/tools/targets.sh [BUILD [DISK [MEMORY]]]
#
# BUILD is a Release build folder (default build-rel), DISK a folder on the
# disk the targets are set for (default /tmp), MEMORY one on tmpfs (default
# /dev/shm). The cold-cache benchmark drops the page cache and so runs only
# as root; elsewhere it says so and the rest goes on.
set -u
build=${1:-build-rel}
disk=${2:-/tmp}
memory=${3:-/dev/shm}
bench=$build/bench
for tool in apply_bench cli_bench changetags_bench journal_bench cold_probe_bench; do
    if [[ ! -x $bench/$tool ]]; then
        echo "targets.sh: $bench/$tool is missing: build the benchmarks first" \
             "(cmake --build $build)" >&2
        exit 2
    fi
done

run() {
    echo "== $* ($(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$@" 2>&1 | grep -E 'target|/ |journalled / plain|undo / journalled|^[a-z_]+:|^  (Process|probe|TagLib|Sorvane|parallel|serial)'
}

run "$bench/cli_bench" 10000 5 "$disk"
run "$bench/apply_bench" 10000 5 "$disk"
run "$bench/apply_bench" 10000 5 "$memory"
run "$bench/changetags_bench" 1000 5 "$disk" all
run "$bench/changetags_bench" 1000 5 "$memory" all
run "$bench/journal_bench" 10000 3 "$memory"
run "$bench/journal_bench" 10000 3 "$disk"
run "$bench/cold_probe_bench" 10000 3 "$disk"
