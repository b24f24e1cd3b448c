#include "shared/access/operations.hpp"

namespace tamsadle::access {

OperationNeed need(Operation operation, database::PartyKind side) {
    const Feature feature = side == database::PartyKind::customer ? Feature::sales : Feature::purchases;
    switch (operation) {
        case Operation::add_document:
        case Operation::convert_document:
        case Operation::record_money:
            return {feature, Right::add};
        case Operation::change_document:
        case Operation::issue_document:
        case Operation::answer_document:
        case Operation::attach_file:
        case Operation::allocate:
            return {feature, Right::edit};
        case Operation::void_document:
        case Operation::delete_money:
            return {feature, Right::remove};
    }
    return {feature, Right::edit};
}

}  // namespace tamsadle::access
