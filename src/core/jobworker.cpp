// SPDX-License-Identifier: BSD-3-Clause
#include "jobworker.h"

#include "credvault.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace Credvault {

namespace {

std::atomic<bool> backgroundExecutionEnabled {false};

struct Worker
{
    QThread thread;
    QObject context; // lives in the thread: steps are posted to it
};

// Made by the thread that runs the jobs, like the queue, and never destroyed:
// a step may still be running when the process ends.
Worker *worker = nullptr;

void stopWorker()
{
    // The application is going away: let the step that runs finish, so the
    // process ends within its time, and drop the steps that wait.
    worker->thread.quit();
    worker->thread.wait();
}

Worker *runningWorker()
{
    if (!worker) {
        worker = new Worker;
        worker->thread.setObjectName(QStringLiteral("Credvault worker"));
        worker->context.moveToThread(&worker->thread);
    }
    if (!worker->thread.isRunning()) {
        worker->thread.start();
        qAddPostRoutine(stopWorker);
    }
    return worker;
}

} // namespace

void setBackgroundExecution(bool enabled)
{
    backgroundExecutionEnabled.store(enabled, std::memory_order_relaxed);
}

bool backgroundExecution()
{
    return backgroundExecutionEnabled.load(std::memory_order_relaxed);
}

void JobWorker::run(Job *job, std::function<void()> work, std::function<void()> done)
{
    // Brings the result back to the job's thread. Only its own slot deletes
    // it, so the worker can always post to it, whatever became of the job.
    auto *relay = new QObject;
    QMetaObject::invokeMethod(
        &runningWorker()->context,
        [work = std::move(work), done = std::move(done), relay, job = QPointer<Job>(job)]() mutable {
            work();
            QMetaObject::invokeMethod(
                relay,
                [done = std::move(done), relay, job = std::move(job)]() mutable {
                    if (job)
                        done();
                    done = nullptr;
                    relay->deleteLater();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace Credvault
