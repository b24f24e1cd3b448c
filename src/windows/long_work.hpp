// Work that may take more than a moment (a report over years of books) runs
// on a worker thread. The window keeps painting; user input waits until the
// work is done, so nothing else touches the books meanwhile. After a moment a
// progress dialog appears whose Cancel button calls cancel().
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Returns once work has finished or failed; an exception thrown by work is
// thrown again here, on the caller's thread.
void run_long_work(QWidget* parent, const QString& label, const std::function<void()>& work,
                   const std::function<void()>& cancel);

// How long the work may take before the progress dialog shows, in ms.
inline constexpr int LONG_WORK_PROGRESS_DELAY_MS = 400;
