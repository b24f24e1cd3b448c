// What the program takes for an e-mail address: the one rule for the
// sender's address, a customer's or supplier's, and a recipient typed in.
#pragma once

#include <string_view>

namespace tamsadle::mail {

// Whether an address has the shape name@domain: one @ with something on
// either side, and no character that could end a header or a command (a
// space or any other control character, a line break above all, angle
// brackets, a comma, a quote).
bool is_plain_address(std::string_view address);

}  // namespace tamsadle::mail
