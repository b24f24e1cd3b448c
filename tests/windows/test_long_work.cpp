// Work on a worker thread: the window waits without freezing, shows progress
// after a moment, and Cancel reaches the work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "src/windows/long_work.hpp"

namespace {

// Drives run_long_work with work that finishes at once, work that throws and work that loops until
// told to stop. Each test starts a QTimer before the call, and its handler can run only while
// run_long_work is processing events, so the timers show what is on screen during the wait. The
// cancel test links dialog, cancel callback and work through one atomic flag.
TEST(LongWork, QuickWorkShowsNoProgressAndFailuresComeBack) {
    bool progress_seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (auto* w : QApplication::topLevelWidgets()) progress_seen |= qobject_cast<QProgressDialog*>(w) != nullptr;
    });
    watch.start(10);
    int answer = 0;
    run_long_work(nullptr, "Adding", [&] { answer = 42; }, [] {});
    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(progress_seen);
    EXPECT_THROW(run_long_work(nullptr, "Failing", [] { throw std::runtime_error("no"); }, [] {}), std::runtime_error);
}

TEST(LongWork, ProgressAppearsAndCancelStopsTheWork) {
    std::atomic<bool> cancelled = false;
    QString label;
    // Presses Cancel on the progress dialog once it shows.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (auto* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            // The label is empty only until the first press, so later ticks of the timer do not
            // click again.
            if (progress && progress->isVisible() && label.isEmpty()) {
                label = progress->labelText();
                progress->findChild<QPushButton*>()->click();
            }
        }
    });
    presser.start(20);
    // The work ends only when the cancel callback sets the flag; if the press did not reach it,
    // this call would not return.
    run_long_work(
        nullptr, "Working out the trial balance...",
        [&] {
            while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        [&] { cancelled = true; });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(label, "Working out the trial balance...");
}

}  // namespace
