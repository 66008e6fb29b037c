// SPDX-License-Identifier: BSD-3-Clause
#include "jobworker.h"

#include "credvault.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace Credvault {

namespace {

std::atomic<bool> backgroundExecutionEnabled {false};

// Made by the thread that runs the jobs and never destroyed: work may still be
// running when the process ends.
QThreadPool *pool = nullptr;

void waitForWork()
{
    // The application is going away: let the work that runs finish, so that
    // the entry it writes holds its old or its new value, never half of one.
    pool->waitForDone();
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

QThreadPool *JobWorker::threadPool()
{
    if (!pool) {
        pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("Credvault worker"));
        pool->setMaxThreadCount(1);
        // A thread is attached to the JVM when it first calls Java: keep the
        // one thread rather than make and attach a new one after each idle spell.
        pool->setExpiryTimeout(-1);
        qAddPostRoutine(waitForWork);
    }
    return pool;
}

WorkContext::WorkContext(std::shared_ptr<const std::atomic<bool>> stopped)
    : m_stopped(std::move(stopped))
{ }

bool WorkContext::runStopped() const
{
    return m_stopped && m_stopped->load(std::memory_order_acquire);
}

} // namespace Credvault
