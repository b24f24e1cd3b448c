// Reading documents: one or a page of those a query chooses, with what is
// still owed worked out in the same query, and their activity.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"

#include <algorithm>
#include <cmath>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;
using namespace tamsadle::trade::detail;


// Turns rows of each document kind's own table into one Document shape, and answers the list,
// count, status and activity queries over those tables. Table and column names come from
// kind_info, so the same SQL builders serve different kinds, while filter values are bound as
// parameters. read_documents does the reading for both finders and both lists: the filtered list
// first picks a page of ids, then passes them to it. count_documents shares list_condition with
// that list, so both choose by the same filters. A condition is SQL text over the aliases d
// (document) and p (party), with its parameters in the order of its question marks.
std::vector<Document> read_documents(DatabaseService& store, DocumentKind kind, const std::string& condition, const Params& params,
                                                      bool with_lines, const std::string& order) {
    const DocumentKindInfo& k = kind_info(kind);
    std::vector<Document> out;
    const std::string books_currency = listing::default_currency(store);
    // Columns a kind lacks are selected as NULL or 0, so that positions 0 to 17 mean the same for
    // each kind. The loop below reads by position, so a column added in the middle shifts every
    // index after it. The LEFT JOIN keeps a document whose party row is gone, with an empty code
    // and name.
    const std::string sql = "SELECT d.id, d." + s(k.number_column) + " AS number, d." + party_column(k) +
                            " AS party_id, p.code AS party_code, p.name AS party_name, d." + s(k.date_column) +
                            " AS date, " + (k.due_column.empty() ? "NULL" : "d." + s(k.due_column)) +
                            " AS due, d.reference, d.currency, " + (k.has_exchange_rate ? "d.exchange_rate" : "NULL") +
                            " AS rate, " + (k.settles_column.empty() ? "NULL" : "d." + s(k.settles_column)) +
                            " AS settles, " + (k.converted_column.empty() ? "NULL" : "d." + s(k.converted_column)) +
                            " AS converted, " + (k.has_attachment ? "d.attachment_path" : "NULL") +
                            " AS attachment, " + owed_column(kind) + " AS owed, d.subtotal, d.total, d.status, " +
                            (kind == Kind::invoice || kind == Kind::bill ? "d.is_opening" : "0") + " FROM " + s(k.table) + " d LEFT JOIN " +
                            party_table(k) + " p ON p.id = d." + party_column(k) + " WHERE " + condition +
                            " ORDER BY " + order;
    // Read as the statement steps, without a row of names per document: the
    // invoice list of large books is read in one pass.
    SQLite::Statement st(ServiceAccess::connection(store), sql);
    sql::bind_all(st, params);
    // These three read the row the statement stands on, so they hold only after executeStep has
    // returned true. Text turns NULL into an empty string; the two number readers keep NULL apart
    // from zero.
    auto text = [&st](int i) { return st.getColumn(i).isNull() ? std::string() : st.getColumn(i).getString(); };
    auto integer = [&st](int i) {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<std::int64_t>(st.getColumn(i).getInt64());
    };
    auto real = [&st](int i) {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<double>(st.getColumn(i).getDouble());
    };
    while (st.executeStep()) {
        Document d;
        d.kind = kind;
        d.id = st.getColumn(0).getInt64();
        d.number = text(1);
        d.party_id = integer(2).value_or(0);
        d.party_code = text(3);
        d.party_name = text(4);
        d.date = text(5);
        d.due_date = text(6);
        d.reference = text(7);
        d.currency = text(8);
        d.settles = integer(10);
        d.converted = integer(11);
        d.attachment_path = text(12);
        d.subtotal = real(14).value_or(0.0);
        d.total = real(15).value_or(0.0);
        d.status = st.getColumn(16).isNull() ? std::string(status_name(DocumentStatus::draft)) : text(16);
        // Worked out from the totals and not from the lines, so it is there even when the lines
        // are not read: 120.00 less 100.00 gives 20.00, and rounding drops what binary subtraction
        // leaves over.
        d.vat = money::round2(d.total - d.subtotal);
        d.is_opening = integer(17).value_or(0) != 0;
        // Only an issued document gets an outstanding amount; for others it stays unset, which
        // differs from an amount of zero. The status has to be filled before this test.
        if (const auto owed = real(13); owed && is_issued(d)) {
            d.outstanding = money::round2(*owed);
        }
        // A stored rate wins. Without one, a foreign document takes the rate of its own date, or
        // 1.0 when none is found, and one in the books' currency keeps the rate a new Document
        // starts with.
        if (const auto rate = real(9)) {
            d.exchange_rate = *rate;
        } else if (d.currency != books_currency) {
            d.exchange_rate = store.get_exchange_rate_to_default(d.currency, d.date).value_or(1.0);
        }
        out.push_back(std::move(d));
    }
    // One more query for each document, which is why the lists ask for no lines and the finders
    // do. write_document inserts lines in their order, so sorting by id gives that order back.
    if (with_lines) {
        for (Document& d : out) {
            for (const Row& r : store.query("SELECT * FROM " + s(k.lines_table) + " WHERE " + s(k.line_key) + " = ? ORDER BY id",
                                      {d.id})) {
                DocumentLine l;
                l.description = r.text("description").value_or("");
                l.item_id = r.integer("inventory_item_id");
                l.quantity = r.real("quantity").value_or(1.0);
                l.unit_price = r.real("unit_price").value_or(0.0);
                l.total = r.real("total").value_or(0.0);
                l.account_code = r.text("account_code").value_or("");
                l.vat_code = r.text("vat_code").value_or("");
                l.vat = r.real("vat_amount").value_or(0.0);
                d.lines.push_back(std::move(l));
            }
        }
    }
    return out;
}

std::optional<Document> find_document(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    auto found = read_documents(store, kind, "d.id = ?", {id}, true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// The number is matched as stored, so a draft is found by the draft number insert_draft gave it.
// Only the column name is joined into the SQL; the number itself is bound.
std::optional<Document> find_document_by_number(DatabaseService& store, DocumentKind kind, const std::string& number) {
    auto found = read_documents(store, kind, "d." + s(kind_info(kind).number_column) + " = ?", {number}, true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<Document> list_documents(DatabaseService& store, DocumentKind kind) {
    return read_documents(store, kind, "1 = 1", {}, false);
}

namespace {

// The documents a list query chooses, as a condition over the kind's table
// `d` joined to its party `p`, its values added to `params`.
std::string list_condition(SQLite::Database& db, DocumentKind kind, const ListQuery& q, Params& params) {
    const DocumentKindInfo& k = kind_info(kind);
    const std::string date = "d." + s(k.date_column);
    // A condition that is true for each row, so that every filter below can begin with AND.
    // Parameters are bound by position, so a filter adds its question mark and its value together
    // and in the same order.
    std::string where = "1 = 1";
    if (q.party_id) {
        where += " AND d." + party_column(k) + " = ?";
        params.emplace_back(*q.party_id);
    }
    if (!q.from.empty()) {
        where += " AND " + date + " >= ?";
        params.emplace_back(q.from);
    }
    if (!q.to.empty()) {
        where += " AND " + date + " <= ?";
        params.emplace_back(q.to);
    }
    if (q.status) {
        where += " AND " + status_column("d.status") + " = ?";
        params.emplace_back(*q.status);
    }
    // Open and overdue both need an issued document with more than half a penny owed, so a
    // remainder left by rounding does not keep a paid document in the list.
    if (q.state != ListQuery::State::any) {
        where += " AND " + issued_condition("d.status") + " AND (" + owed_column(kind) + ") > " + std::to_string(money::HALF_PENNY);
        if (q.state == ListQuery::State::overdue) {
            if (k.due_column.empty()) return "0";
            where += " AND IFNULL(d." + s(k.due_column) + ", '') <> '' AND d." + s(k.due_column) + " < ?";
            // The comparison is strict: with today at 2024-05-10, a document due that day is not
            // overdue and one due on 2024-05-09 is. Blank due dates are shut out first, because an
            // empty string sorts before any date.
            params.emplace_back(q.today);
        }
    }
    // The outer brackets keep the OR inside this one filter; without them a party match would get
    // past the filters before it. Both helpers take params, so the order of the two calls has to
    // follow the order of their text.
    if (!q.search.empty()) {
        where += " AND (" + holding(db, s(k.table), "d", {s(k.number_column), "reference"}, q.search, params);
        where += " OR d." + party_column(k) + " IN " + parties_holding(db, k, q.search, params) + ")";
    }
    return where;
}

std::string list_order(DocumentKind kind, const ListQuery& q) {
    const DocumentKindInfo& k = kind_info(kind);
    std::string column;
    switch (q.order) {
        case ListQuery::Order::number: column = "d." + s(k.number_column); break;
        case ListQuery::Order::party: column = "p.name COLLATE NOCASE"; break;
        // A kind with no due date is ordered by its document date instead.
        case ListQuery::Order::due: column = "d." + s(k.due_column.empty() ? k.date_column : k.due_column); break;
        case ListQuery::Order::currency: column = "d.currency"; break;
        case ListQuery::Order::total: column = "d.total"; break;
        case ListQuery::Order::outstanding:
            // Drafts and void documents owe nothing and come after those that do.
            column = "CASE WHEN NOT " + issued_condition("d.status") + " THEN NULL ELSE " + owed_column(kind) +
                     " END";
            break;
        case ListQuery::Order::status: column = status_column("d.status"); break;
        case ListQuery::Order::reference: column = "d.reference"; break;
        case ListQuery::Order::date:
        case ListQuery::Order::method: column = "d." + s(k.date_column); break;
        case ListQuery::Order::entry: column = "d.id"; break;
    }
    const std::string direction = q.descending ? " DESC" : " ASC";
    // The id settles ties, so that rows of equal value keep their places from page to page and
    // none is repeated or skipped. It follows the same direction: ids 4, 7 and 9 of one date come
    // as 4, 7, 9 ascending and 9, 7, 4 descending.
    return column + direction + ", d.id" + direction;
}

}  // namespace

std::vector<Document> list_documents(DatabaseService& store, DocumentKind kind, const ListQuery& query) {
    const DocumentKindInfo& k = kind_info(kind);
    // The page's ids first, so that only its rows have what is owed worked out.
    Params params;
    const std::string where = list_condition(ServiceAccess::connection(store), kind, query, params);
    SQLite::Statement st(ServiceAccess::connection(store), "SELECT d.id FROM " + s(k.table) + " d LEFT JOIN " + party_table(k) +
                                           " p ON p.id = d." + party_column(k) + " WHERE " + where + " ORDER BY " +
                                           list_order(kind, query) + sql::page_clause(query.offset, query.limit));
    sql::bind_all(st, params);
    Params ids;
    std::string in;
    // Remembers each id's place on the page, because the second query returns rows in its own
    // order. Ids chosen as 9, 4, 7 get the places 0, 1, 2, and the sort below puts the documents
    // back that way.
    std::unordered_map<std::int64_t, std::size_t> position;
    while (st.executeStep()) {
        const std::int64_t id = st.getColumn(0).getInt64();
        position[id] = ids.size();
        ids.emplace_back(id);
        in += in.empty() ? "?" : ", ?";
    }
    if (ids.empty()) return {};
    std::vector<Document> found = read_documents(store, kind, "d.id IN (" + in + ")", ids, false);
    std::sort(found.begin(), found.end(),
              [&](const Document& a, const Document& b) { return position[a.id] < position[b.id]; });
    return found;
}

std::size_t count_documents(DatabaseService& store, DocumentKind kind, const ListQuery& query) {
    const DocumentKindInfo& k = kind_info(kind);
    Params params;
    const std::string where = list_condition(ServiceAccess::connection(store), kind, query, params);
    // No party is joined here, so list_condition may name columns of d but not of p. Order, offset
    // and limit are left out: the count is of all the documents that match, not of one page.
    SQLite::Statement st(ServiceAccess::connection(store), "SELECT COUNT(*) FROM " + s(k.table) + " d WHERE " + where);
    sql::bind_all(st, params);
    return st.executeStep() ? static_cast<std::size_t>(st.getColumn(0).getInt64()) : 0;
}

// Uses the same status_column expression that list_condition compares with, so a value returned
// here can be given back as the status of a ListQuery.
std::vector<std::string> document_statuses(DatabaseService& store, DocumentKind kind) {
    std::vector<std::string> out;
    SQLite::Statement st(ServiceAccess::connection(store),
                         "SELECT DISTINCT " + status_column("status") + " FROM " + s(kind_info(kind).table) + " ORDER BY 1");
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}


std::vector<DocumentActivity> list_document_activity(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    std::vector<DocumentActivity> out;
    // The kind's name is part of the key, since an invoice and a bill may have the same id. Newest
    // come first by id, which still orders entries made at the same moment.
    for (const Row& r : store.query("SELECT created_at, activity_type, activity_description, user_name FROM "
                              "document_activity_log WHERE document_type = ? AND document_id = ? ORDER BY id DESC",
                              {s(kind_info(kind).name), id})) {
        out.push_back({r.text("created_at").value_or(""), r.text("activity_type").value_or(""),
                       r.text("activity_description").value_or(""), r.text("user_name").value_or("")});
    }
    return out;
}

}  // namespace tamsadle::trade
