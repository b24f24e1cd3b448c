// The text of a bank's file as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tamsadle::bank {

// The bytes as they are when they are UTF-8, else read as Windows' Western
// encoding, as older banks' software writes files (Latin-1, with the euro
// sign at 0x80).
std::string utf8_or_western(std::string_view bytes);

}  // namespace tamsadle::bank
