// Work on a thread of its own that touches no open books' connection (a
// backup, the check of the seals: each reads the file on a connection of its
// own), so the program stays usable while it runs; its answer comes back on
// the window's thread. Whatever still runs is waited for when the owner goes.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class Background : public QObject {
public:
    using QObject::QObject;
    ~Background() override {
        for (auto& [id, thread] : threads_) thread.join();
    }

    template <typename Result>
    void run(std::function<Result()> work, std::function<void(const Result&)> done,
             std::function<void(const QString&)> failed) {
        const int id = ++last_;
        threads_.emplace(id, std::thread([this, id, work = std::move(work), done = std::move(done),
                                          failed = std::move(failed)] {
            std::function<void()> answer;
            try {
                Result result = work();
                answer = [done, result] { done(result); };
            } catch (const std::exception& e) {
                const QString what = QString::fromUtf8(e.what());
                answer = [failed, what] { failed(what); };
            }
            QMetaObject::invokeMethod(
                this,
                [this, id, answer] {
                    finish(id);
                    answer();
                },
                Qt::QueuedConnection);
        }));
    }
    bool busy() const { return !threads_.empty(); }
    // Returns once every piece of work has answered (the tests' wait).
    void waitForAll() {
        while (busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    void finish(int id) {
        const auto it = threads_.find(id);
        if (it == threads_.end()) return;
        it->second.join();
        threads_.erase(it);
    }
    std::map<int, std::thread> threads_;
    int last_ = 0;
};
