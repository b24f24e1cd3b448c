#include "shared/bank/text_encoding.hpp"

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
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace tamsadle::bank
