#!/usr/bin/env bash
# Times the whole `tamsadle-cli trial-balance --cumulative` process and its
# peak memory on generated books of three sizes, beside the plain
# single-pass reading of the same rows.  Usage: bench/time_cli.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin="$root/build-bench"
dir="${TMPDIR:-/tmp}/tamsadle-bench"
mkdir -p "$dir"
best() {  # prints "seconds kilobytes" of the fastest of $runs runs
  local best_s="" best_kb=""
  for _ in $(seq "$runs"); do
    local out
    out=$( { /usr/bin/time -f "%e %M" "$@" >/dev/null; } 2>&1 | tail -n 1)
    local s=${out% *} kb=${out#* }
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}
printf '%-10s %-22s %-22s %s\n' postings "tamsadle-cli (s, KiB)" "baseline (s, KiB)" ratio
for n in 10000 100000 1000000; do
  db="$dir/books-$n.db"
  [ -f "$db" ] || "$bin/bench/tamsadle-bench-books" "$db" "$n"
  "$bin/tamsadle-cli" --db "$db" open >/dev/null  # upgrade once, outside the timing
  read -r cs ckb < <(best "$bin/tamsadle-cli" --db "$db" --format json trial-balance --from 2015-01-01 --to 2024-12-31 --cumulative)
  read -r bs bkb < <(best "$bin/bench/tamsadle-bench-baseline" "$db" 2024-12-31)
  printf '%-10s %-22s %-22s %s\n' "$n" "$cs $ckb" "$bs $bkb" "$(awk "BEGIN{printf \"%.2f\", $cs / ($bs > 0 ? $bs : 0.01)}")"
done
