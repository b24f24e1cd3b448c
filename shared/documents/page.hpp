// A page as a renderer takes it: the HTML the core lays out, the title its
// PDF carries, and the bytes of the company's logo (the image LOGO_RESOURCE
// of the HTML), empty when the books have none. Plain data, so that a
// renderer needs nothing else of the core.
#pragma once

#include <string>

namespace tamsadle::documents {

inline constexpr const char* LOGO_RESOURCE = "company-logo";

struct Page {
    std::string html;
    std::string title;
    std::string logo;
};

}  // namespace tamsadle::documents
