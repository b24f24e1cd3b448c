#include "src/windows/long_work.hpp"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

void run_long_work(QWidget* parent, const QString& label, const std::function<void()>& work,
                   const std::function<void()>& cancel) {
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    // Until the progress dialog shows, input is held back rather than lost.
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, &QEventLoop::quit);
    worker->start();
    delay.start(LONG_WORK_PROGRESS_DELAY_MS);
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!worker->isFinished()) {
        // A modal busy indicator: the rest of the program takes no input.
        QProgressDialog progress(label, QObject::tr("Cancel"), 0, 0, parent);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        QObject::connect(worker.get(), &QThread::finished, &progress, &QProgressDialog::reset);
        // Cancel stops the work; the dialog stays until the worker is done.
        QObject::disconnect(&progress, &QProgressDialog::canceled, &progress, &QProgressDialog::cancel);
        QObject::connect(&progress, &QProgressDialog::canceled, [&] {
            progress.setLabelText(QObject::tr("Stopping..."));
            cancel();
        });
        if (!worker->isFinished()) progress.exec();
        worker->wait();
    }
    if (failure) std::rethrow_exception(failure);
}
