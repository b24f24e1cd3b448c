/*
 * Tests a typed address by shape alone: first its single @, then its characters.
 */
#include "shared/mail/address.hpp"

#include <algorithm>

namespace tamsadle::mail {

bool is_plain_address(std::string_view address) {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    // Read as unsigned, UTF-8 bytes lie above 0x7f and pass; a signed char would make them
    // negative.
    return std::none_of(address.begin(), address.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' ||
               c == ')' || c == '\\';
    });
}

}  // namespace tamsadle::mail
