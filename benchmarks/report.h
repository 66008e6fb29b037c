// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_REPORT_H
#define CREDVAULT_BENCH_REPORT_H

#include "entrybenchmark.h"
#include "queuebenchmark.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace Credvault::Bench {

// The figures of one benchmark run, as a Markdown report and as JSON.
class Report
{
public:
    // Date, machine, versions, load and where the settings files are; called once at the start.
    void describeEnvironment(const QString &javaVersion, const QString &settingsDirectory);
    // The load average once the figures are in.
    void noteFinalLoad();

    QList<OperationResult> operations;
    QList<OperationResult> growth;
    QList<QueueResult> queue;
    bool javaCallsCounted = false;

    QString markdown() const;
    QJsonObject json() const;

    // One line per target, saying whether it was met.
    QStringList targetLines() const;
    // The jobs' time per job against the Qt floor's at the same count: the
    // share that is the library's own.
    QStringList queueNotes() const;

private:
    struct Target
    {
        QString name;
        double value;
        double limit;
        bool met;
    };
    QList<Target> targets() const;

    QJsonObject m_environment;
};

} // namespace Credvault::Bench

#endif
