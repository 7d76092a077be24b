#!/usr/bin/env bash
# What a change to the tag code costs on probe_bench and update_bench, as
# ratios of one run: the program's code of an older commit (from `git
# archive`, built under build-cost/ with the current benchmark sources) and
# the current build/ run in the same minutes over the same files.
#
#   bench/tools/tag_cost.sh BASELINE_COMMIT [ROUNDS]
#
# Two measures:
# - instructions (callgrind, collected inside ProbeTrack and inside
#   UpdateTrackTags only): unaffected by the machine's load;
# - time: the baseline's and the current benchmark run in turn ROUNDS times
#   (default 3), each run's own ratio (ProbeTrack / minimal reader, update in
#   place / probe + region + fdatasync) compared, so that the load of the
#   moment cancels out as far as it can.
set -euo pipefail
cd "$(dirname "$0")/../.."
base=${1:?usage: tag_cost.sh BASELINE_COMMIT [ROUNDS]}
rounds=${2:-3}
out=build-cost
mkdir -p "$out/src"
rm -rf "$out/src"/*
git archive "$base" | tar -x -C "$out/src"
# The same benchmark code over both: only the program's code differs.
cp bench/bench_support.h bench/bench_support.cpp bench/probe_bench.cpp bench/update_bench.cpp \
  "$out/src/bench/"
cmake -S "$out/src" -B "$out/build" -G Ninja -Wno-dev -DSORVANE_GUI=OFF -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$out/build" -j "$(nproc)" --target probe_bench update_bench >/dev/null
cmake --build build -j "$(nproc)" --target probe_bench update_bench >/dev/null

probe_fn='tags::ProbeTrack(std::*, tags::MpegHeader&, tags::Id3v1Tag&, tags::Id3v2Tag&, text::TagCodePage const&, tags::FrameBodies, text::CodePageDecision*)'
update_fn='tags::UpdateTrackTags(*'
instructions() { # NAME DIR FUNCTION ARGS...
  local name=$1 dir=$2 fn=$3
  shift 3
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.callgrind" --collect-atstart=no \
    --toggle-collect="$fn" "$dir/bench/$@" >/dev/null 2>&1
  awk '/^totals:/ {print $2}' "$out/$name.callgrind"
}
echo "load: $(uptime)"
pb=$(instructions probe.base "$out/build" "$probe_fn" probe_bench 300 1 ProbeTrack)
pn=$(instructions probe.new build "$probe_fn" probe_bench 300 1 ProbeTrack)
ub=$(instructions update.base "$out/build" "$update_fn" update_bench 100 1)
un=$(instructions update.new build "$update_fn" update_bench 100 1)
awk -v pb="$pb" -v pn="$pn" -v ub="$ub" -v un="$un" 'BEGIN {
  printf "instructions in ProbeTrack, probe_bench 300 files:   %d -> %d  (%.3f)\n", pb, pn, pn / pb
  printf "instructions in UpdateTrackTags, update_bench 100:   %d -> %d  (%.3f)\n", ub, un, un / ub
}'

ratio() { # LOG PATTERN-OF-NUMERATOR PATTERN-OF-DENOMINATOR
  awk -v a="$2  " -v b="$3  " 'index($0, a) == 3 {x = $(NF-4)} index($0, b) == 3 {y = $(NF-4)}
    END {printf "%.3f", x / y}' "$1"
}
best() { # LOG PHASE: the phase's best round, in microseconds per file
  awk -v a="$2  " 'index($0, a) == 3 {print $(NF-4)}' "$1"
}
for i in $(seq "$rounds"); do
  for v in base new; do
    dir=$([ $v = base ] && echo "$out/build" || echo build)
    "$dir/bench/probe_bench" 2000 5 >"$out/probe.$v.$i.log"
    "$dir/bench/update_bench" 100 2 >"$out/update.$v.$i.log"
  done
  p=$out/probe
  u=$out/update
  echo "round $i (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  echo "  ProbeTrack $(best $p.base.$i.log ProbeTrack) -> $(best $p.new.$i.log ProbeTrack) us;" \
    "ProbeTrack / minimal reader $(ratio $p.base.$i.log ProbeTrack "minimal reader")" \
    "-> $(ratio $p.new.$i.log ProbeTrack "minimal reader")"
  echo "  update in place $(best $u.base.$i.log "update in place") ->" \
    "$(best $u.new.$i.log "update in place") us; in place / (probe + region + fdatasync)" \
    "$(ratio $u.base.$i.log "update in place" "probe + region + fdatasync")" \
    "-> $(ratio $u.new.$i.log "update in place" "probe + region + fdatasync")"
  echo "  update by rewrite $(best $u.base.$i.log "update by rewrite") ->" \
    "$(best $u.new.$i.log "update by rewrite") us"
done
