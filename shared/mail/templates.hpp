// The texts of the e-mail templates filled from a document, a customer and
// the company profile: each {placeholder} the context knows is replaced; one
// it does not know stays visible and is reported, never sent blank.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tamsadle::mail {

struct Filled {
    std::string text;
    std::vector<std::string> unfilled;  // placeholders left as they were, in order, once each
};

Filled fill(const std::string& text, const std::map<std::string, std::string>& values);
// The placeholders a text holds, in order, once each.
std::vector<std::string> placeholders(const std::string& text);

}  // namespace tamsadle::mail
