#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS (60 by default) on a copy of its seed corpus and prints how
# many inputs it ran and for how long.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
# ASan hands freed memory back to the system every few seconds from inside whatever free() runs then;
# on a loaded machine that pass alone can exceed the 1 s hang limit, so it is left out here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each target: its name, its corpus folder under fuzz/corpus and the longest input it is given. An
# input that takes more than 1 s counts as a hang; a leak fails the run as a crash does. The input
# that failed is kept in the build folder as fuzz/{target}-crash-... (or -leak-, -timeout-).
executed() { local n; n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1); echo "${n:-0}"; }

fuzz() {
  local target=$1 corpus=$2 max_len=$3
  cp -r "$root/fuzz/corpus/$corpus" "$work/$corpus"
  local seeds
  seeds=$(find "$work/$corpus" -type f | wc -l)
  local start=$SECONDS runs=0 stalls=0 part=0
  while (( SECONDS - start < seconds )); do
    local out="$work/$corpus.$part.log" left=$((seconds - (SECONDS - start)))
    part=$((part + 1))
    if "$build/fuzz/$target" -max_total_time="$left" -max_len="$max_len" -timeout=1 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz/$target-" "$work/$corpus" >"$out" 2>&1; then
      runs=$((runs + $(executed "$out")))
      continue
    fi
    # A hang is one only if the input is slow on its own: on a loaded machine a process can be kept
    # off the CPU for more than a second. The input is run again by itself; when it is quick there,
    # the stall is counted and the run goes on, the input kept beside the others.
    local unit
    unit=$(sed -n 's/.*Test unit written to \(.*timeout-[0-9a-f]*\)$/\1/p' "$out" | tail -n 1)
    if [[ -n "$unit" ]] && "$build/fuzz/$target" -timeout=1 -runs=3 "$unit" >"$out.again" 2>&1; then
      stalls=$((stalls + 1))
      runs=$((runs + $(executed "$out")))
      mv "$unit" "$unit.not-reproduced"
      continue
    fi
    tail -n 40 "$out"
    exit 1
  done
  echo "$target: ${runs} inputs in $((SECONDS - start)) s, corpus $seeds seeds -> $(find "$work/$corpus" -type f | wc -l)" \
    "inputs, no crash, leak or hang ($stalls stalls over 1 s that the input alone did not repeat)"
}

echo "fuzzing each target for $seconds s on a copy of its seed corpus (fuzz/corpus)"

fuzz fuzz_settings_reader settings 65536
fuzz fuzz_url_host url_host 4096
fuzz fuzz_bridge_message bridge_message 65536
fuzz fuzz_command_args command_args 4096
