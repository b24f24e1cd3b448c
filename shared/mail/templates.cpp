#include "shared/mail/templates.hpp"

#include <algorithm>

namespace tamsadle::mail {

namespace {

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Calls found(name, start, end) for each {name} of the text.
template <typename Found>
void each_placeholder(const std::string& text, Found&& found) {
    std::size_t at = 0;
    while ((at = text.find('{', at)) != std::string::npos) {
        std::size_t end = at + 1;
        while (end < text.size() && name_char(text[end])) ++end;
        if (end < text.size() && text[end] == '}' && end > at + 1) {
            found(text.substr(at + 1, end - at - 1), at, end + 1);
            at = end + 1;
        } else {
            ++at;
        }
    }
}

void add_once(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

Filled fill(const std::string& text, const std::map<std::string, std::string>& values) {
    Filled out;
    std::size_t copied = 0;
    each_placeholder(text, [&](const std::string& name, std::size_t start, std::size_t end) {
        out.text += text.substr(copied, start - copied);
        if (const auto found = values.find(name); found != values.end()) {
            out.text += found->second;
        } else {
            out.text += text.substr(start, end - start);
            add_once(out.unfilled, name);
        }
        copied = end;
    });
    out.text += text.substr(copied);
    return out;
}

std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> names;
    each_placeholder(text, [&](const std::string& name, std::size_t, std::size_t) { add_once(names, name); });
    return names;
}

}  // namespace tamsadle::mail
