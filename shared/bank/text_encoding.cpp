/*
 * Re-encodes a text only when it fails UTF-8 validation as a whole, so one stray byte makes all of
 * it read as Western; separately, finds the first doctype or entity declaration.
 */
#include "shared/bank/text_encoding.hpp"

#include <algorithm>
#include <cctype>

#include "shared/text_utils.hpp"

namespace tamsadle::bank {

std::string utf8_or_western(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else if (b == 0x80) {
            out += "\xE2\x82\xAC";
        } else {
            // Two bytes for 0x81 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::optional<std::size_t> declared_document_type(std::string_view text) {
    for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
        // substr shortens near the end instead of throwing, since at + 2 never passes the size.
        std::string next(text.substr(at + 2, 7));
        for (char& c : next) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (next.starts_with("doctype") || next.starts_with("entity")) {
            return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        }
    }
    return std::nullopt;
}

}  // namespace tamsadle::bank
