/*
 * Builds the editor for one journal, new or stored, around a single check. draft() reads the
 * widgets into a JournalDraft and returns with it the first problem found, or an empty string.
 * updateTotals() runs it when a table cell changes, to show the totals and to switch Save on or
 * off. accept() runs it once more before the store is asked, and closes the dialog only when the
 * store reports success. The store may still refuse a draft that passed here; its reason then
 * appears in the same label.
 */
#include "src/windows/journal_dialog.hpp"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "shared/money.hpp"

using tamsadle::money::format_2f;
using tamsadle::money::round2;

namespace {
enum Column { Account, Description, Debit, Credit };

double amount_of(const QTableWidgetItem* item, bool* ok) {
    const QString text = item ? item->text().trimmed() : QString();
    if (text.isEmpty()) {
        *ok = true;
        return 0.0;
    }
    return text.toDouble(ok);
}
}  // namespace

JournalDialog::JournalDialog(tamsadle::database::DatabaseService& store, QWidget* parent, std::int64_t journal_id)
    : QDialog(parent), store_(store), journal_id_(journal_id) {
    setWindowTitle(journal_id ? tr("Edit Journal %1").arg(journal_id) : tr("New Journal"));
    setObjectName(QStringLiteral("journalDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    date_ = new QDateEdit(QDate::currentDate(), this);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_->setCalendarPopup(true);
    reference_ = new QLineEdit(this);
    reference_->setObjectName(QStringLiteral("reference"));
    description_ = new QLineEdit(this);
    form->addRow(tr("&Date"), date_);
    form->addRow(tr("&Reference"), reference_);
    form->addRow(tr("D&escription"), description_);
    layout->addLayout(form);

    lines_ = new QTableWidget(0, 4, this);
    lines_->setObjectName(QStringLiteral("journalLines"));
    lines_->setHorizontalHeaderLabels({tr("Account"), tr("Description"), tr("Debit"), tr("Credit")});
    lines_->horizontalHeader()->setSectionResizeMode(Description, QHeaderView::Stretch);
    layout->addWidget(lines_);
    auto* add = new QPushButton(tr("&Add line"), this);
    layout->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, [this] { addLine({}, 0, 0); });

    totals_ = new QLabel(this);
    totals_->setObjectName(QStringLiteral("journalTotals"));
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("journalProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    layout->addWidget(totals_);
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    save_->setObjectName(QStringLiteral("saveJournal"));
    connect(buttons, &QDialogButtonBox::accepted, this, &JournalDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected only now, because updateTotals() writes to totals_, problem_ and save_, which have
    // to exist before the first line is added below.
    connect(lines_, &QTableWidget::itemChanged, this, &JournalDialog::updateTotals);
    if (journal_id) {
        const auto entry = store.query("SELECT entry_date, reference, description FROM journal_entries WHERE id = ?",
                                       {journal_id});
        // If no entry has this id, the fields keep their starting values: today's date and blank
        // texts.
        if (!entry.empty()) {
            setEntry(QDate::fromString(QString::fromStdString(entry[0].text("entry_date").value_or("")), Qt::ISODate),
                     QString::fromStdString(entry[0].text("reference").value_or("")),
                     QString::fromStdString(entry[0].text("description").value_or("")));
        }
        for (const auto& line : store.query("SELECT account_code, debit, credit, description FROM journal_entry_lines "
                                            "WHERE journal_entry_id = ? ORDER BY id",
                                            {journal_id})) {
            addLine(QString::fromStdString(line.text("account_code").value_or("")), line.real("debit").value_or(0),
                    line.real("credit").value_or(0), QString::fromStdString(line.text("description").value_or("")));
        }
    } else {
        // Two blank rows, as draft() asks for at least two lines. With an empty account addLine()
        // appends, so the second call does not land on the first row.
        addLine({}, 0, 0);
        addLine({}, 0, 0);
    }
    resize(720, 420);
}

void JournalDialog::setEntry(const QDate& date, const QString& reference, const QString& description) {
    date_->setDate(date);
    reference_->setText(reference);
    description_->setText(description);
}

// Given an account, the first row whose account cell is blank is filled; without one, a row is
// appended. In a new dialog with its two blank rows, three calls with accounts fill rows 0 and 1
// and then append row 2.
void JournalDialog::addLine(const QString& account, double debit, double credit, const QString& description) {
    // Fill an empty line first.
    int row = -1;
    for (int r = 0; r < lines_->rowCount(); ++r) {
        const auto* item = lines_->item(r, Account);
        if (!item || item->text().trimmed().isEmpty()) {
            row = r;
            break;
        }
    }
    if (row < 0 || account.isEmpty()) {
        row = lines_->rowCount();
        lines_->insertRow(row);
    }
    // The table takes ownership of the items and deletes those they replace.
    lines_->setItem(row, Account, new QTableWidgetItem(account));
    lines_->setItem(row, Description, new QTableWidgetItem(description));
    // Zero is shown as a blank cell, which amount_of() reads back as zero, so a loaded line
    // survives the round trip.
    lines_->setItem(row, Debit, new QTableWidgetItem(debit ? QString::number(debit, 'f', 2) : QString()));
    lines_->setItem(row, Credit, new QTableWidgetItem(credit ? QString::number(credit, 'f', 2) : QString()));
    updateTotals();
}

// Reads every row even after a problem is found, so that the totals cover the whole table, but
// keeps only the first message. The draft is fit for saving only when the returned text is empty.
std::pair<tamsadle::database::JournalDraft, QString> JournalDialog::draft() const {
    tamsadle::database::JournalDraft d;
    d.entry_date = date_->date().toString(Qt::ISODate).toStdString();
    d.reference = reference_->text().trimmed().toStdString();
    d.description = description_->text().trimmed().toStdString();
    QString problem;
    for (int r = 0; r < lines_->rowCount(); ++r) {
        const QString account = lines_->item(r, Account) ? lines_->item(r, Account)->text().trimmed() : QString();
        bool debit_ok = false, credit_ok = false;
        const double debit = amount_of(lines_->item(r, Debit), &debit_ok);
        const double credit = amount_of(lines_->item(r, Credit), &credit_ok);
        // Spare rows are passed over here so that they neither raise a message nor count towards
        // the two lines needed.
        if (account.isEmpty() && debit == 0 && credit == 0) continue;  // an unused line
        if (!debit_ok || !credit_ok) {
            // Rows count from 0 and the message from 1. The row is then left out of the draft, so
            // the totals show the readable lines only.
            if (problem.isEmpty()) problem = tr("Line %1: the amount is not a number.").arg(r + 1);
            continue;
        }
        // Unlike an unreadable amount, a missing account does not drop the line: its amounts still
        // count in the totals while the message blocks saving.
        if (account.isEmpty() && problem.isEmpty()) problem = tr("Line %1: choose an account.").arg(r + 1);
        const QString text = lines_->item(r, Description) ? lines_->item(r, Description)->text() : QString();
        d.lines.push_back({account.toStdString(), round2(debit), round2(credit), text.toStdString()});
    }
    double debits = 0, credits = 0;
    for (const auto& l : d.lines) {
        debits += l.debit;
        credits += l.credit;
    }
    if (problem.isEmpty() && d.lines.size() < 2) problem = tr("Enter at least two lines.");
    // The sums are rounded again because adding doubles leaves tiny errors: debits of 0.10 and
    // 0.20 add up to 0.30000000000000004, which would not equal a credit of 0.30.
    if (problem.isEmpty() && round2(debits) != round2(credits)) {
        problem = tr("Debits and credits differ by %1.")
                      .arg(QString::fromStdString(format_2f(std::abs(debits - credits))));
    }
    return {d, problem};
}

// Adds up the draft's lines again, since draft() returns only the lines and the message. An empty
// message clears the label, so an earlier refusal by the store goes away at the next change to a
// cell.
void JournalDialog::updateTotals() {
    const auto [d, problem] = draft();
    double debits = 0, credits = 0;
    for (const auto& l : d.lines) {
        debits += l.debit;
        credits += l.credit;
    }
    totals_->setText(tr("Debits %1   Credits %2")
                         .arg(QString::fromStdString(format_2f(debits)), QString::fromStdString(format_2f(credits))));
    problem_->setText(problem);
    save_->setEnabled(problem.isEmpty());
}

void JournalDialog::accept() {
    const auto [d, problem] = draft();
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        return;
    }
    // Id 0 stands for a new journal, so it is posted; with another id the stored journal is
    // replaced.
    const auto result = journal_id_ ? store_.replace_journal(journal_id_, d) : store_.post_journal(d);
    if (!result.success) {
        problem_->setText(QString::fromStdString(result.error.value_or("")));
        return;
    }
    // Set before the dialog closes, so that savedJournalId() is ready when exec() returns.
    saved_id_ = result.journal_entry_id.value_or(0);
    QDialog::accept();
}
