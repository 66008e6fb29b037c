// SPDX-License-Identifier: BSD-3-Clause
#include "jobworker.h"

#include "credvault.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <utility>

namespace Credvault {

namespace {

std::atomic<bool> backgroundExecutionEnabled {false};

// A function to call on the thread of the object it is posted to.
class CallEvent : public QEvent
{
public:
    explicit CallEvent(std::function<void()> call)
        : QEvent(QEvent::User)
        , call(std::move(call))
    { }

    std::function<void()> call;
};

// Calls the functions posted to it on its thread, in the order posted.
// Qt's event queue already orders each post before its call, through a QMutex,
// but Qt's build for Linux locks that with futexes in uninstrumented code:
// ThreadSanitizer sees no order and takes every hand-over for a race. The count
// states the order where it can see it: released once the event is built,
// acquired before the event is read, for an atomic add and load per hand-over.
// It lives here, not in the event, as the receiver must acquire before it
// reads anything of the event; a queued invokeMethod() cannot carry it, as it
// builds its slot object after anything its caller could release.
class CallTarget : public QObject
{
public:
    void post(std::function<void()> call)
    {
        auto *event = new CallEvent(std::move(call));
        m_posts.fetch_add(1, std::memory_order_release);
        QCoreApplication::postEvent(this, event);
    }

protected:
    void customEvent(QEvent *event) override
    {
        m_posts.load(std::memory_order_acquire);
        if (event->type() == QEvent::User)
            static_cast<CallEvent *>(event)->call();
    }

private:
    std::atomic<unsigned> m_posts {0};
};

struct Worker
{
    QThread thread;
    CallTarget context; // lives in the thread: steps are posted to it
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
    // Brings the result back to the job's thread. Only its own call deletes
    // it, so the worker can always post to it, whatever became of the job.
    auto *relay = new CallTarget;
    runningWorker()->context.post(
        [work = std::move(work), done = std::move(done), relay, job = QPointer<Job>(job)]() mutable {
            work();
            relay->post([done = std::move(done), relay, job = std::move(job)]() mutable {
                if (job)
                    done();
                done = nullptr;
                relay->deleteLater();
            });
        });
}

} // namespace Credvault
