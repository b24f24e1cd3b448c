// The changes of the sales and purchase side and the one right each needs
// in its side's area (sales or purchases). The pages' buttons, the pages'
// calls and the tool all ask here, so that they never disagree.
#pragma once

#include "shared/access/access.hpp"
#include "shared/database/party_records.hpp"

namespace tamsadle::access {

enum class Operation {
    add_document,      // a new draft, a copy, a credit or debit note
    change_document,   // a draft or an issued document changed
    issue_document,
    void_document,     // its journal goes: a removal
    answer_document,   // an estimate accepted or declined, an order received or cancelled
    convert_document,  // a new invoice or bill from an estimate or order: an addition
    attach_file,       // a change of the document
    record_money,
    allocate,          // money or a note on account set against a document: a change
    delete_money,
};

struct OperationNeed {
    Feature feature;
    Right right;
};
OperationNeed need(Operation operation, database::PartyKind side);

}  // namespace tamsadle::access
