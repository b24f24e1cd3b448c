#!/usr/bin/env bash
# Writes the seed ledgers of fuzz_open_books into fuzz/corpus/fuzz_open_books/.
#   fuzz/make_ledger_seeds.sh [TAMSADLE_CLI]   (default: build/tamsadle-cli)
# Each starts as a new ledger made by `tamsadle-cli --db FILE open` and is
# changed with sqlite3, then stored with 512-byte pages (VACUUM) to stay small.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build/tamsadle-cli}")
out="$root/fuzz/corpus/fuzz_open_books"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$out" "$HOME" "$XDG_DATA_HOME"

new_ledger() { "$cli" --db "$work/$1" open > /dev/null; }
store() {  # store NAME: the ledger $work/NAME, small, as the seed NAME
  sqlite3 "$work/$1" "PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;" > /dev/null
  cp "$work/$1" "$out/$1"
}
# Keeps only the accounts the seed uses, and one e-mail template.
TRIM="DELETE FROM chart_of_accounts WHERE code NOT IN
        ('1000','1020','2000','5000','5001','5003','5500','6000','6020','7000','7001','8000','8100');
      DELETE FROM email_templates WHERE id > (SELECT MIN(id) FROM email_templates);"

# A new ledger as the program makes it.
new_ledger new_ledger.db
store new_ledger.db

# Two years of trading: bank accounts in GBP and USD, rates, receipts and
# payments, bank lines, 2024 closed.
new_ledger ledger_with_entries.db
sqlite3 "$work/ledger_with_entries.db" <<SQL
$TRIM
INSERT INTO bank_accounts (id, name, coa_code, currency) VALUES (1, 'Current', '5001', 'GBP'), (2, 'Dollars', '5003', 'USD');
INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES
  ('USD', 0.80, '2024-01-01'), ('USD', 0.78, '2025-06-30'), ('EUR', 0.85, '2025-01-01');
INSERT INTO journal_entries (id, entry_date, reference, description, is_year_end) VALUES
  (1, '2024-03-01', 'INV-1001', 'Goods', 0), (2, '2024-03-20', 'RCP-1001', 'Receipt', 0),
  (3, '2024-06-30', 'PAY-2001', 'Wages', 0), (4, '2024-12-31', 'YEAR-END-CLOSING', 'Closing 2024', 1),
  (5, '2025-02-14', 'INV-1002', 'Goods', 0);
INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) VALUES
  (1, '5500', 1200, 0, 'INV-1001'), (1, '1000', 0, 1200, 'INV-1001'),
  (2, '5001', 1200, 0, NULL), (2, '5500', 0, 1200, NULL),
  (3, '2000', 450.5, 0, NULL), (3, '5001', 0, 450.5, NULL),
  (4, '1000', 1200, 0, NULL), (4, '2000', 0, 450.5, NULL), (4, '7001', 0, 749.5, NULL),
  (5, '5500', 99.99, 0, NULL), (5, '1000', 0, 99.99, NULL);
INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) VALUES
  (1, '2024-03-20', 'Receipt INV-1001', 1200, '5500'), (2, '2024-05-05', 'Dollar sale', 500, '1020'),
  (2, '2025-07-01', 'Fees', -20, '2000'), (1, '2025-01-10', 'Charge', -12, '2000');
INSERT INTO year_end_closings (year_end_date, journal_entry_id, net_profit_loss) VALUES ('2024-12-31', 4, 749.5);
SQL
store ledger_with_entries.db

# A ledger of an older layout: rates kept as pairs of currencies, bank accounts
# without a chart code, journals without the year-end mark.
new_ledger older_layout.db
sqlite3 "$work/older_layout.db" <<SQL
$TRIM
DROP TABLE exchange_rates;
CREATE TABLE exchange_rates (id INTEGER PRIMARY KEY AUTOINCREMENT, from_currency TEXT, to_currency TEXT,
  rate REAL, effective_date TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP);
INSERT INTO exchange_rates (from_currency, to_currency, rate, effective_date) VALUES
  ('USD', 'GBP', 0.8, '2024-01-01'), ('GBP', 'EUR', 1.18, '2024-02-01'), ('GBP', 'USD', 0, '2024-03-01');
DROP TABLE bank_transactions;
DROP TABLE bank_accounts;
CREATE TABLE bank_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, currency TEXT NOT NULL DEFAULT 'GBP');
INSERT INTO bank_accounts (name, currency) VALUES ('Current', 'GBP');
ALTER TABLE journal_entries DROP COLUMN is_year_end;
INSERT INTO journal_entries (entry_date, reference) VALUES ('2024-01-05', 'RCP-9');
INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES (1, '5001', 10, 0), (1, '1000', 0, 10);
SQL
store older_layout.db

# Journal ids that are not small whole numbers: text, a real, a negative and a
# huge id (a ledger written by other software). The trial balance once sized
# its table of journals from MAX(id), here the text 'x', and wrote past it.
new_ledger regression_journal_ids_not_whole_numbers.db
sqlite3 "$work/regression_journal_ids_not_whole_numbers.db" <<SQL
$TRIM
DROP TABLE journal_entry_lines;
DROP TABLE journal_entries;
CREATE TABLE journal_entries (id, entry_date TEXT NOT NULL, reference TEXT, description TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP, is_system BOOLEAN DEFAULT 0, is_year_end INTEGER DEFAULT 0);
CREATE TABLE journal_entry_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, journal_entry_id, account_code TEXT NOT NULL,
  debit REAL DEFAULT 0, credit REAL DEFAULT 0, description TEXT);
INSERT INTO journal_entries (id, entry_date, reference) VALUES
  (5, '2025-01-01', 'INV-1'), ('x', '2025-01-02', 'INV-2'), (2.5, '2025-01-03', 'PAY-3'),
  (-7, '2025-01-04', 'RCP-4'), (4000000000000000000, '2025-01-05', 'INV-5'), (NULL, '2025-01-06', NULL);
INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES
  (5, '5500', 10, 0), (5, '1000', 0, 10), ('x', '5500', 1, 0), (2.5, '2000', 3, 0), (-7, '5001', 4, 0),
  (4000000000000000000, '1000', 0, 5), (NULL, '1000', 0, 6);
SQL
store regression_journal_ids_not_whole_numbers.db

# One journal with a large id, as after rows were copied from other books. The
# trial balance once asked for a table of 10^9 journals (about 70 GB).
new_ledger regression_huge_journal_id.db
sqlite3 "$work/regression_huge_journal_id.db" <<SQL
$TRIM
INSERT INTO journal_entries (id, entry_date, reference) VALUES (1000000000, '2025-05-01', 'INV-7');
INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES
  (1000000000, '5500', 70, 0), (1000000000, '1000', 0, 70);
SQL
store regression_huge_journal_id.db

ls -l "$out"
