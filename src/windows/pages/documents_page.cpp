#include "src/windows/pages/documents_page.hpp"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include "src/windows/dialogs/document_dialog.hpp"
#include "src/windows/rendering/document_printer.hpp"
#include "src/windows/dialogs/money_dialog.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;
using database::Document;
using database::DocumentKind;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QString today() { return QDate::currentDate().toString(Qt::ISODate); }
}  // namespace

DocumentsPage::DocumentsPage(BooksSession& session, database::PartyKind side, QWidget* parent)
    : Page(session, BooksSession::Change::documents | BooksSession::Change::parties | BooksSession::Change::closings,
           parent),
      side_(side) {
    const bool sales = side == database::PartyKind::customer;
    const QString prefix = sales ? QStringLiteral("sales") : QStringLiteral("purchases");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    kinds_ = new QComboBox(this);
    kinds_->setObjectName(prefix + QStringLiteral("Kind"));
    for (const auto kind : database::ALL_DOCUMENT_KINDS) {
        if (database::kind_info(kind).party == side) {
            kinds_->addItem(q(std::string(database::kind_info(kind).title)) + QLatin1Char('s'), static_cast<int>(kind));
        }
    }
    kinds_->addItem(sales ? tr("Receipts") : tr("Payments"), -1);
    status_ = new QComboBox(this);
    status_->setObjectName(prefix + QStringLiteral("Status"));
    status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* search = new QLineEdit(this);
    search->setObjectName(prefix + QStringLiteral("Search"));
    search->setPlaceholderText(tr("Search number, %1 or reference").arg(sales ? tr("customer") : tr("supplier")));
    auto* add = new QPushButton(tr("&New..."), this);
    auto* open = new QPushButton(tr("&Open..."), this);
    issue_ = new QPushButton(tr("&Issue"), this);
    pay_ = new QPushButton(sales ? tr("Record &Receipt...") : tr("Record &Payment..."), this);
    convert_ = new QPushButton(tr("&Convert"), this);
    void_ = new QPushButton(tr("&Void"), this);
    delete_money_ = new QPushButton(tr("De&lete"), this);
    pdf_ = new QPushButton(tr("P&DF..."), this);
    print_ = new QPushButton(tr("Pri&nt..."), this);
    bar->addWidget(kinds_);
    bar->addWidget(status_);
    bar->addWidget(search, 1);
    for (auto* b : {add, open, issue_, pay_, convert_, void_, delete_money_, pdf_, print_}) bar->addWidget(b);
    layout->addLayout(bar);

    documents_ = new RecordModel<Document>(
        {{tr("Number"), CellKind::text, [](const Document& d) { return q(d.number); },
          [](const Document& d) { return QVariant::fromValue<qlonglong>(d.id); }},
         {tr("Date"), CellKind::text, [](const Document& d) { return q(d.date); }},
         {sales ? tr("Customer") : tr("Supplier"), CellKind::text, [](const Document& d) { return q(d.party_name); }},
         {tr("Due"), CellKind::text, [](const Document& d) { return q(d.due_date); }},
         {tr("Currency"), CellKind::text, [](const Document& d) { return q(d.currency); }},
         {tr("Total"), CellKind::money, [](const Document& d) { return d.total; }},
         {tr("Outstanding"), CellKind::money,
          [](const Document& d) { return d.outstanding ? QVariant(*d.outstanding) : QVariant(); }},
         {tr("Status"), CellKind::text, [](const Document& d) {
              return database::is_overdue(d, today().toStdString()) ? tr("Overdue") : q(d.status);
          }}},
        [](const Document& d) { return QVariant::fromValue<qlonglong>(d.id); }, this);
    documents_view_ = new ListView(documents_, this, search);
    documents_view_->setObjectName(prefix + QStringLiteral("DocumentsView"));
    documents_view_->sortByColumn(static_cast<int>(Column::number), Qt::DescendingOrder);
    documents_view_->setStretchColumn(static_cast<int>(Column::party));
    using Money = database::MoneyRecord;
    money_ = new RecordModel<Money>(
        {{tr("Number"), CellKind::text, [](const Money& m) { return q(m.number); },
          [](const Money& m) { return QVariant::fromValue<qlonglong>(m.id); }},
         {tr("Date"), CellKind::text, [](const Money& m) { return q(m.date); }},
         {tr("Reference"), CellKind::text, [](const Money& m) { return q(m.reference); }},
         {tr("Method"), CellKind::text, [](const Money& m) { return q(m.method); }},
         {tr("Currency"), CellKind::text, [](const Money& m) { return q(m.currency); }},
         {tr("Amount"), CellKind::money, [](const Money& m) { return m.amount; }}},
        [](const Money& m) { return QVariant::fromValue<qlonglong>(m.id); }, this);
    money_view_ = new ListView(money_, this, search);
    money_view_->setObjectName(prefix + QStringLiteral("MoneyView"));
    money_view_->sortByColumn(0, Qt::DescendingOrder);
    money_view_->setStretchColumn(2);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(documents_view_);
    stack_->addWidget(money_view_);

    using Activity = database::DocumentActivity;
    activity_ = new RecordModel<Activity>(
        {{tr("When"), CellKind::text, [](const Activity& a) { return q(a.when); }},
         {tr("What"), CellKind::text, [](const Activity& a) { return q(a.type); }},
         {tr("Details"), CellKind::text, [](const Activity& a) { return q(a.description); }},
         {tr("By"), CellKind::text, [](const Activity& a) { return q(a.user); }}},
        [](const Activity& a) { return q(a.when); }, this);
    auto* activity_view = new ListView(activity_, this);
    activity_view->setObjectName(prefix + QStringLiteral("ActivityView"));
    activity_view->keepModelOrder();
    activity_view->setStretchColumn(2);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(stack_);
    split->addWidget(activity_view);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    connect(kinds_, qOverload<int>(&QComboBox::activated), this, [this] {
        const int value = kinds_->currentData().toInt();
        showKind(value < 0 ? std::nullopt : std::optional(static_cast<DocumentKind>(value)));
    });
    connect(status_, qOverload<int>(&QComboBox::activated), this, &DocumentsPage::filter);
    connect(documents_view_, &ListView::currentChanged, this, [this] {
        showActivity();
        enableActions();
    });
    connect(documents_view_, &ListView::opened, this, &DocumentsPage::openSelected);
    connect(add, &QPushButton::clicked, this, &DocumentsPage::newDocument);
    connect(open, &QPushButton::clicked, this, &DocumentsPage::openSelected);
    connect(issue_, &QPushButton::clicked, this, &DocumentsPage::issueSelected);
    connect(pay_, &QPushButton::clicked, this, &DocumentsPage::recordMoney);
    connect(void_, &QPushButton::clicked, this, &DocumentsPage::voidSelected);
    connect(convert_, &QPushButton::clicked, this, &DocumentsPage::convertSelected);
    connect(delete_money_, &QPushButton::clicked, this, &DocumentsPage::deleteMoney);
    connect(pdf_, &QPushButton::clicked, this, [this] { savePdf(); });
    connect(print_, &QPushButton::clicked, this, &DocumentsPage::printSelected);
    kind_ = static_cast<DocumentKind>(kinds_->itemData(0).toInt());
    enableActions();
}

void DocumentsPage::showKind(std::optional<DocumentKind> kind) {
    kind_ = kind;
    const int index = kinds_->findData(kind ? static_cast<int>(*kind) : -1);
    if (index != kinds_->currentIndex()) kinds_->setCurrentIndex(index);
    status_->setCurrentIndex(0);
    refresh();
}

void DocumentsPage::load() {
    if (!session_.isOpen()) return;
    stack_->setCurrentIndex(kind_ ? 0 : 1);
    status_->setVisible(kind_.has_value());
    if (!kind_) {
        std::vector<database::MoneyRecord> money;
        read(tr("Reading the list..."), [&] {
            money = session_.store().list_money(side_ == database::PartyKind::customer ? database::MoneyKind::receipt
                                                                                      : database::MoneyKind::payment);
        });
        money_->setRecords(std::move(money));
        activity_->setRecords({});
        enableActions();
        return;
    }
    read(tr("Reading the list..."), [&] { all_ = session_.store().list_documents(*kind_); });
    // The statuses the list holds, and outstanding and overdue among them.
    const QString chosen = status_->currentText();
    status_->clear();
    status_->addItem(tr("All statuses"));
    if (*kind_ == DocumentKind::invoice || *kind_ == DocumentKind::bill) {
        status_->addItem(tr("Outstanding"));
        status_->addItem(tr("Overdue"));
    }
    std::map<std::string, bool> statuses;
    for (const auto& d : all_) statuses[d.status] = true;
    for (const auto& [status, _] : statuses) status_->addItem(q(status));
    status_->setCurrentIndex(std::max(0, status_->findText(chosen)));
    filter();
}

void DocumentsPage::filter() {
    const QVariant current = documents_view_->currentId();
    const int choice = status_->currentIndex();
    const QString status = status_->currentText();
    const std::string day = today().toStdString();
    std::vector<Document> shown;
    shown.reserve(all_.size());
    for (const auto& d : all_) {
        const bool keep = choice <= 0 || (status == tr("Outstanding") && d.outstanding && *d.outstanding > 0.005) ||
                          (status == tr("Overdue") && database::is_overdue(d, day)) || q(d.status) == status;
        if (keep) shown.push_back(d);
    }
    documents_->setRecords(std::move(shown));
    documents_view_->selectId(current);
    documents_view_->selectFirstWhenNone();
    showActivity();
    enableActions();
}

std::optional<Document> DocumentsPage::selected() {
    const QVariant id = documents_view_->currentId();
    if (!kind_ || !id.isValid()) return std::nullopt;
    for (const auto& d : documents_->records()) {
        if (d.id == id.toLongLong()) return d;
    }
    return std::nullopt;
}

void DocumentsPage::showActivity() {
    const auto d = selected();
    activity_->setRecords(d ? session_.store().list_document_activity(d->kind, d->id)
                            : std::vector<database::DocumentActivity>{});
}

void DocumentsPage::enableActions() {
    const auto d = selected();
    const bool documents = kind_.has_value();
    const bool settles = kind_ == DocumentKind::invoice || kind_ == DocumentKind::bill;
    issue_->setVisible(documents);
    void_->setVisible(documents);
    convert_->setVisible(kind_ == DocumentKind::estimate || kind_ == DocumentKind::order);
    pay_->setVisible(settles || !documents);
    delete_money_->setVisible(!documents);
    pdf_->setVisible(documents);
    print_->setVisible(documents);
    pdf_->setEnabled(d.has_value());
    print_->setEnabled(d.has_value());
    issue_->setEnabled(d && d->status == "Draft");
    void_->setEnabled(d && d->status != "Draft" && d->status != "Void" && !d->converted);
    convert_->setEnabled(d && !d->converted && d->status != "Draft" && d->status != "Void" &&
                         d->status != "Declined" && d->status != "Cancelled");
    pay_->setEnabled(!documents || (d && d->outstanding && *d->outstanding > 0.005));
}

void DocumentsPage::newDocument() {
    if (!session_.isOpen()) return;
    if (!kind_) return recordMoney();
    DocumentDialog dialog(session_.store(), *kind_, this);
    if (session_.runDialog(dialog, BooksSession::Change::documents | BooksSession::Change::journals)) {
        documents_view_->selectId(QVariant::fromValue<qlonglong>(dialog.savedId()));
    }
}

void DocumentsPage::openSelected() {
    const auto d = selected();
    if (!d) return;
    DocumentDialog dialog(session_.store(), d->kind, this, d->id);
    session_.runDialog(dialog, BooksSession::Change::documents | BooksSession::Change::journals);
}

void DocumentsPage::act(const std::function<database::ResultRecord(std::int64_t)>& action) {
    const auto d = selected();
    if (!d) return;
    session_.change(BooksSession::Change::documents | BooksSession::Change::journals, [&] { return action(d->id); });
}

void DocumentsPage::issueSelected() {
    act([this](std::int64_t id) { return session_.store().issue_document(*kind_, id); });
}

void DocumentsPage::voidSelected() {
    const auto d = selected();
    if (!d || QMessageBox::question(this, tr("Void"), tr("Void %1? Its journal is removed; its number stays.")
                                                         .arg(q(d->number))) != QMessageBox::Yes) {
        return;
    }
    act([this](std::int64_t id) { return session_.store().void_document(*kind_, id); });
}

void DocumentsPage::convertSelected() {
    act([this](std::int64_t id) {
        return session_.store().convert_document(*kind_, id, today().toStdString());
    });
}

void DocumentsPage::recordMoney() {
    if (!session_.isOpen()) return;
    const auto d = kind_ ? selected() : std::nullopt;
    MoneyDialog dialog(session_.store(),
                       side_ == database::PartyKind::customer ? database::MoneyKind::receipt : database::MoneyKind::payment,
                       this, d ? std::optional<std::int64_t>(d->id) : std::nullopt);
    session_.runDialog(dialog, BooksSession::Change::documents | BooksSession::Change::journals |
                                   BooksSession::Change::banking);
}

void DocumentsPage::deleteMoney() {
    const QVariant id = money_view_->currentId();
    if (!id.isValid()) return;
    if (QMessageBox::question(this, tr("Delete"), tr("Delete this record with its journal and its bank line?")) !=
        QMessageBox::Yes) {
        return;
    }
    session_.change(BooksSession::Change::documents | BooksSession::Change::journals | BooksSession::Change::banking,
                    [&] {
                        return session_.store().delete_money(side_ == database::PartyKind::customer
                                                                 ? database::MoneyKind::receipt
                                                                 : database::MoneyKind::payment,
                                                             id.toLongLong());
                    });
}

void DocumentsPage::savePdf(const QString& file) {
    const auto d = selected();
    if (!d) return;
    QString path = file;
    if (path.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = QFileDialog::getSaveFileName(this, tr("Save as PDF"), folder + QLatin1Char('/') + q(d->number) +
                                                                         QStringLiteral(".pdf"),
                                            tr("PDF files (*.pdf)"));
        if (path.isEmpty()) return;
    }
    if (const QString problem = save_document_pdf(session_.store(), d->kind, d->id, path); !problem.isEmpty()) {
        emit session_.problem(problem);
    }
}

void DocumentsPage::printSelected() {
    const auto d = selected();
    if (!d) return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    print_document(session_.store(), d->kind, d->id, printer);
}
