// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_KEYRINGBENCHMARK_H
#define CREDVAULT_BENCH_KEYRINGBENCHMARK_H

#include "dbuscallcounter.h"
#include "samples.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Credvault {
class Job;
}

namespace Credvault::Bench {

// One job kind with a number of entries in the service: the job's durations
// next to those of libsecret's own call for the same work, and the D-Bus
// round trips of one of each.
struct KeyringResult
{
    QString operation; // "write-existing", "read" or "delete"
    int entries = 1;
    Samples job;
    Samples libsecret;
    int jobRoundTrips = -1;
    int libsecretRoundTrips = -1;
    QStringList jobCalls;
    QStringList libsecretCalls;

    double ratio() const;
};

// Times the library's jobs on the Secret Service against libsecret's
// secret_password_store_sync(), secret_password_lookup_sync() and
// secret_password_clear_sync() on the same keyring, in one process and
// alternating from one run to the next. Each side has a service of its own
// with the same number of entries, filed with the same attributes.
class KeyringBenchmark
{
public:
    KeyringBenchmark();
    ~KeyringBenchmark();

    // Reaches the Secret Service and removes what an earlier run left.
    bool prepare();
    // Fills both services up to @p entries entries, the measured one included.
    bool fill(int entries);
    // Brings both clients to their steady state: sessions open, code warm.
    bool warmUp();
    // @p operation: "write-existing", "read" or "delete".
    bool measure(const QString &operation, int entries, int runs, KeyringResult *result);
    QString errorString() const { return m_error; }

private:
    // Removes both services' items.
    void cleanUp();
    bool runJob(const std::function<Job *()> &makeJob, Samples *samples, QString *readText = nullptr);
    bool jobStep(const QString &operation, Samples *samples);
    bool libsecretStep(const QString &operation, Samples *samples);
    bool storeWithLibsecret(const QByteArray &service, const QByteArray &key, const QByteArray &secret,
                            Samples *samples = nullptr);
    bool countCalls(const QString &operation, KeyringResult *result);
    bool fail(const QString &message);

    DBusCallCounter m_counter;
    int m_entries = 0;
    int m_writes = 0;
    QByteArray m_jobSecret;
    QByteArray m_libsecretSecret;
    QString m_error;
};

} // namespace Credvault::Bench

#endif
