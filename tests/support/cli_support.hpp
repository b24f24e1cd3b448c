// Reading what tamsadle-cli printed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.hpp"

namespace tamsadle::test {

// The JSON result: the last line on standard output.
inline nlohmann::ordered_json json_of(const ProcessResult& r) {
    const auto end = r.out.find_last_not_of('\n');
    const auto start = end == std::string::npos ? std::string::npos : r.out.rfind('\n', end);
    return nlohmann::ordered_json::parse(r.out.substr(start == std::string::npos ? 0 : start + 1, end + 1));
}

}  // namespace tamsadle::test
