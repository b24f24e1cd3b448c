// Small text helpers shared by the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsadle::text {

std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// A whole number written in base 10 (white space around it and a sign allowed).
std::optional<long long> parse_integer(std::string_view s);
// Trims ASCII white space at both ends.
std::string trim(std::string_view s);
bool contains(std::string_view haystack, std::string_view needle);
// A field of a CSV record (RFC 4180): quoted, with quotes doubled, when it
// holds a comma, a quote or a line break.
std::string csv_field(const std::string& text);
// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The bytes with every byte that does not belong to well-formed UTF-8
// replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The text with &, <, > and " written as HTML entities.
std::string html_escaped(std::string_view text);

}  // namespace tamsadle::text
