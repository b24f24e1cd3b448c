/*
 * Turns the filter bar into a query on the recorded changes, lists what it finds and shows the
 * current change's values below the list. load() replaces the list with a first batch, while
 * loadMore() repeats the query from an offset and appends. Both compare the number found with
 * BATCH to decide whether the More button stays on. The current index belongs to the view's proxy,
 * so it is mapped to the model's row before a record is fetched.
 */
#include "src/windows/pages/history_page.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QVBoxLayout>

#include "shared/database/history_recording.hpp"
#include "src/windows/dialogs/history_dialog.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;
using history::HistoryEntry;

HistoryPage::HistoryPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::everything, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("historyKind"));
    // The empty data behind this entry is what filter() takes as no restriction. The other entries
    // carry a table name there.
    kind_->addItem(tr("Every kind of record"), QString());
    for (const auto& t : database::recorded_tables()) {
        kind_->addItem(QString::fromUtf8(t.kind), QString::fromUtf8(t.table));
    }
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("historyUser"));
    user_->setPlaceholderText(tr("Any user"));
    // The page opens on the last 90 days up to today.
    from_ = new DateField(QDate::currentDate().addDays(-90), this);
    from_->setObjectName(QStringLiteral("historyFrom"));
    to_ = new DateField(QDate::currentDate(), this);
    to_->setObjectName(QStringLiteral("historyTo"));
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("historyText"));
    text_->setPlaceholderText(tr("Text in a value"));
    auto* show = new QPushButton(tr("&Show"), this);
    bar->addWidget(kind_);
    bar->addWidget(user_);
    bar->addWidget(new QLabel(tr("From"), this));
    bar->addWidget(from_);
    bar->addWidget(new QLabel(tr("to"), this));
    bar->addWidget(to_);
    bar->addWidget(text_, 1);
    bar->addWidget(show);
    layout->addLayout(bar);

    entries_ = new RecordModel<HistoryEntry>(
        {{tr("When (UTC)"), CellKind::text, [](const HistoryEntry& e) { return QString::fromStdString(e.changed_at); }},
         {tr("By"), CellKind::text, [](const HistoryEntry& e) { return changedBy(e); }},
         {tr("From"), CellKind::text, [](const HistoryEntry& e) { return QString::fromStdString(e.program); }},
         {tr("Record"), CellKind::text, [](const HistoryEntry& e) { return QString::fromStdString(e.label); }},
         {tr("What"), CellKind::text,
          [](const HistoryEntry& e) {
              const QString action = QString::fromStdString(e.action);
              return e.restores ? tr("%1 (restored)").arg(action) : action;
          }},
         {tr("Changes"), CellKind::text,
          [](const HistoryEntry& e) { return e.action == "changed" ? changeText(e) : QString(); }}},
        [](const HistoryEntry& e) { return QVariant::fromValue<qlonglong>(e.id); }, this);
    auto* split = new QSplitter(Qt::Vertical, this);
    view_ = new ListView(entries_, split);
    view_->setObjectName(QStringLiteral("historyView"));
    // Rows stay in the order they were read, so a batch added by loadMore() continues the list at
    // its end.
    view_->keepModelOrder();
    // Counted from 0, column 5 is Changes, the last one.
    view_->setStretchColumn(5);
    detail_ = new QPlainTextEdit(split);
    detail_->setObjectName(QStringLiteral("historyDetail"));
    detail_->setReadOnly(true);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    auto* actions = new QHBoxLayout;
    auto* record = new QPushButton(tr("Record's &History..."), this);
    record->setObjectName(QStringLiteral("recordHistory"));
    more_ = new QPushButton(tr("&More"), this);
    more_->setObjectName(QStringLiteral("historyMore"));
    actions->addWidget(record);
    actions->addStretch(1);
    actions->addWidget(more_);
    layout->addLayout(actions);

    connect(show, &QPushButton::clicked, this, [this] { refresh(); });
    connect(text_, &QLineEdit::returnPressed, this, [this] { refresh(); });
    connect(user_, &QLineEdit::returnPressed, this, [this] { refresh(); });
    // Connected after the combo box is filled, because the first item added changes the current
    // index and would start a reading while the page is still being built.
    connect(kind_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { refresh(); });
    connect(more_, &QPushButton::clicked, this, [this] { loadMore(); });
    connect(record, &QPushButton::clicked, this, [this] { openRecordHistory(); });
    connect(view_, &ListView::opened, this, [this] { openRecordHistory(); });
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showEntry(); });
}

// Sets a condition only for a field that holds something: blank or space-only text and an invalid
// date leave their part of the filter unset.
history::HistoryFilter HistoryPage::filter() const {
    history::HistoryFilter f;
    if (const QString kind = kind_->currentData().toString(); !kind.isEmpty()) f.kind = kind.toStdString();
    if (const QString user = user_->text().trimmed(); !user.isEmpty()) f.user = user.toStdString();
    if (from_->date().isValid()) f.from = from_->isoText().toStdString();
    if (to_->date().isValid()) f.to = to_->isoText().toStdString();
    if (const QString text = text_->text().trimmed(); !text.isEmpty()) f.text = text.toStdString();
    f.limit = BATCH;
    return f;
}

void HistoryPage::load() {
    if (!session_.isOpen()) {
        // Closed books leave no entries behind on the page.
        entries_->setRecords({});
        return;
    }
    std::vector<HistoryEntry> found;
    // When the reading fails the old list and the More button stay as they were.
    if (!read(tr("Reading the history..."), [&] { found = history::entries(session_.store(), filter()); })) return;
    // A full batch suggests there may be more. With 1200 changes the readings bring 500, 500 and
    // 200, and the third turns the button off. With exactly 1000 a third reading finds none and
    // does so. The size is taken before the records are moved away.
    more_->setEnabled(found.size() == BATCH);
    entries_->setRecords(std::move(found));
    view_->selectFirstWhenNone();
    // Called directly as well, since an empty result or an unchanged current row need not send a
    // signal that would renew the text.
    showEntry();
}

void HistoryPage::loadMore() {
    if (!session_.isOpen()) return;
    auto f = filter();
    // The rows already listed are skipped: with 500 shown, the next batch starts at offset 500.
    f.offset = entries_->rowCount();
    std::vector<HistoryEntry> found;
    if (!read(tr("Reading the history..."), [&] { found = history::entries(session_.store(), f); })) return;
    more_->setEnabled(found.size() == BATCH);
    entries_->appendRecords(std::move(found));
}

void HistoryPage::showEntry() {
    // With no current row the index is invalid and its row is -1, so the result has to be tested
    // for null.
    const auto* e = entries_->record(view_->proxy()->mapToSource(view_->currentIndex()).row());
    if (!e) {
        detail_->setPlainText(entries_->rowCount() == 0 ? tr("No change matches.") : QString());
        return;
    }
    // One arg() call with all the texts replaces the markers in a single pass, so a label that
    // itself contains %2 is not filled in again.
    QString text = tr("%1 %2 by %3 from the %4 on %5 (UTC).")
                       .arg(QString::fromStdString(e->label), QString::fromStdString(e->action), changedBy(*e),
                            QString::fromStdString(e->program), QString::fromStdString(e->changed_at));
    // A change shows both versions and a deletion the last one. Any other action gets the sentence
    // above and no values.
    if (e->action == "changed") {
        text += QStringLiteral("\n\n") + tr("Before:\n%1\n\nAfter:\n%2").arg(valuesText(e->before), valuesText(e->after));
    } else if (e->action == "deleted") {
        text += QStringLiteral("\n\n") + tr("As it was:\n%1").arg(valuesText(e->before));
    }
    detail_->setPlainText(text);
}

void HistoryPage::openRecordHistory() {
    const auto* e = entries_->record(view_->proxy()->mapToSource(view_->currentIndex()).row());
    if (!e || !session_.isOpen()) return;
    // The table and the record id together name the record, as an id alone could occur in more
    // than one table.
    HistoryDialog dialog(session_, e->table, e->record_id, this);
    dialog.exec();
}
