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
fuzz() {
  local target=$1 corpus=$2 max_len=$3
  cp -r "$root/fuzz/corpus/$corpus" "$work/$corpus"
  local out="$work/$corpus.log"
  local start=$SECONDS
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=1 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/$target-" "$work/$corpus" >"$out" 2>&1 || { tail -n 40 "$out"; exit 1; }
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out")
  echo "$target: ${runs:-?} inputs in $((SECONDS - start)) s, no crash, leak or hang"
}

fuzz fuzz_settings_reader settings 65536
fuzz fuzz_url_host url_host 4096
fuzz fuzz_bridge_message bridge_message 65536
fuzz fuzz_command_args command_args 4096
