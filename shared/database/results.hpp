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
// Done, naming the row the change wrote.
inline ResultRecord done_with(std::int64_t record_id) {
    ResultRecord r = done();
    r.record_id = record_id;
    return r;
}

// The one wording for a date that a closing has locked.
inline std::string closed_year_message(const std::string& date) {
    return "The date " + date + " lies in a closed financial year.";
}

}  // namespace tamsadle::database
