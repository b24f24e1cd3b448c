// Customers, suppliers and the items that document lines name, as a user
// enters them and as the store lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsadle::database {

enum class PartyKind { customer, supplier };

// "customer" or "supplier".
std::string_view party_name(PartyKind kind);

struct PartyDraft {
    std::string code;
    std::string name;
    std::string contact_name;
    std::string email;
    std::string phone;
    std::string address;
    std::string payment_terms;  // "Net 30", "Due on receipt", or empty (due at once)
    std::string currency;       // empty: the books' currency
    std::optional<double> credit_limit;  // customers only
    bool is_active = true;
    std::optional<std::string> vat_code{};  // absent: the item's or the books' default (a customer abroad: "Z")
};

struct PartyListing {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::string contact_name;
    std::string email;
    std::string phone;
    std::string address;
    std::string payment_terms;
    std::string currency;
    std::optional<double> credit_limit;
    bool active = true;
    std::optional<std::string> vat_code{};
};

// Which parties a list shows, in what order, a page at a time.
struct PartyQuery {
    std::string search;  // in the code, name, contact, e-mail or phone
    enum class Order { code, name, contact, email, phone, terms, currency, status };
    Order order = Order::code;  // ties go by the order of entry
    bool descending = false;
    std::size_t offset = 0;
    std::optional<std::size_t> limit;  // absent: all from the offset on
};

// The types an item may have, as inventory_items keeps them.
inline constexpr std::string_view ITEM_TYPES[] = {"Product", "Service"};

struct ItemDraft {
    std::string code;
    std::string name;
    std::string type;  // one of ITEM_TYPES
    std::string description;
    double unit_price = 0.0;
    std::string account_code;  // the income account its sales lines post to
    bool is_active = true;
    std::optional<std::string> vat_code{};       // absent: the books' default
    std::optional<double> purchase_price{};      // absent: bought at its price
    std::string purchase_account_code{};         // empty: bought into its account
};

struct ItemListing {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::string type;
    std::string description;
    double unit_price = 0.0;
    std::string account_code;
    bool active = true;
    std::optional<std::string> vat_code{};
    std::optional<double> purchase_price{};
    std::string purchase_account_code{};
};

// The days a document has to be paid in under its payment terms: "Net 30"
// gives 30, "Due on receipt" and empty terms 0; absent for terms it cannot
// read.
std::optional<int> payment_terms_days(std::string_view terms);

}  // namespace tamsadle::database
