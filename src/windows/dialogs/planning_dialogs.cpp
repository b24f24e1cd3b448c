/*
 * Keeps budgets and repeating entries through three dialogs that share one BooksSession. In the
 * budget dialog the chosen name is looked up in the store for each action, showGrid() lays the
 * budget out by account and month, and changes go through session_.change() before the grid is
 * read again. The repeating entries dialog shows records in a model that load() refills after an
 * action, and uses a further dialog to turn an existing entry and a schedule into a new record.
 * Which operation must be allowed for a repeating entry depends on its kind.
 */
#include "src/windows/dialogs/planning_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shared/database/account_classes.hpp"
#include "shared/dates.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;

// ---- Budgets -----------------------------------------------------------------------

BudgetsDialog::BudgetsDialog(BooksSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName(QStringLiteral("budgetsDialog"));
    setWindowTitle(tr("Budgets"));
    resize(1100, 600);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    budgets = new QComboBox(this);
    budgets->setObjectName(QStringLiteral("budgetChoice"));
    budgets->setMinimumContentsLength(24);
    auto* add = new QPushButton(tr("&New..."), this);
    auto* spread_button = new QPushButton(tr("&Spread a Yearly Amount..."), this);
    auto* import = new QPushButton(tr("&Import CSV..."), this);
    auto* remove = new QPushButton(tr("&Delete"), this);
    bar->addWidget(new QLabel(tr("Budget"), this));
    bar->addWidget(budgets, 1);
    bar->addWidget(add);
    bar->addWidget(spread_button);
    bar->addWidget(import);
    bar->addWidget(remove);
    layout->addLayout(bar);
    grid = new QTableWidget(this);
    grid->setObjectName(QStringLiteral("budgetGrid"));
    layout->addWidget(grid, 1);
    auto* hint = new QLabel(tr("Income and expenses both as positive amounts, as the profit and loss shows them."), this);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { saveGrid(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated fires only when the user picks an entry, not when code changes the index, so
    // fillBudgets() can clear and refill the box without drawing the grid at each step; it calls
    // showGrid() itself at the end.
    connect(budgets, qOverload<int>(&QComboBox::activated), this, [this] { showGrid(); });
    connect(add, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("New Budget"), tr("Name"), QLineEdit::Normal, {}, &ok);
        // Cancelling and a blank name both end here, before anything is asked about the year.
        if (!ok || name.trimmed().isEmpty()) return;
        const QString day = QInputDialog::getText(this, tr("New Budget"), tr("A day of its financial year (YYYY-MM-DD)"),
                                                  QLineEdit::Normal, QDate::currentDate().toString(Qt::ISODate), &ok);
        if (!ok) return;
        const auto answer = QMessageBox::question(this, tr("New Budget"), tr("Fill it from the year before's figures?"));
        // Stays absent unless the answer is Yes. That differs from 0, which asks for last year's
        // figures unchanged; 5 asks for them raised by five per cent.
        std::optional<double> percent;
        if (answer == QMessageBox::Yes) {
            percent = QInputDialog::getDouble(this, tr("New Budget"), tr("Change on last year, per cent"), 0, -100, 1000,
                                              1, &ok);
            if (!ok) return;
        }
        addBudget(name, QDate::fromString(day, Qt::ISODate), percent);
    });
    connect(spread_button, &QPushButton::clicked, this, [this] {
        // Without a current cell the row is -1, and there is no account to spread over.
        const int row = grid->currentRow();
        if (row < 0) return;
        bool ok = false;
        const double yearly = QInputDialog::getDouble(this, tr("Spread a Yearly Amount"),
                                                      tr("The year's amount of %1").arg(grid->verticalHeaderItem(row)->text()),
                                                      0, -1e12, 1e12, 2, &ok);
        // Passes the account code kept in the row header's user role; the header's visible text
        // also holds the name and would not do as a code.
        if (ok) spread(grid->verticalHeaderItem(row)->data(Qt::UserRole).toString(), yearly);
    });
    connect(import, &QPushButton::clicked, this, [this] { importFile(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(this, tr("Delete Budget"), tr("Delete the budget %1?").arg(budgets->currentText())) ==
            QMessageBox::Yes) {
            deleteChosen();
        }
    });
    fillBudgets();
}

// Gives nothing when no books are open or no budget is selected, and each action below tests for
// that first. The budget's name is kept as the entry's data because the visible text also carries
// its dates.
std::optional<reports::Budget> BudgetsDialog::chosen() const {
    if (!session_.isOpen() || budgets->currentIndex() < 0) return std::nullopt;
    return reports::find_budget(session_.store(), budgets->currentData().toString().toStdString());
}

void BudgetsDialog::fillBudgets(const QString& name) {
    // Read before clear(), which would lose the current choice. Without a name the budget shown
    // before is kept.
    const QString keep = name.isEmpty() ? budgets->currentData().toString() : name;
    budgets->clear();
    if (session_.isOpen()) {
        for (const auto& b : reports::list_budgets(session_.store())) {
            budgets->addItem(tr("%1 (%2 to %3)").arg(QString::fromStdString(b.name), QString::fromStdString(b.first_day),
                                                     QString::fromStdString(b.last_day)),
                             QString::fromStdString(b.name));
        }
    }
    const int index = budgets->findData(keep);
    // When the wanted budget is gone, as after a deletion, the first one is taken; with an empty
    // list the index is -1, and showGrid() then empties the grid.
    budgets->setCurrentIndex(index >= 0 ? index : (budgets->count() > 0 ? 0 : -1));
    showGrid();
}

void BudgetsDialog::choose(const QString& name) { fillBudgets(name); }

// Rebuilds the grid from the store. months_ is refilled together with the columns, since
// saveGrid() uses it to tell which month a column stands for; the two must change together.
void BudgetsDialog::showGrid() {
    // Drops cells and headers but keeps the row and column counts, which is why the branch without
    // a budget sets both to 0.
    grid->clear();
    const auto budget = chosen();
    months_.clear();
    if (!budget) {
        grid->setRowCount(0);
        grid->setColumnCount(0);
        return;
    }
    months_ = reports::budget_months(*budget);
    const auto amounts = reports::budget_amounts(session_.store(), budget->id);
    // Every active income and expense account, and any the budget holds.
    std::vector<database::AccountListing> accounts;
    for (auto& a : listing::list_accounts(session_.store())) {
        // The exchange differences account is let in by its code, whatever its category says. An
        // inactive account is listed only if the budget has amounts for it, so those amounts stay
        // visible and are read back by saveGrid().
        const bool in_pl = database::in_profit_and_loss(a.category) || a.code == database::EXCHANGE_DIFFERENCES_CODE;
        if (in_pl && (a.active || amounts.count(a.code))) accounts.push_back(std::move(a));
    }
    // One column more than the months, for the year's total: twelve months give thirteen columns,
    // with the total at index 12.
    grid->setColumnCount(static_cast<int>(months_.size()) + 1);
    QStringList titles;
    for (const auto& m : months_) titles << QString::fromStdString(m);
    titles << tr("Year");
    grid->setHorizontalHeaderLabels(titles);
    grid->setRowCount(static_cast<int>(accounts.size()));
    for (int r = 0; r < static_cast<int>(accounts.size()); ++r) {
        const auto& a = accounts[static_cast<std::size_t>(r)];
        auto* head = new QTableWidgetItem(QString::fromStdString(a.code + "  " + a.name));
        // The bare code is kept beside the visible text, since saving and spreading need it
        // without the name.
        head->setData(Qt::UserRole, QString::fromStdString(a.code));
        grid->setVerticalHeaderItem(r, head);
        // Added up from the stored amounts while the row is filled, so the Year cell takes in a
        // typed change once the grid is rebuilt after saving.
        double total = 0.0;
        const auto found = amounts.find(a.code);
        for (int c = 0; c < static_cast<int>(months_.size()); ++c) {
            double amount = 0.0;
            if (found != amounts.end()) {
                const auto month = found->second.find(months_[static_cast<std::size_t>(c)]);
                if (month != found->second.end()) amount = month->second;
            }
            total += amount;
            // A zero month is left blank; saveGrid() skips blank cells, so it stays without an
            // amount.
            auto* item = new QTableWidgetItem(amount == 0.0 ? QString() : QString::fromStdString(money::format_2f(amount)));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->setItem(r, c, item);
        }
        auto* year = new QTableWidgetItem(QString::fromStdString(money::format_amount(total)));
        // The total is derived, so it cannot be typed over.
        year->setFlags(year->flags() & ~Qt::ItemIsEditable);
        year->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->setItem(r, static_cast<int>(months_.size()), year);
    }
    grid->resizeColumnsToContents();
}

// The day may be any in the financial year and goes to the store as ISO text. Once the budget is
// made, the box is refilled and moves to the new name, trimmed of the spaces typed around it.
bool BudgetsDialog::addBudget(const QString& name, const QDate& day, std::optional<double> from_actuals_percent) {
    const bool made = session_.change(access::Operation::keep_budget, BooksSession::Change::everything, [&] {
        return reports::add_budget(session_.store(), {name.toStdString(), day.toString(Qt::ISODate).toStdString(),
                                                      from_actuals_percent});
    });
    if (made) fillBudgets(name.trimmed());
    return made;
}

// Collects the whole grid first and hands it over in one change, so a cell that is no amount stops
// the save before anything is written.
bool BudgetsDialog::saveGrid() {
    const auto budget = chosen();
    if (!budget) return false;
    reports::BudgetAmounts amounts;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const std::string code = grid->verticalHeaderItem(r)->data(Qt::UserRole).toString().toStdString();
        // Stops before the Year column, whose total is not an amount of its own: with twelve
        // months it reads columns 0 to 11.
        for (int c = 0; c < static_cast<int>(months_.size()); ++c) {
            const QTableWidgetItem* item = grid->item(r, c);
            const QString text = item ? item->text().trimmed() : QString();
            if (text.isEmpty()) continue;
            const auto amount = money::parse_amount(text.toStdString());
            if (!amount) {
                // Quotes the text with its account and month, so the cell can be found in a wide
                // grid.
                emit session_.problem(tr("\"%1\" is not an amount (%2, %3).")
                                          .arg(text, grid->verticalHeaderItem(r)->text(),
                                               QString::fromStdString(months_[static_cast<std::size_t>(c)])));
                return false;
            }
            // Zeros are left out, so typing 0 and clearing the cell come to the same thing, and an
            // account with no other amounts is absent from the map.
            if (*amount != 0.0) amounts[code][months_[static_cast<std::size_t>(c)]] = *amount;
        }
    }
    const bool saved = session_.change(access::Operation::keep_budget, BooksSession::Change::everything, [&] {
        return reports::replace_budget_amounts(session_.store(), budget->name, amounts);
    });
    if (saved) showGrid();
    return saved;
}

// Works on the stored budget and not on the cells: the yearly amount goes to the store under the
// account's code, and the grid is then read back to show the months it gave.
bool BudgetsDialog::spread(const QString& account, double yearly) {
    const auto budget = chosen();
    if (!budget) return false;
    const bool saved = session_.change(access::Operation::keep_budget, BooksSession::Change::everything, [&] {
        return reports::spread_budget(session_.store(), budget->name, account.toStdString(), yearly);
    });
    if (saved) showGrid();
    return saved;
}

// With a file name given, no file chooser appears; without one the user is asked, and cancelling
// gives an empty path and returns false with nothing changed.
bool BudgetsDialog::importFile(const QString& file) {
    const auto budget = chosen();
    if (!budget) return false;
    const QString path = file.isEmpty() ? QFileDialog::getOpenFileName(this, tr("Import a Budget"), {},
                                                                       tr("CSV files (*.csv);;All files (*)"))
                                        : file;
    if (path.isEmpty()) return false;
    const bool saved = session_.change(access::Operation::keep_budget, BooksSession::Change::everything, [&] {
        return reports::import_budget(session_.store(), budget->name, path.toStdString());
    });
    if (saved) showGrid();
    return saved;
}

bool BudgetsDialog::deleteChosen() {
    const auto budget = chosen();
    if (!budget) return false;
    const bool deleted = session_.change(access::Operation::delete_budget, BooksSession::Change::everything,
                                         [&] { return reports::delete_budget(session_.store(), budget->name); });
    // The deleted name is still the current data at this point, so fillBudgets() does not find it
    // again and moves to the first budget left.
    if (deleted) fillBudgets();
    return deleted;
}

// ---- Repeating entries ---------------------------------------------------------------

namespace {

// A free function has no tr() of its own, so the dialog's is used, which also puts these texts in
// its translation context. The empty text at the end covers a value outside the four cases.
QString kind_title(recurring::EntryKind kind) {
    switch (kind) {
        case recurring::EntryKind::journal: return RecurringDialog::tr("Journal");
        case recurring::EntryKind::bank_line: return RecurringDialog::tr("Bank line");
        case recurring::EntryKind::invoice: return RecurringDialog::tr("Invoice");
        case recurring::EntryKind::bill: return RecurringDialog::tr("Bill");
    }
    return {};
}

QString schedule_title(const recurring::Schedule& s) {
    QString every = QString::fromStdString(recurring::frequency_name(s.frequency));
    // The last day wins over a day number, so only one of them is shown. A count and an end date
    // are independent and may both follow: day 15, 6 times and an end date give ", on day 15, 6
    // times, until" and the date.
    if (s.last_day_of_month) {
        every += RecurringDialog::tr(", on the month's last day");
    } else if (s.day_of_month) {
        every += RecurringDialog::tr(", on day %1").arg(*s.day_of_month);
    }
    if (s.count) every += RecurringDialog::tr(", %n times", "", *s.count);
    if (s.end_date) every += RecurringDialog::tr(", until %1").arg(QString::fromStdString(*s.end_date));
    return every;
}

}  // namespace

RecurringDialog::RecurringDialog(BooksSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    using Record = recurring::Recurring;
    setObjectName(QStringLiteral("recurringDialog"));
    setWindowTitle(tr("Repeating Entries"));
    resize(900, 420);
    auto* layout = new QVBoxLayout(this);
    // Each column pairs a title with a function that draws its value from the record, so the model
    // needs no knowledge of repeating entries. The function given last supplies the row's id, by
    // which removeChosen() finds the record again.
    model_ = new RecordModel<Record>(
        {{tr("Name"), CellKind::text, [](const Record& r) { return QString::fromStdString(r.name); }},
         {tr("Entry"), CellKind::text, [](const Record& r) { return kind_title(r.kind); }},
         {tr("Schedule"), CellKind::text, [](const Record& r) { return schedule_title(r.schedule); }},
         {tr("Made"), CellKind::text, [](const Record& r) { return r.made; }},
         {tr("Next"), CellKind::text,
          [](const Record& r) { return r.next_date ? QString::fromStdString(*r.next_date) : tr("(finished)"); }},
         {tr("Invoices and bills"), CellKind::text, [](const Record& r) {
              // Only invoices and bills can be issued or left as drafts, so the cell stays empty
              // for journals and bank lines.
              if (r.kind != recurring::EntryKind::invoice && r.kind != recurring::EntryKind::bill) return QString();
              return r.issue ? tr("issued") : tr("drafts");
          }}},
        [](const Record& r) { return QVariant::fromValue<qlonglong>(r.id); }, this);
    view = new ListView(model_, this);
    view->setObjectName(QStringLiteral("recurringView"));
    layout->addWidget(view, 1);
    auto* bar = new QHBoxLayout;
    auto* add = new QPushButton(tr("&Repeat an Entry..."), this);
    auto* remove = new QPushButton(tr("&Stop Repeating"), this);
    auto* due = new QPushButton(tr("&Make What Is Due"), this);
    auto* close = new QPushButton(tr("Close"), this);
    bar->addWidget(add);
    bar->addWidget(remove);
    bar->addWidget(due);
    bar->addStretch(1);
    bar->addWidget(close);
    layout->addLayout(bar);
    connect(add, &QPushButton::clicked, this, &RecurringDialog::addEntry);
    connect(remove, &QPushButton::clicked, this, &RecurringDialog::removeChosen);
    connect(due, &QPushButton::clicked, this, [this] {
        const int made = makeDue();
        QMessageBox::information(this, windowTitle(), tr("%n entries made.", "", made));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

// With no books open the list is left as it is, since there is no store to read.
void RecurringDialog::load() {
    if (!session_.isOpen()) return;
    model_->setRecords(recurring::list_recurring(session_.store()));
}

void RecurringDialog::addEntry() {
    NewRecurringDialog dialog(session_, this);
    if (dialog.exec() == QDialog::Accepted) {
        // The inner dialog saves through books().run(), so the change is announced here, and only
        // when it was accepted.
        emit session_.changed(BooksSession::Change::everything);
        load();
    }
}

// The view gives only an id, while the removal needs the record's name and its kind, so the record
// is looked up in the model first. It returns false when no row is chosen or the id is not among
// the records.
bool RecurringDialog::removeChosen() {
    const QVariant id = view->currentId();
    if (!id.isValid()) return false;
    for (const auto& r : model_->records()) {
        if (r.id != id.toLongLong()) continue;
        // The kind decides which operation and side the session must allow, so stopping a bill may
        // need another right than stopping a journal.
        const auto need = recurring::need_of(r.kind);
        const bool removed = session_.change({need.operation, need.side}, BooksSession::Change::everything,
                                             [&] { return recurring::remove_recurring(session_.store(), r.name); });
        // Runs whether or not the removal succeeded. It replaces the model's records, so nothing
        // may use r or go on with the loop after it; the result is returned at once.
        load();
        return removed;
    }
    return false;
}

int RecurringDialog::makeDue() {
    const int made = session_.makeDueEntries();
    // Reread even when nothing was made, so the made and next columns agree with the store.
    load();
    return made;
}

NewRecurringDialog::NewRecurringDialog(BooksSession& session, QWidget* parent)
    : EntryDialog(tr("Repeat an Entry"), parent), session_(session) {
    setObjectName(QStringLiteral("newRecurringDialog"));
    name = new QLineEdit(this);
    kind = new QComboBox(this);
    // The enum value is kept as the entry's data and cast back in save(), so the order in the box
    // is free to change without altering what is saved.
    for (const auto k : {recurring::EntryKind::journal, recurring::EntryKind::bank_line, recurring::EntryKind::invoice,
                         recurring::EntryKind::bill}) {
        kind->addItem(kind_title(k), static_cast<int>(k));
    }
    source = new QLineEdit(this);
    source->setPlaceholderText(tr("A journal's or bank line's number, an invoice's or bill's (INV-0001)"));
    every = new QComboBox(this);
    for (const auto f : {recurring::Frequency::weekly, recurring::Frequency::monthly, recurring::Frequency::quarterly,
                         recurring::Frequency::yearly}) {
        every->addItem(QString::fromStdString(recurring::frequency_name(f)), static_cast<int>(f));
    }
    // Index 1 is monthly in the list above; a new first entry in that list would shift this
    // default.
    every->setCurrentIndex(1);
    day = new QSpinBox(this);
    // 0 is the minimum, so the box shows the special text for it, and save() leaves the day unset.
    day->setRange(0, 31);
    day->setSpecialValueText(tr("The start's day"));
    day->setToolTip(tr("A month without that day takes its last day"));
    last_day = new QCheckBox(tr("The month's last day"), this);
    start = new DateField(QDate::currentDate(), this);
    // Starts with an invalid date, which save() takes as no end.
    end = new DateField(QDate(), this);
    count = new QSpinBox(this);
    // As with the day, 0 shows the special text, and save() then sets no count.
    count->setRange(0, 10000);
    count->setSpecialValueText(tr("No limit"));
    issue = new QCheckBox(tr("Issue each invoice or bill (else a draft to review)"), this);
    form_->addRow(tr("Name"), name);
    form_->addRow(tr("Entry"), kind);
    form_->addRow(tr("Number"), source);
    form_->addRow(tr("Every"), every);
    form_->addRow(tr("Day of the month"), day);
    form_->addRow(QString(), last_day);
    form_->addRow(tr("First date"), start);
    form_->addRow(tr("Last date"), end);
    form_->addRow(tr("Times in all"), count);
    form_->addRow(QString(), issue);
    watchFields();
}

// Checks go from the cheapest to the write: open books, the right for this kind, the source entry,
// then the schedule. Each of them returns its reason as the text to show, and nothing is stored
// before the last step.
QString NewRecurringDialog::save() {
    if (!session_.isOpen()) return tr("No books are open.");
    const auto k = static_cast<recurring::EntryKind>(kind->currentData().toInt());
    const auto need = recurring::need_of(k);
    if (const QString why = session_.whyNot({need.operation, need.side}); !why.isEmpty()) return why;
    auto entry = recurring::template_of(session_.store(), {k, source->text().trimmed().toStdString()});
    // template_of answers with either a template or a reason in words. The reason must be ruled
    // out here, because std::get further down throws if the variant does not hold a template.
    if (const auto* why = std::get_if<std::string>(&entry)) return QString::fromStdString(*why);
    recurring::Schedule schedule;
    schedule.frequency = static_cast<recurring::Frequency>(every->currentData().toInt());
    // A weekly schedule takes neither day setting, whatever the fields hold. For the others a
    // ticked last day overrides the number: 15 with the box ticked gives the last day, 15 alone
    // gives day 15.
    if (schedule.frequency != recurring::Frequency::weekly) {
        schedule.last_day_of_month = last_day->isChecked();
        if (!schedule.last_day_of_month && day->value() > 0) schedule.day_of_month = day->value();
    }
    schedule.start_date = start->isoText().toStdString();
    // An end date and a count may both be set, and both are then passed on.
    if (end->date().isValid()) schedule.end_date = end->isoText().toStdString();
    if (count->value() > 0) schedule.count = count->value();
    try {
        // Runs under the same operation and side that whyNot() was asked about, so the early
        // answer and the actual run concern the same right.
        const auto r = session_.books().run(need.operation, need.side, [&] {
            return recurring::add_recurring(session_.store(), {name->text().toStdString(), k,
                                                               std::get<recurring::Template>(entry), schedule,
                                                               issue->isChecked()});
        });
        return error_of(r);
    } catch (const std::exception& e) {
        // An exception from the run becomes the dialog's message, in the same form as a refusal
        // returned by the store.
        return QString::fromUtf8(e.what());
    }
}
