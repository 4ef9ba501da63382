#!/usr/bin/env bash
# Runs `oligocloud mask` under cgroup memory limits (v1 or v2, whichever this machine
# mounts writable) from 60 MiB up to past the run's need, and under --memory caps, and
# tells for each run whether it finished within the limit, was refused with a message
# naming the figures, or was killed (exit 137 and no message): the last must never happen.
# Needs root (or a delegated cgroup). Usage:
#   bash bench/memory_limits.sh GENOME.fa [LIMITS_MIB...]
# Environment: BIN (default build/oligocloud), CPUS (default 0,1), THREADS (default 2).
set -uo pipefail
genome=${1:?usage: memory_limits.sh GENOME.fa [LIMITS_MIB...]}
shift
limits=("$@")
[ ${#limits[@]} -eq 0 ] && limits=(60 100 200 400 600 800 1000 1500)
bin=${BIN:-build/oligocloud}
cpus=${CPUS:-0,1}
threads=${THREADS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${cg:-}" ] && rmdir "$cg" 2>/dev/null' EXIT

if [ -w /sys/fs/cgroup/memory ]; then
  cg=/sys/fs/cgroup/memory/oligocloud_bench_$$
  mkdir "$cg" || exit 1
  set_limit() { echo $(( $1 << 20 )) > "$cg/memory.limit_in_bytes"; }
  peak() { cat "$cg/memory.max_usage_in_bytes"; }
  reset_peak() { echo 0 > "$cg/memory.max_usage_in_bytes"; }
elif [ -w /sys/fs/cgroup/cgroup.subtree_control ] || [ -w /sys/fs/cgroup ]; then
  cg=/sys/fs/cgroup/oligocloud_bench_$$
  mkdir "$cg" || exit 1
  set_limit() { echo $(( $1 << 20 )) > "$cg/memory.max"; }
  peak() { cat "$cg/memory.peak" 2>/dev/null || echo 0; }
  reset_peak() { :; }
else
  echo "no writable cgroup memory controller here" >&2
  exit 1
fi

# One run: how it ended, its peak (resident, by /usr/bin/time) and the first message line.
run() {
  local what=$1; shift
  /usr/bin/time -f "%M" -o "$work/time" "$@" > "$work/out" 2> "$work/err"
  local rc=$?
  local kb; kb=$(tail -1 "$work/time" 2>/dev/null)
  local message; message=$(grep -v "^Command" "$work/err" | grep -m1 "oligocloud" | cut -c1-110)
  local ended
  if [ $rc -eq 0 ]; then ended=finished
  elif [ $rc -eq 137 ] || [ $rc -eq 9 ]; then ended=KILLED
  elif [ -n "$message" ]; then ended=refused
  else ended="exit $rc"; fi
  printf '%-28s %-9s peak %6s MiB  %s\n' "$what" "$ended" "$(( ${kb:-0} / 1024 ))" "$message"
}

for mib in "${limits[@]}"; do
  set_limit "$mib"
  reset_peak
  run "cgroup limit ${mib} MiB" sh -c "echo \$\$ > '$cg/cgroup.procs' && exec taskset -c $cpus '$bin' mask -q -t $threads -o '$work/r.bed' '$genome'"
done
set_limit $(( 1 << 20 ))
for mib in "${limits[@]}"; do
  [ "$mib" -lt 64 ] && continue
  run "--memory ${mib}M" taskset -c "$cpus" "$bin" mask -q -t "$threads" --memory "${mib}M" -o "$work/r.bed" "$genome"
done
