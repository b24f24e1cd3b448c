// The text of a bank's file as UTF-8, and what a reader checks in it first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamsadle::bank {

// The bytes as they are when they are UTF-8, else read as Windows' Western
// encoding, as older banks' software writes files (Latin-1, with the euro
// sign at 0x80).
std::string utf8_or_western(std::string_view bytes);

// Where an XML or SGML text declares a document type or an entity of its
// own ("<!DOCTYPE", "<!ENTITY", case aside), which could expand without end
// or read other files: its line, counted from 1; none when it declares none.
std::optional<std::size_t> declared_document_type(std::string_view text);

}  // namespace tamsadle::bank
