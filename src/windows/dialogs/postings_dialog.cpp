/*
 * Shows the rows of one report request in a table and lets the user open the entry behind a row.
 * load builds the table from the books and hands it to the model; openRow asks that table for the
 * entry, runs the journal or bank line dialog on it, then loads again. When a journal's dialog
 * asks for its owner, this dialog closes and passes the owner on through ownerAsked.
 */
#include "src/windows/dialogs/postings_dialog.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/listing/listings.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/bank_line_dialog.hpp"
#include "src/windows/dialogs/journal_dialog.hpp"
#include "src/windows/models/report_model.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;

PostingsDialog::PostingsDialog(BooksSession& session, const reports::ReportRequest& request, QWidget* parent)
    : QDialog(parent), session_(session), request_(request) {
    setObjectName(QStringLiteral("postingsDialog"));
    setWindowTitle(request.account ? tr("Postings of %1").arg(QString::fromStdString(*request.account))
                                   : QString::fromStdString(tamsadle::reports::report_title(request.kind)));
    resize(900, 520);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(tr("%1 to %2. Double-click a posting to open its journal or bank line.")
                                .arg(QString::fromStdString(request.from), QString::fromStdString(request.to)),
                            this);
    layout->addWidget(hint);
    model_ = new ReportTableModel(this);
    view_ = new ListView(model_, this);
    view_->setObjectName(QStringLiteral("postingsView"));
    // openRow takes the clicked row as a row of the table, so the view has to keep the model's
    // order; sorted rows would open another row's entry.
    view_->keepModelOrder();
    view_->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    load();
}

const reports::ReportTable& PostingsDialog::table() const { return model_->table(); }

void PostingsDialog::load() {
    reports::ReportTable table;
    // The work fills the local table by reference, so the move below relies on runLong returning
    // after the build is done.
    session_.runLong(this, tr("Reading the postings..."),
                     [&] { table = reports::build_report(session_.store(), request_); });
    model_->setTable(std::move(table));
}

void PostingsDialog::openRow(int row) {
    // A negative row must stop here: cast to size_t, -1 would become a huge row number.
    if (row < 0 || !session_.isOpen()) return;
    const auto entry = table().entry(static_cast<std::size_t>(row));
    if (!entry) return;
    if (entry->kind == reports::EntryRef::Kind::journal) {
        JournalDialog dialog(session_.store(), this, entry->id);
        session_.runDialog(dialog, access::Operation::change_journal, BooksSession::Change::journals);
        if (dialog.ownerAsked() && dialog.owner()) {
            // The owner belongs to the local dialog, so it is passed on before that goes out of
            // scope. Returning here skips the reload of a window just closed.
            accept();
            emit ownerAsked(*dialog.owner());
            return;
        }
    } else {
        const auto draft = listing::bank_line_draft(session_.store(), entry->id);
        if (!draft) return;
        BankLineDialog dialog(session_.store(), draft->bank_account_id, this, entry->id);
        session_.runDialog(dialog, access::Operation::change_bank_line, BooksSession::Change::banking);
    }
    load();
}
