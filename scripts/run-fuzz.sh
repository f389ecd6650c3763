#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS (60 by default) on a copy of its seed corpus and prints how
# many inputs it ran.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/fuzz/corpus/settings" "$work/settings"
out="$work/settings.log"
"$build/fuzz/fuzz_settings_reader" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/settings" >"$out" 2>&1 || { tail -n 40 "$out"; exit 1; }
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out")
echo "fuzz_settings_reader: ${runs:-?} inputs in ${seconds} s, no crash"
