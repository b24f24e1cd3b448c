// Files attached to bank lines, estimates, bills and orders. The file is
// copied into the attachments folder beside the ledger under a name the
// program makes (what it belongs to, its id, a counter and the original's
// extension, letters and digits only), so no text a user gives can place it
// elsewhere; the row keeps the copy's path relative to the ledger's folder,
// and the original may then go.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"

#include <cctype>
#include <fstream>

#include "shared/database.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/file_utils.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;

namespace {

struct Owner {
    const char* table;
    const char* name;
};

Owner owner_of(AttachmentOwner owner) {
    switch (owner) {
        case AttachmentOwner::bank_line: return {"bank_transactions", "bank-line"};
        case AttachmentOwner::estimate: return {"sales_estimates", "estimate"};
        case AttachmentOwner::bill: return {"purchase_bills", "bill"};
        case AttachmentOwner::order: return {"purchase_orders", "order"};
    }
    return {"bank_transactions", "bank-line"};
}

// The original's extension when it is a plain one (".pdf"), else none.
std::string safe_extension(const std::filesystem::path& source) {
    const std::string ext = source.extension().string();
    if (ext.size() < 2 || ext.size() > 11) return "";
    std::string out = ".";
    for (char c : ext.substr(1)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return "";
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

std::filesystem::path attachments_folder(DatabaseService& store) { return store.db_path.parent_path() / "attachments"; }

ResultRecord attach_file(DatabaseService& store, AttachmentOwner owner, std::int64_t id, const std::filesystem::path& source) {
    const Owner o = owner_of(owner);
    if (store.query(std::string("SELECT 1 FROM ") + o.table + " WHERE id = ?", {id}).empty()) {
        return refused(std::string("There is no such ") + o.name + ".");
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) return refused("There is no file " + source.string() + ".");
    if (std::ifstream probe(source, std::ios::binary); !probe) return refused(source.string() + " cannot be read.");
    const std::filesystem::path folder = attachments_folder(store);
    std::filesystem::create_directories(folder);
    const std::string stem = std::string(o.name) + "-" + std::to_string(id) + "-";
    const std::string ext = safe_extension(source);
    // The next counter of what it belongs to, whatever the extensions so far.
    int n = 1;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) != 0) continue;
        const std::string rest = name.substr(stem.size(), name.find('.', stem.size()) - stem.size());
        if (const auto taken = text::parse_integer(rest); taken && *taken >= n) n = static_cast<int>(*taken) + 1;
    }
    const std::filesystem::path copy = folder / (stem + std::to_string(n) + ext);
    // Copied whole or not at all: a copy that fails (a full disk) leaves no
    // part of itself behind.
    try {
        std::ifstream in(source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) return refused(source.string() + " cannot be read.");
        if (std::filesystem::exists(copy, ec)) return refused(copy.string() + " is in the way; move it aside first.");
        files::write_file(copy, bytes);
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.code() == std::errc::no_space_on_device) {
            return refused("The disk is full: " + source.filename().string() + " was not attached, and nothing of it was kept.");
        }
        return refused(source.filename().string() + " could not be copied into " + folder.string() + ": " +
                       e.code().message() + ".");
    }
    const std::string stored = (std::filesystem::path("attachments") / copy.filename()).generic_string();
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        sql::run(db, std::string("UPDATE ") + o.table + " SET attachment_path = ? WHERE id = ?", {stored, id});
        tx.commit();
    } catch (...) {
        std::filesystem::remove(copy, ec);
        throw;
    }
    ResultRecord result = done();
    result.record_id = id;
    return result;
}

std::optional<std::filesystem::path> attached_file(DatabaseService& store, AttachmentOwner owner, std::int64_t id) {
    const Owner o = owner_of(owner);
    const Rows r = store.query(std::string("SELECT attachment_path FROM ") + o.table + " WHERE id = ?", {id});
    if (r.empty()) return std::nullopt;
    const auto stored = r.front().text("attachment_path");
    if (!stored || stored->empty()) return std::nullopt;
    // Only a name inside the attachments folder is followed, whatever the file holds.
    const std::filesystem::path name = std::filesystem::path(*stored).filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return attachments_folder(store) / name;
}

}  // namespace tamsadle::trade
