// The two answers of an operation that checks what it is asked to change.
#pragma once

#include <string>

#include "shared/database.hpp"

namespace tamsadle::database {

inline ResultRecord refused(std::string why) {
    ResultRecord r;
    r.error = std::move(why);
    return r;
}
inline ResultRecord done() {
    ResultRecord r;
    r.success = true;
    return r;
}

}  // namespace tamsadle::database
