#!/usr/bin/env bash
# What the history of changes and the seals add to books the program wrote,
# and a backup's time beside copying the file.
#   bench/history.sh [LINES] [BOOKS]
# Imports a QIF statement of LINES lines (default 100000) into new books
# through tamsadle-cli (each line a bank line with its history and seal),
# then prints the pages the history and the seals take beside the whole file
# (SQLite's dbstat), and the wall seconds of `tamsadle-cli backup` and of
# `cp` on BOOKS (default: those books), best of three.
#   (TAMSADLE_BUILD=dir uses a build of your own, else build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-100000}
bin=${TAMSADLE_BUILD:-$root/build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME="$dir/xdg"
cli() { "$bin/tamsadle-cli" --db "$dir/books.db" "$@"; }
cli open >/dev/null
cli bank accounts add "Current" --bank "Bench" --number 1 >/dev/null
awk -v n="$lines" 'BEGIN {
  print "!Type:Bank"
  for (i = 1; i <= n; i++) {
    d = 1 + (i % 28); m = 1 + int(i / 28) % 12; y = 2016 + int(i / 336) % 10
    printf "D%02d/%02d/%d\nT-%d.%02d\nPPayee %d\n^\n", d, m, y, 1 + i % 400, i % 100, i
  }
}' > "$dir/statement.qif"
cli bank import "$dir/statement.qif" --account Current --date-order day-first --otherwise 2100 >/dev/null
books=${2:-$dir/books.db}
sqlite3 "$dir/books.db" "
  SELECT printf('whole file: %.1f MB', SUM(pgsize) / 1e6) FROM dbstat;
  SELECT printf('history and seals: %.1f MB (%.0f%% of the file)', SUM(pgsize) / 1e6,
                100.0 * SUM(pgsize) / (SELECT SUM(pgsize) FROM dbstat))
    FROM dbstat WHERE name LIKE 'history%' OR name LIKE 'tamsadle_history%' OR name LIKE '%record_seals%';"
best() {
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    b=$(awk -v a="$b" -v t="$(awk -v s="$s" -v e="$e" 'BEGIN{print e - s}')" 'BEGIN{print (a == "" || t < a) ? t : a}')
  done
  echo "$b"
}
size=$(stat -c %s "$books")
backup=$(best "$bin/tamsadle-cli" --db "$books" backup --to "$dir/backups")
copy=$(best cp "$books" "$dir/copy.db")
awk -v b="$backup" -v c="$copy" -v s="$size" \
  'BEGIN { printf "books of %.1f MB: backup %.2f s, cp %.2f s (%.1f x cp)\n", s / 1e6, b, c, b / c }'
