/*
 * Finds which open invoices or bills a statement line pays and takes the money off what they still
 * owe. DocumentMatcher holds two Sides, one for money in and one for money out, each filled from
 * the database at construction. The amount's sign picks the Side; match then tries document
 * numbers, references, and last a party's name with a fitting amount, while for_party starts from
 * a known party. Matches that find documents end in pay, which lowers the `left` of each one it
 * uses, so the order in which lines are passed decides which line claims a debt.
 */
#include "shared/bank/document_matching.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>

#include "shared/money.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::bank {

using namespace tamsadle::database;

namespace {

// Letters and digits alone, in lower case: "INV-0001" and "inv0001" alike.
std::string key_of(std::string_view text) {
    std::string out;
    // unsigned char keeps bytes above 127 from being negative, which isalnum and tolower do not
    // allow.
    for (const unsigned char c : text) {
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// The runs of a text that may be a document's number or reference: letters,
// digits and the marks numbers carry between them.
std::vector<std::string> number_keys(const std::string& text) {
    std::vector<std::string> out;
    std::string run;
    auto finish = [&] {
        // Keys under 3 characters are dropped, the same limit that applies when by_number is
        // filled. 'INV-0001, thanks' gives inv0001 and thanks.
        if (std::string key = key_of(run); key.size() >= 3) out.push_back(std::move(key));
        run.clear();
    };
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '/' || c == '_' || c == '.') {
            run += static_cast<char>(c);
        } else {
            finish();
        }
    }
    finish();
    return out;
}

// The words of a text: runs of letters and digits, in lower case.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added space closes a word that ends the text.
    for (const unsigned char c : text + ' ') {
        if (std::isalnum(c)) {
            word += static_cast<char>(std::tolower(c));
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    return out;
}

// Words of a name that do not tell one business from another.
const std::set<std::string, std::less<>> NAME_FILLERS{"ltd", "limited", "plc", "llp", "llc", "inc",  "co",
                                                      "company", "the", "and", "uk", "group", "services"};

// Compares the rounded difference, so binary fractions do not spoil equality: 0.1 + 0.2 fits 0.3.
bool fits_the_penny(double a, double b) { return money::round2(a - b) == 0.0; }

}  // namespace

std::string paid_documents(const MoneyMatch& match) {
    if (match.parts.empty()) return "on account";
    std::string out;
    for (const DocumentPart& p : match.parts) {
        out += (out.empty() ? "" : ", ") + p.number;
        // `owed` is what was left before this line, after the shares of earlier lines. If a debt
        // of 100.00 has already lost 60.00, a line paying the last 40.00 shows the number alone.
        if (!fits_the_penny(p.amount, p.owed)) {
            out += " (" + money::format_amount(p.amount) + " of " + money::format_amount(p.owed) + ")";
        }
    }
    return out;
}

struct DocumentMatcher::Side {
    MoneyKind money = MoneyKind::receipt;
    struct Open {
        std::int64_t id;
        std::string number;
        std::int64_t party;
        double left;  // what it still owes, less what earlier lines were offered
    };
    std::vector<Open> documents;  // oldest first
    // These indexes hold positions in documents, so that vector must not be reordered or shortened
    // once they are filled. One key may lead to several documents.
    std::unordered_map<std::string, std::vector<std::size_t>> by_number, by_reference;
    std::map<std::int64_t, std::vector<std::size_t>> by_party;
    struct Party {
        std::string shown;
        std::vector<std::string> words;  // those that tell it apart
    };
    std::map<std::int64_t, Party> parties;
    std::unordered_map<std::string, std::vector<std::int64_t>> parties_by_word;  // by their first telling word

    Side(DatabaseService& store, DocumentKind kind, PartyKind party_kind, MoneyKind money_kind,
         const std::string& currency)
        : money(money_kind) {
        ListQuery open;
        open.state = ListQuery::State::outstanding;
        open.order = ListQuery::Order::date;
        // Ascending dates make a lower position mean an older document, which pay and by_amount
        // rely on.
        open.descending = false;
        std::vector<std::int64_t> party_ids;
        std::multimap<std::string, std::size_t> references;
        for (const Document& d : trade::list_documents(store, kind, open)) {
            const double owed = money::round2(d.outstanding.value_or(0.0));
            if (d.currency != currency || owed <= 0.0) continue;
            const std::size_t at = documents.size();
            documents.push_back({d.id, d.number, d.party_id, owed});
            if (const std::string key = key_of(d.number); key.size() >= 3) by_number[key].push_back(at);
            // A reference counts when it could not be a word of a description.
            const std::string reference = key_of(d.reference);
            if (reference.size() >= 4 && std::any_of(reference.begin(), reference.end(), ::isdigit)) {
                by_reference[reference].push_back(at);
            }
            auto& theirs = by_party[d.party_id];
            // Asked before the push, so a party enters party_ids once, with its first open
            // document.
            if (theirs.empty()) party_ids.push_back(d.party_id);
            theirs.push_back(at);
        }
        for (const PartyListing& p : trade::find_parties(store, party_kind, party_ids)) {
            Party party{p.code + " " + p.name, {}};
            const auto all = words_of(p.name);
            for (const std::string& w : all) {
                if (NAME_FILLERS.count(w) == 0) party.words.push_back(w);
            }
            // 'Smith and Sons Ltd' keeps smith and sons, but a name made only of fillers, such as
            // 'The Group Ltd', keeps all its words so that it can still be found.
            if (party.words.empty()) party.words = all;
            // Counted over all the telling words together. The limit also keeps front() away from
            // an empty list; a party left out of this index can still be matched through its
            // documents' numbers.
            std::size_t letters = 0;
            for (const std::string& w : party.words) letters += w.size();
            // A name of a few letters is found in too many texts to tell.
            if (letters >= 4) parties_by_word[party.words.front()].push_back(p.id);
            parties.emplace(p.id, std::move(party));
        }
    }

    // Takes what the line pays off the documents, oldest first.
    MoneyMatch pay(std::vector<std::size_t> chosen, double amount, MatchedBy by) {
        // `chosen` must not be empty. Sorting the positions puts the oldest first, whatever order
        // the text named them in. With debts of 100.00 and 50.00, a line of 120.00 takes 100.00
        // and 20.00, leaving 30.00 on the second.
        std::sort(chosen.begin(), chosen.end());
        MoneyMatch out;
        out.kind = money;
        out.party_id = documents[chosen.front()].party;
        if (const auto p = parties.find(out.party_id); p != parties.end()) out.party = p->second.shown;
        out.by = by;
        double left = amount;
        for (const std::size_t i : chosen) {
            Open& d = documents[i];
            const double take = money::round2(std::min(d.left, left));
            if (take <= 0.0) break;
            // Recorded before `left` is lowered, since the part keeps the debt as it stood before
            // this line.
            out.parts.push_back({d.id, d.number, take, d.left});
            d.left = money::round2(d.left - take);
            left = money::round2(left - take);
        }
        return out;
    }

    // The open documents the text names by number (else by reference), of
    // the first one's party, in the order named.
    std::optional<MoneyMatch> by_name(const std::string& text, double amount) {
        // References are tried only when no number in the text leads to an open document, so one
        // match does not mix the two.
        for (const auto& [index, by] : {std::pair{&by_number, MatchedBy::number}, std::pair{&by_reference, MatchedBy::reference}}) {
            std::vector<std::size_t> chosen;
            for (const std::string& key : number_keys(text)) {
                const auto found = index->find(key);
                if (found == index->end()) continue;
                for (const std::size_t i : found->second) {
                    if (documents[i].left <= 0.0) continue;
                    if (!chosen.empty() && documents[i].party != documents[chosen.front()].party) continue;
                    if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
                }
            }
            if (!chosen.empty()) return pay(std::move(chosen), amount, by);
        }
        return std::nullopt;
    }

    // The party the text names (the one of most telling words, when one is),
    // and the document whose debt is the amount, else its oldest documents
    // when together they are.
    std::optional<MoneyMatch> by_party_and_amount(const std::string& text, double amount) {
        const auto words = words_of(text);
        const std::set<std::string, std::less<>> present(words.begin(), words.end());
        std::optional<std::int64_t> best;
        std::size_t best_words = 0;
        bool tied = false;
        std::set<std::int64_t> tried;
        for (const std::string& w : present) {
            const auto found = parties_by_word.find(w);
            if (found == parties_by_word.end()) continue;
            for (const std::int64_t id : found->second) {
                if (!tried.insert(id).second) continue;
                const Party& p = parties.at(id);
                // The index needed only the first telling word; here all of them must be in the
                // text, in whatever order.
                if (!std::all_of(p.words.begin(), p.words.end(), [&](const std::string& x) { return present.count(x) != 0; })) {
                    continue;
                }
                // The fullest name wins: for 'SMITH SONS', a party with the words smith and sons
                // beats one with smith alone. Two parties sharing the highest count leave the line
                // unmatched, but a fuller name found later clears the tie.
                if (p.words.size() > best_words) {
                    best = id;
                    best_words = p.words.size();
                    tied = false;
                } else if (p.words.size() == best_words) {
                    tied = true;
                }
            }
        }
        if (!best || tied) return std::nullopt;
        return by_amount(*best, amount);
    }

    // The party's document that owes exactly the amount, else its oldest
    // documents when together they do.
    std::optional<MoneyMatch> by_amount(std::int64_t party, double amount) {
        std::vector<std::size_t> open;
        for (const std::size_t i : by_party[party]) {
            if (documents[i].left > 0.0) open.push_back(i);
        }
        // A single exact debt, even a newer one, is preferred to several that add up.
        for (const std::size_t i : open) {
            if (fits_the_penny(documents[i].left, amount)) return pay({i}, amount, MatchedBy::party);
        }
        double together = 0.0;
        for (std::size_t n = 0; n < open.size(); ++n) {
            together = money::round2(together + documents[open[n]].left);
            // Only unbroken runs from the oldest are tried: debts of 30.00, 45.00 and 25.00 fit
            // 75.00 with the first two, but 70.00 fits none. A run of one was already tested
            // above, hence n > 0.
            if (fits_the_penny(together, amount) && n > 0) {
                return pay(std::vector<std::size_t>(open.begin(), open.begin() + static_cast<long>(n) + 1), amount,
                           MatchedBy::party);
            }
            if (together > amount) break;
        }
        return std::nullopt;
    }
};

DocumentMatcher::DocumentMatcher(DatabaseService& store, const std::string& currency)
    : money_in_(std::make_unique<Side>(store, DocumentKind::invoice, PartyKind::customer, MoneyKind::receipt, currency)),
      money_out_(std::make_unique<Side>(store, DocumentKind::bill, PartyKind::supplier, MoneyKind::payment, currency)) {}

// Defined here, where Side is complete, because unique_ptr needs the whole type to destroy it.
DocumentMatcher::~DocumentMatcher() = default;

std::optional<MoneyMatch> DocumentMatcher::match(const StatementLine& line) {
    const double amount = money::round2(line.amount);
    if (amount == 0.0) return std::nullopt;
    Side& side = amount > 0 ? *money_in_ : *money_out_;
    if (side.documents.empty()) return std::nullopt;
    const std::string text = line.description + ' ' + line.memo + ' ' + line.reference;
    // A named document is accepted for whatever amount the line has; a named party needs an amount
    // that fits its debts exactly.
    if (auto m = side.by_name(text, amount > 0 ? amount : -amount)) return m;
    return side.by_party_and_amount(text, amount > 0 ? amount : -amount);
}

MoneyMatch DocumentMatcher::for_party(const StatementLine& line, std::int64_t party_id, const std::string& shown) {
    const double amount = money::round2(line.amount);
    Side& side = amount > 0 ? *money_in_ : *money_out_;
    if (auto m = side.by_amount(party_id, amount > 0 ? amount : -amount)) {
        // by_amount marks its result as found by party, so the mark is replaced here.
        m->by = MatchedBy::rule;
        return *m;
    }
    // No debt is lowered on this path, and the empty parts put the money on account. The caller's
    // `shown` is used because a party without open documents is not among the Side's parties.
    MoneyMatch out;
    out.kind = side.money;
    out.party_id = party_id;
    out.party = shown;
    out.by = MatchedBy::rule;
    return out;
}

}  // namespace tamsadle::bank
