// SPDX-License-Identifier: BSD-3-Clause
#ifndef WORKERGATE_H
#define WORKERGATE_H

#include "jobworker.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>

// Holds the worker until it is opened.
struct WorkerGate
{
    std::atomic<bool> open {false};

    void close()
    {
        open = false;
        Credvault::JobWorker::threadPool()->start([this] {
            while (!open.load(std::memory_order_acquire))
                QThread::msleep(1);
        });
    }
};

#endif // WORKERGATE_H
