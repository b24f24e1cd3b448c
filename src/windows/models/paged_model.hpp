// A list too long to read at once (the documents of large books): the model
// reads a page of records when it is set up and the next page as the view
// scrolls to its end, and sorts by asking for the first page in another
// order. Filtering is the source's business: a new source reads afresh.
#pragma once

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

    // Reads the first page of what the source chooses; the list is emptied
    // when the reading fails.
    void setSource(Fetch fetch, Count count) {
        fetch_ = std::move(fetch);
        count_ = std::move(count);
        reload();
    }
    void clear() {
        fetch_ = nullptr;
        count_ = nullptr;
        total_ = 0;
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
        this->setRecords(read ? std::move(first) : std::vector<Record>{});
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
        this->appendRecords(std::move(more));
    }
    void sort(int column, Qt::SortOrder order) override {
        setOrder(column, order);
        if (fetch_) reload();
    }

private:
    Runner runner_;
    Fetch fetch_;
    Count count_;
    std::size_t total_ = 0;
    int column_ = 0;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};
