#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one: first over its kept corpus
# fuzz/corpus/<target>/ (seeds, and inputs that once crashed), then on new
# inputs for SECONDS.   tools/fuzz.sh [SECONDS]   (default 30 per target)
#
# The runs work on a scratch copy of the corpus, so the repository is left as
# it is. Any crash, sanitizer report, hang or huge allocation fails the script;
# the input that caused it is kept in build-fuzz/artifacts/. FUZZ_JOBS sets the
# build's parallel jobs (default 2).
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

targets=(fuzz_open_books fuzz_coa_import fuzz_statement_files fuzz_cli)
cmake --preset fuzz
cmake --build --preset fuzz -j "${FUZZ_JOBS:-2}" --target "${targets[@]}"

artifacts="$root/build-fuzz/artifacts"
mkdir -p "$artifacts"
scratch_base=/dev/shm
[ -w "$scratch_base" ] || scratch_base=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch_base/tamsadle-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The targets' own scratch folders go here too, so that nothing is left behind.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in "${targets[@]}"; do
  bin="$root/build-fuzz/fuzz/$target"
  options=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=25 "-artifact_prefix=$artifacts/$target-")
  [ -f "fuzz/$target.dict" ] && options+=("-dict=fuzz/$target.dict")

  echo "== $target: the kept corpus"
  if ! "$bin" "${options[@]}" fuzz/corpus/"$target"/*; then
    failed+=("$target (kept corpus)")
    continue
  fi

  echo "== $target: new inputs for ${seconds} s"
  cp -r "fuzz/corpus/$target" "$work/$target"
  if ! "$bin" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work/$target"; then
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}; the inputs are in $artifacts" >&2
  ls -l "$artifacts" >&2
  exit 1
fi
echo "Fuzzing: ${#targets[@]} targets, no fault"
