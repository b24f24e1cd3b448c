#!/usr/bin/env bash
# Times each operation of tamsadle-cli on generated books of ten years at
# 10,000, 100,000 and 1,000,000 postings beside its one-pass floor (the same
# rows read once with SQLite's C interface, bench/floors.cpp), in RUNS paired
# runs (the tool, then its floor, on the same fresh copy of the books when it
# writes), and prints a Markdown table: the median CPU seconds (user +
# system, to the microsecond) of each, the median of the pairs' ratios with
# their spread (lowest to highest), and the tool's peak memory.
#   bench/table.sh [RUNS]     (TAMSADLE_BUILD=dir uses a build of your own)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
bin=${TAMSADLE_BUILD:-}
if [ -z "$bin" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
  bin="$root/build-bench"
fi
dir="${TMPDIR:-/tmp}/tamsadle-bench"
mkdir -p "$dir"

# Prints "cpu_seconds peak_kib" of one run of a command line (the process
# alone, measured by bench/run.cpp; a trailing "> FILE" sends its output
# there, else it goes to /dev/null).
once() {
  local command=$1 target=/dev/null s="" kb=""
  if [[ "$command" == *" > "* ]]; then
    target=$(eval "echo ${command##* > }")
    command=${command% > *}
  fi
  read -r s kb < <(eval "'$bin/bench/tamsadle-bench-run' --out '$target' -- $command")
  if [ -z "$s" ]; then
    echo "bench: failed: $1" >&2
    exit 1
  fi
  echo "$s $kb"
}

# The median of numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Paired runs of a tool command and a floor command, $before (untimed)
# ahead of each: prints "tool_median floor_median ratio_median ratio_low
# ratio_high peak_kib".
paired() {
  local tool=$1 floor=$2 ts="" fs="" rs="" kb=0
  for _ in $(seq "$runs"); do
    eval "$before"
    read -r t k < <(once "$tool")
    eval "$before_floor"
    read -r f _ < <(once "$floor")
    ts+="$t"$'\n' fs+="$f"$'\n'
    rs+=$(awk "BEGIN{printf \"%.4f\", $t / ($f > 0 ? $f : 0.000001)}")$'\n'
    [ "$k" -gt "$kb" ] && kb=$k
  done
  echo "$(printf '%s' "$ts" | median) $(printf '%s' "$fs" | median) $(printf '%s' "$rs" | median)" \
    "$(printf '%s' "$rs" | sort -g | head -1) $(printf '%s' "$rs" | sort -g | tail -1) $kb"
}

# Prints "cpu_seconds peak_kib": the median of $runs runs, $before ahead of each.
alone() {
  local ss="" kb=0
  for _ in $(seq "$runs"); do
    eval "$before"
    read -r t k < <(once "$1")
    ss+="$t"$'\n'
    [ "$k" -gt "$kb" ] && kb=$k
  done
  echo "$(printf '%s' "$ss" | median) $kb"
}

echo "| operation | postings | tamsadle-cli CPU | floor CPU | × floor (spread) | peak memory |"
echo "|---|---|---|---|---|---|"
for n in 10000 100000 1000000; do
  db="$dir/books-$n.db"
  [ -f "$db" ] || "$bin/bench/tamsadle-bench-books" "$db" "$n" >/dev/null
  "$bin/tamsadle-cli" --db "$db" open >/dev/null  # brought up to date once, outside the timing
  cli="'$bin/tamsadle-cli' --db '$db'"
  floor="'$bin/bench/tamsadle-bench-floor' '$db'"
  work="$dir/work-$n.db"
  while IFS='|' read -r name tool base; do
    before=":" before_floor=":"
    on="$cli" floor_on="$floor"
    if [ "$name" = "close-year" ]; then  # it writes: fresh books for every run of each
      before="cp '$db' '$work'" before_floor="$before"
      on="'$bin/tamsadle-cli' --db '$work'" floor_on="'$bin/bench/tamsadle-bench-floor' '$work'"
    fi
    read -r cs bs ratio low high ckb < <(paired "$on $tool" "$floor_on $base")
    printf '| %s | %s | %.3f s | %.3f s | %.2f (%.2f–%.2f) | %s MiB |\n' "$name" "$n" "$cs" "$bs" "$ratio" "$low" "$high" \
      "$((ckb / 1024))"
  done <<EOF
trial-balance, ten years|--format json trial-balance --from 2015-01-01 --to 2024-12-31 --cumulative|trial-balance 2024-12-31
gl, ten years, to a file|--format csv gl --from 2015-01-01 --to 2024-12-31 > '$dir/gl.csv'|gl 2015-01-01 2024-12-31 > '$dir/gl-floor.csv'
close-year|close-year 2024-12-31|close-year 2024-12-31
net-income, one year|net-income --from 2024-01-01 --to 2024-12-31|net-income 2024-01-01 2024-12-31
profit and loss by month beside the year before|--format csv report profit-and-loss --from 2024-01-01 --to 2024-12-31 --columns month --compare last-year|net-income 2023-01-01 2024-12-31
period-balance of a bank account|period-balance 5002 --from 2024-01-01 --to 2024-12-31|period-balance 5002 2024-01-01 2024-12-31
fx-revaluation|fx-revaluation --as-of 2024-12-31|fx-revaluation 2024-12-31
EOF
done

# A bank statement of 10,000 lines (QIF, a year of them) taken into the
# current account of the books of a million postings: its preview, and its
# import on a fresh copy, beside a floor that reads it with the same reader
# and does the same database work with SQLite alone.
statement="$dir/statement-10000.qif"
awk 'BEGIN { print "!Type:Bank"; for (i = 0; i < 10000; i++) {
  printf "D2024-%02d-%02d\nT%s%d.%02d\nPPayee %d\nMLine %d\n^\n", 1 + i % 12, 1 + i % 28, (i % 3 ? "-" : ""), 1 + i % 997, i % 100, i % 613, i } }' \
  > "$statement"
db="$dir/books-1000000.db"
work="$dir/work-import.db"
while IFS='|' read -r name tool base; do
  before="cp '$db' '$work'" before_floor="$before"
  read -r cs bs ratio low high ckb < <(paired "'$bin/tamsadle-cli' --db '$work' $tool" \
    "'$bin/bench/tamsadle-bench-floor' '$work' $base")
  printf '| %s | %s | %.3f s | %.3f s | %.2f (%.2f–%.2f) | %s MiB |\n' "$name" 1000000 "$cs" "$bs" "$ratio" "$low" "$high" \
    "$((ckb / 1024))"
done <<EOF
preview a 10,000-line statement|--format json bank import '$statement' --account 'Current Account' --otherwise 2230 --dry-run|import '$statement' 1 2230 dry-run
import it|bank import '$statement' --account 'Current Account' --otherwise 2230|import '$statement' 1 2230
EOF

# The sales side on books of 1,000 and 100,000 invoices: each operation on
# one document costs the same whatever the books hold (each runs on a fresh
# copy, as it writes), and a list's first page the same however long the
# list.
printf '{"party": "C10001", "date": "2024-12-30", "lines": [{"description": "Goods", "unit_price": 120, "account": "1000"}]}' \
  > "$dir/one-invoice.json"
echo
echo "| document operation | invoices | tamsadle-cli CPU | peak memory |"
echo "|---|---|---|---|"
for n in 1000 100000; do
  db="$dir/documents-$n.db"
  [ -f "$db" ] || "$bin/bench/tamsadle-bench-books" --documents "$db" "$n" >/dev/null
  "$bin/tamsadle-cli" --db "$db" open >/dev/null
  drafted="$dir/documents-$n-draft.db"
  cp "$db" "$drafted"
  "$bin/tamsadle-cli" --db "$drafted" doc invoice create --json "$dir/one-invoice.json" >/dev/null
  last="INV-$((100000 + n))"
  customer=$("$bin/tamsadle-cli" --db "$db" --format json doc invoice show "$last" | grep -o '"party":"[^"]*"' | cut -d'"' -f4)
  work="$dir/work-documents.db"
  while IFS='|' read -r name from tool; do
    before="cp '$from' '$work'"
    read -r cs ckb < <(alone "'$bin/tamsadle-cli' --db '$work' $tool")
    printf '| %s | %s | %.3f s | %s MiB |\n' "$name" "$n" "$cs" "$((ckb / 1024))"
  done <<EOF
create an invoice|$db|doc invoice create --json '$dir/one-invoice.json'
issue an invoice|$drafted|doc invoice issue DRAFT-$((n + 1))
record a receipt against it|$db|doc receipt create $customer --against $last --bank 'Current Account' --date 2024-12-31 --amount 1
void an invoice|$db|doc invoice void $last
the invoices' first page|$db|doc invoice list --limit 200
EOF
done
rm -f "$dir"/work-*.db "$statement" "$dir/gl.csv" "$dir/gl-floor.csv" "$dir"/documents-*-draft.db
