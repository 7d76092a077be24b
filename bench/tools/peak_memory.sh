#!/bin/bash
# The peak memory of every sorvane-cli job over a large collection, in two
# shapes: COUNT files (default 100,000) in folders of 20 and in folders of
# 100, written by make_collection.py. Each preview (text and --json) runs
# over the collection; each --apply over a fresh copy of it (Rename and
# Toss over hard links, which they only move; Change Tags over a real copy,
# since it writes the files). Prints each command's largest resident set
# (`/usr/bin/time -f %M`) and its clock time.
#
#   bench/tools/peak_memory.sh [BUILD [FOLDER [COUNT]]] [--heaptrack]
#
# BUILD is a Release build folder (default build-rel), FOLDER where the
# collections go (default /dev/shm; a folder of its own is made there and
# removed at the end). With --heaptrack, the largest heap users at the peak
# of the Rename and Toss --json previews follow (heaptrack_print).
# Target: every command at most 40 MB at 100,000 files.
set -u
heaptrack=0
args=()
for a in "$@"; do
    if [[ $a == --heaptrack ]]; then heaptrack=1; else args+=("$a"); fi
done
build=${args[0]:-build-rel}
base=${args[1]:-/dev/shm}
count=${args[2]:-100000}
cli=$build/cli/sorvane-cli
here=$(cd "$(dirname "$0")" && pwd)
if [[ ! -x $cli ]]; then
    echo "peak_memory.sh: $cli is missing: build it first (cmake --build $build)" >&2
    exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
    echo "peak_memory.sh: /usr/bin/time is missing (scripts/install-deps installs it)" >&2
    exit 2
fi
work=$(mktemp -d "$base/sorvane-peak-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state # the --apply runs' journals

measure() { # label, then the command
    local label=$1
    shift
    /usr/bin/time -o "$work/time" -f '%M %e' "$@" >/dev/null 2>"$work/stderr" ||
        echo "  $label failed: $(tail -1 "$work/stderr")"
    tail -1 "$work/time" |
        awk -v label="$label" '{ printf "  %-44s %7.1f MB %7.2f s\n", label, $1 / 1024, $2 }'
}

for per in 20 100; do
    collection=$work/c$per
    python3 "$here/make_collection.py" "$collection" "$count" "$per" || exit 1
    echo "== $count files in folders of $per ($(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
    measure "rename --recurse" "$cli" rename --recurse "$collection"
    measure "rename --recurse --json" "$cli" rename --recurse --json "$collection"
    measure "toss --recurse" "$cli" toss --recurse "$collection"
    measure "toss --recurse --json" "$cli" toss --recurse --json "$collection"
    measure "tags --recurse --dry-run --artist X" "$cli" tags --recurse --dry-run --artist X "$collection"
    measure "tags --recurse --dry-run --json --artist X" \
        "$cli" tags --recurse --dry-run --json --artist X "$collection"
    copy=$work/copy
    for job in rename toss; do
        rm -rf "$copy" && cp -al "$collection" "$copy"
        measure "$job --recurse --apply --json" "$cli" "$job" --recurse --apply --json "$copy"
    done
    rm -rf "$copy" && cp -a "$collection" "$copy"
    measure "tags --recurse --json --artist Y" "$cli" tags --recurse --json --artist Y "$copy"
    rm -rf "$copy"
    if [[ $heaptrack == 1 ]]; then
        for job in rename toss; do
            heaptrack -o "$work/$job" "$cli" "$job" --recurse --json "$collection" >/dev/null 2>&1
            echo "  -- heaptrack, $job --recurse --json: the largest at the peak"
            heaptrack_print -f "$work/$job.zst" --print-peaks 1 --print-allocators 0 \
                --print-temporary 0 --print-leaks 0 -n 6 2>/dev/null |
                grep -E '^[0-9.]+[KMG]? peak memory consumed' -A1 | grep -v '^--' | paste - - |
                sed -E 's/ peak memory consumed over ([0-9]+) calls from\t/ (\1 calls) /' |
                cut -c1-150 | sed 's/^/     /'
            heaptrack_print -f "$work/$job.zst" 2>/dev/null | grep 'peak heap' | sed 's/^/     /'
        done
    fi
    rm -rf "$collection"
done
