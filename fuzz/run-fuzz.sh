#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time each.
#
#   fuzz/run-fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
#
# BUILD_DIR is a build configured with -DZEFORA_FUZZ=ON -DZEFORA_SANITIZE=ON
# (clang). Each target starts from its seed corpus in fuzz/corpus/<target>;
# the inputs it finds are kept in BUILD_DIR/fuzz-work/<target> (not in the
# tree), so that a later run goes on from them. A crashing input is written
# to BUILD_DIR/fuzz-work/artifacts/ and the script ends with status 1 after
# the remaining targets have run. SECONDS defaults to 30.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-30}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(import_run_fuzz text_to_number_fuzz catalogue_fuzz vector_tables_fuzz messages_fuzz ini_fuzz
           parameter_string_fuzz setup_xml_fuzz)
fi

work=$(cd "$build" && pwd)/fuzz-work
mkdir -p "$work/artifacts"
failed=()
for target in "${targets[@]}"; do
  program=$build/fuzz/$target
  if [ ! -x "$program" ]; then
    echo "run-fuzz: $program is not built (configure with -DZEFORA_FUZZ=ON)" >&2
    failed+=("$target")
    continue
  fi
  mkdir -p "$work/$target"
  echo "run-fuzz: $target for ${seconds}s" >&2
  if ! "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$target-" "$work/$target" "$here/corpus/$target" \
      >"$work/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$work/$target.log" >&2
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" | tr '\n' ' ' >&2
    echo >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzz: failed: ${failed[*]} (inputs in $work/artifacts)" >&2
  exit 1
fi
echo "run-fuzz: every target ran ${seconds}s without a failure" >&2
