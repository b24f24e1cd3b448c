// A list too long to read at once (the documents of large books): the model
// reads a page of records when it is set up and the next page as the view
// scrolls to its end, and sorts by asking for the first page in another
// order. Filtering is the source's business: a new source reads afresh.
#pragma once

#include <QTimer>
#include <exception>
#include <functional>

#include "src/windows/models/record_model.hpp"

template <typename Record>
class PagedModel : public RecordModel<Record> {
public:
    // A page of the chosen records from `offset`, at most `limit`, sorted by
    // a column of the model; and how many there are in all.
    using Fetch = std::function<std::vector<Record>(std::size_t offset, std::size_t limit, int column, Qt::SortOrder order)>;
    using Count = std::function<std::size_t()>;
    // Runs a reading of the books, as the page that shows the list does it
    // (with progress, on a worker thread); false when it failed or was stopped.
    using Runner = std::function<bool(const std::function<void()>&)>;
    static constexpr std::size_t PAGE = 200;

    PagedModel(std::vector<typename RecordModel<Record>::Column> columns, std::function<QVariant(const Record&)> id,
               Runner runner, QObject* parent)
        : RecordModel<Record>(std::move(columns), std::move(id), parent), runner_(std::move(runner)) {}

    // Works out, for records already shown, what costs more than the list
    // itself (what a page of parties owes); runs once the rows are painted.
    using Complete = std::function<void(std::vector<Record>& records)>;

    // Reads the first page of what the source chooses; the list is emptied
    // when the reading fails.
    void setSource(Fetch fetch, Count count, Complete complete = nullptr) {
        fetch_ = std::move(fetch);
        count_ = std::move(count);
        complete_ = std::move(complete);
        reload();
    }
    void clear() {
        fetch_ = nullptr;
        count_ = nullptr;
        complete_ = nullptr;
        total_ = 0;
        ++generation_;
        this->setRecords({});
    }
    void reload() {
        std::vector<Record> first;
        std::size_t total = 0;
        const bool read = fetch_ && runner_([&] {
            total = count_();
            first = fetch_(0, PAGE, column_, order_);
        });
        total_ = read ? total : 0;
        ++generation_;
        this->setRecords(read ? std::move(first) : std::vector<Record>{});
        completeLater(0, this->rowCount());
    }
    // How many records the source chooses, read or not yet.
    std::size_t total() const { return total_; }
    int sortColumn() const { return column_; }
    Qt::SortOrder sortOrder() const { return order_; }
    // Sets the order before a source is set.
    void setOrder(int column, Qt::SortOrder order) {
        column_ = column;
        order_ = order;
    }

    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && fetch_ && static_cast<std::size_t>(this->rowCount()) < total_;
    }
    void fetchMore(const QModelIndex& parent) override {
        if (!canFetchMore(parent)) return;
        std::vector<Record> more;
        try {
            more = fetch_(static_cast<std::size_t>(this->rowCount()), PAGE, column_, order_);
        } catch (const std::exception&) {
        }
        // Fewer than expected: the books changed meanwhile; the list ends here
        // until it is read again.
        if (more.empty()) total_ = static_cast<std::size_t>(this->rowCount());
        const int first = this->rowCount();
        this->appendRecords(std::move(more));
        completeLater(first, this->rowCount() - first);
    }
    void sort(int column, Qt::SortOrder order) override {
        setOrder(column, order);
        if (fetch_) reload();
    }

private:
    // After the rows are painted, as the list's own reading runs, and kept
    // unless the list was read again meanwhile.
    void completeLater(int first, int count) {
        if (!complete_ || count <= 0) return;
        QTimer::singleShot(0, this, [this, first, count, generation = generation_] {
            if (generation != generation_ || !complete_ || first + count > this->rowCount()) return;
            const auto& shown = this->records();
            std::vector<Record> rows(shown.begin() + first, shown.begin() + first + count);
            const Complete complete = complete_;
            if (!runner_([&] { complete(rows); }) || generation != generation_) return;
            this->updateRecords(first, count, [&rows](Record* records, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) records[i] = std::move(rows[i]);
            });
        });
    }

    Runner runner_;
    Fetch fetch_;
    Count count_;
    Complete complete_;
    unsigned generation_ = 0;
    std::size_t total_ = 0;
    int column_ = 0;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};
