// What is entered in the ledger by hand, beside the engine: journals, bank
// accounts and their lines, accounts, exchange rates, the company profile
// and the books' currency; and the entries the program wrote that only it
// may change. Each change is checked and written in one transaction.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

// Journals entered by hand. Both check the draft or the entry and answer
// a result record whose error says what is wrong; each change is one
// transaction.
ResultRecord post_journal(DatabaseService& store, const JournalDraft& draft);
ResultRecord delete_journal(DatabaseService& store, std::int64_t journal_entry_id);
// Replaces a journal's date, texts and lines; refused when either its old
// or its new date lies in a closed year.
ResultRecord replace_journal(DatabaseService& store, std::int64_t journal_entry_id, const JournalDraft& draft);
// Whether a journal may be written: its date, its lines and their
// balance, with the one wording the store and the windows use.
ResultRecord check_journal(DatabaseService& store, const JournalDraft& draft);
// The debits and credits the journal would be written with: net amounts and
// the VAT of lines with a VAT code (a line whose VAT cannot be worked out
// counts as typed).
std::pair<double, double> journal_totals(DatabaseService& store, const JournalDraft& draft);
// Bank accounts: a new one takes its chart code or gets a new account in
// Bank & Cash; one without lines may be removed. The result's record_id
// is the bank account's id.
ResultRecord save_bank_account(DatabaseService& store, const BankAccountDraft& draft, std::optional<std::int64_t> bank_account_id);
ResultRecord delete_bank_account(DatabaseService& store, std::int64_t bank_account_id);
// Accounts, bank lines and rates entered by hand, each checked and written
// in one transaction. A new account in Bank & Cash becomes a bank account
// in the books' currency.
ResultRecord save_account(DatabaseService& store, const AccountDraft& draft, bool is_new);
ResultRecord set_account_active(DatabaseService& store, const std::string& code, bool active);
// Whether the books rely on an account (fixed codes, bank accounts' codes,
// locked accounts): such an account cannot be deactivated. Accounts of the
// standard chart may be; deactivated ones keep their history in the
// reports and take no new journal lines.
bool is_protected_account(DatabaseService& store, const std::string& code);
// Each bank account's own balance, in its own currency, at the end of a
// day: its lines, and journals entered by hand on its chart code in
// books written before that was refused (converted at their day's rate).
std::map<std::int64_t, double> bank_own_balances(DatabaseService& store, const std::string& as_of);
// Who wrote a journal or a bank line that only that one may change;
// absent for entries made by hand.
std::optional<SystemOwner> journal_owner(DatabaseService& store, std::int64_t journal_entry_id);
std::optional<SystemOwner> bank_line_owner(DatabaseService& store, std::int64_t bank_transaction_id);
// Every issued document, receipt and payment compared with the journal
// and the bank line it wrote: what differs (entries changed by hand).
std::vector<SystemEntryDifference> check_system_entries(DatabaseService& store);
ResultRecord add_bank_line(DatabaseService& store, const BankLineDraft& draft);
ResultRecord delete_bank_line(DatabaseService& store, std::int64_t bank_transaction_id);
// Changes a bank line; refused when its old or new date lies in a closed year.
ResultRecord replace_bank_line(DatabaseService& store, std::int64_t bank_transaction_id, const BankLineDraft& draft);
ResultRecord set_exchange_rate(DatabaseService& store, const std::string& currency_code, const std::string& effective_date, double rate);
ResultRecord delete_exchange_rate(DatabaseService& store, const std::string& currency_code, const std::string& effective_date);
// Makes another currency the one the books are kept in, restating the
// stored rates against it in the same transaction. Refused once the books
// hold journals or bank lines, and when a stored rate cannot be restated.
ResultRecord change_default_currency(DatabaseService& store, const std::string& currency_code);
// Changes the named columns of the company profile and keeps the others,
// checked as a user enters them: a business name, a year end written
// DD/MM/YYYY, a known default currency (changed as change_default_currency
// does), logo sizes of zero or more pixels. One transaction; a refusal
// names the setting at fault and writes nothing.
ResultRecord save_company_profile(DatabaseService& store, const SettingsMap& changes);

// The write of change_default_currency, inside the caller's transaction
// (the company profile's save changes the currency with it).
ResultRecord write_default_currency(DatabaseService& store, SQLite::Database& db, const std::string& currency_code);

}  // namespace tamsadle::ledger
