// SPDX-License-Identifier: BSD-3-Clause
#include "keyringbenchmark.h"

#include <credvault.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <libsecret/secret.h>

namespace Credvault::Bench {

namespace {

// Times library jobs and the matching libsecret calls in turn, each side on one measured entry in
// a service of its own. The order is prepare(), fill(), warmUp(), then measure() with entry counts
// that do not fall, since fill() only adds items. measure() alternates jobStep() and
// libsecretStep(), then countCalls() repeats one of each under the D-Bus counter. m_jobSecret and
// m_libsecretSecret hold what each measured entry should contain: reads are checked against them,
// and deleted entries are restored from them. Failures travel up as false, with the text in
// m_error.
const QString jobService = QStringLiteral("credvault-bench");
const QByteArray libsecretService = QByteArrayLiteral("credvault-bench-libsecret");
const QString key = QStringLiteral("entry");
const QByteArray fillerKeyPrefix = QByteArrayLiteral("filler-");

// The attributes that the library files an entry with, so that libsecret's
// calls store, find and remove items of the same kind and size.
const SecretSchema *entrySchema()
{
    // Static because callers get a pointer to it. SECRET_SCHEMA_DONT_MATCH_NAME makes searches go
    // by the attributes alone, not by the schema's name. The entry with the null name ends the
    // attribute list.
    static const SecretSchema schema = {
        "org.credvault.Entry",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"mode", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// 32 bytes of text, different for every write.
QByteArray secretFor(int write)
{
    // The number is padded on the left to 25 digits, after the 7 characters of "secret-". Write 12
    // gives "secret-", 23 zeros and "12", so the length stays the same however many writes there
    // are.
    return QByteArrayLiteral("secret-%1").replace("%1", QByteArray::number(write).rightJustified(25, '0'));
}

// Delivers what earlier runs left in the event queue (deferred deletions
// among them) outside the timing.
void deliverPendingEvents()
{
    // The plain call can hold back deferred deletions that were posted at the current event loop
    // level, so the next line asks for them by type.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Even runs start with the job and odd runs with libsecret, so that neither side always finds what
// the other has just warmed. If the first step fails, the second is not run.
bool alternate(int run, const std::function<bool()> &jobStep, const std::function<bool()> &libsecretStep)
{
    if (run % 2 == 0)
        return jobStep() && libsecretStep();
    return libsecretStep() && jobStep();
}

// Frees the error after copying its text. Only the local pointer is reset, so the caller must not
// use its own again. A null error is allowed and gives "unknown error".
QString takeError(GError *error)
{
    const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return message;
}

} // namespace

// A job median of 300 over a libsecret median of 200 gives 1.5. Without a positive baseline the
// result is 0, which avoids a division by zero.
double KeyringResult::ratio() const
{
    const double baseline = libsecret.median();
    return baseline > 0 ? job.median() / baseline : 0;
}

KeyringBenchmark::KeyringBenchmark() = default;

KeyringBenchmark::~KeyringBenchmark() = default;

// Keeps the first message, so that a later failure cannot hide the cause. Returning false lets
// callers report and leave in one statement.
bool KeyringBenchmark::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

bool KeyringBenchmark::prepare()
{
    // It fills a service with a thousand items and leaves them: never in
    // the user's own keyring.
    if (!qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION"))
        return fail(QStringLiteral("Run through tests/secretservice/with-keyring.sh (as run-secretservice.sh "
                                   "does), never against the user's own keyring"));
    // The counter needs a working bus connection; without it, countCalls() could not tell the
    // round trips.
    if (!m_counter.isValid())
        return fail(QStringLiteral("No session bus: %1").arg(m_counter.errorString()));
    GError *error = nullptr;
    // Opening the session here makes an unreachable service fail at once with its own message, not
    // in the middle of a measurement. cleanUp() deletes items, so it comes after all the checks.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        return fail(QStringLiteral("Could not reach the Secret Service: %1").arg(takeError(error)));
    g_object_unref(service);
    cleanUp();
    m_entries = 0;
    return true;
}

void KeyringBenchmark::cleanUp()
{
    // One clear call removes every item of a service.
    for (const QByteArray &service : {jobService.toUtf8(), libsecretService}) {
        // With only the service given, items match whatever their key and mode. The result is not
        // looked at: false also means that nothing was there, as on a new keyring.
        secret_password_clear_sync(entrySchema(), nullptr, nullptr, "service", service.constData(), nullptr);
    }
    m_entries = 0;
}

// Stores one item, on either service: also used untimed to fill the library's side and to put back
// what a job deleted. Without samples the time is dropped, and a failed call adds none.
bool KeyringBenchmark::storeWithLibsecret(const QByteArray &service, const QByteArray &itemKey,
                                          const QByteArray &secret, Samples *samples)
{
    const QByteArray label = service + '/' + itemKey;
    GError *error = nullptr;
    QElapsedTimer timer;
    timer.start();
    // The attributes are name and value pairs ended by nullptr. An item that already has the same
    // attributes is updated, not added, which keeps the number of entries constant over repeated
    // writes.
    const bool stored = secret_password_store_sync(
        entrySchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr, &error,
        "service", service.constData(), "key", itemKey.constData(), "mode", "Text", nullptr);
    const qint64 elapsed = timer.nsecsElapsed();
    if (!stored)
        return fail(QStringLiteral("secret_password_store_sync failed: %1").arg(takeError(error)));
    if (samples)
        samples->add(elapsed);
    return true;
}

bool KeyringBenchmark::fill(int entries)
{
    // m_entries counts the items in each service, the measured one included. At 0 that one is
    // still to be stored, with the same secret on both sides.
    if (m_entries == 0) {
        // The measured entries, one on each side.
        m_jobSecret = secretFor(++m_writes);
        m_libsecretSecret = m_jobSecret;
        if (!storeWithLibsecret(jobService.toUtf8(), key.toUtf8(), m_jobSecret)
            || !storeWithLibsecret(libsecretService, key.toUtf8(), m_libsecretSecret))
            return false;
        m_entries = 1;
    }
    // After fill(1), fill(100) stores filler-1 to filler-99, which makes 100 with the measured
    // entry. A count already reached stores nothing, and nothing is ever removed here. The counter
    // moves on only after both stores, so the two services stay equally full.
    for (; m_entries < entries; ++m_entries) {
        const QByteArray fillerKey = fillerKeyPrefix + QByteArray::number(m_entries);
        const QByteArray secret = secretFor(m_entries);
        if (!storeWithLibsecret(jobService.toUtf8(), fillerKey, secret)
            || !storeWithLibsecret(libsecretService, fillerKey, secret))
            return false;
    }
    return true;
}

bool KeyringBenchmark::warmUp()
{
    // Null samples leave these runs out of the figures. The write comes before the read, so each
    // read has a fresh value to compare with.
    for (int run = 0; run < 10; ++run) {
        for (const QString &operation : {QStringLiteral("write-existing"), QStringLiteral("read")}) {
            if (!jobStep(operation, nullptr) || !libsecretStep(operation, nullptr))
                return false;
        }
    }
    return true;
}

// Times a job as a caller sees it: from its construction to its finished
// signal. Auto-deletion follows outside the timing.
bool KeyringBenchmark::runJob(const std::function<Job *()> &makeJob, Samples *samples, QString *readText)
{
    QEventLoop loop;
    QElapsedTimer timer;
    qint64 elapsed = 0;
    Error error = NoError;
    QString message;
    bool finished = false;

    // Leftover events go first, before the clock starts; otherwise the event loop below would
    // deliver them on this job's time.
    deliverPendingEvents();
    timer.start();
    Job *job = makeJob();
    // Connected before start(), so that the signal cannot be missed. The time is taken first,
    // which leaves the copying below out of it. Error and text are copied here because the job
    // deletes itself afterwards. As the context object, the loop also ends the connection when
    // this function returns, so a late signal cannot touch the dead locals.
    QObject::connect(job, &Job::finished, &loop, [&](Job *done) {
        elapsed = timer.nsecsElapsed();
        finished = true;
        error = done->error();
        message = done->errorString();
        // The cast is unchecked: pass readText only with a makeJob that creates a ReadPasswordJob.
        if (readText)
            *readText = static_cast<ReadPasswordJob *>(done)->textData();
        loop.quit();
    });
    // A keyring that asks for a password would never answer here.
    QTimer::singleShot(std::chrono::minutes(1), &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    // The finished job may be gone after this line, so only the copies are used from here on.
    deliverPendingEvents();

    if (!finished)
        return fail(QStringLiteral("A job did not finish within a minute"));
    if (error != NoError)
        return fail(QStringLiteral("A job failed: %1 (%2)").arg(message).arg(int(error)));
    if (samples)
        samples->add(elapsed);
    return true;
}

bool KeyringBenchmark::jobStep(const QString &operation, Samples *samples)
{
    // Operations are told apart by name, and whatever is neither "write-existing" nor "read" is
    // carried out as a delete.
    if (operation == QLatin1String("write-existing")) {
        const QByteArray secret = secretFor(++m_writes);
        const bool written = runJob(
            [&] {
                auto *job = new WritePasswordJob(jobService);
                job->setKey(key);
                job->setTextData(QString::fromLatin1(secret));
                return job;
            },
            samples);
        // Recorded only after success, so that later reads are compared with what was really
        // stored.
        if (written)
            m_jobSecret = secret;
        return written;
    }
    if (operation == QLatin1String("read")) {
        QString text;
        const bool read = runJob(
            [&] {
                auto *job = new ReadPasswordJob(jobService);
                job->setKey(key);
                return job;
            },
            samples, &text);
        // Without this check a job that returned quickly with the wrong data would pass for a fast
        // one.
        if (read && text != QString::fromLatin1(m_jobSecret))
            return fail(QStringLiteral("A read job returned other data than was written"));
        return read;
    }
    // A delete: the entry goes back in place untimed, as libsecret would store it.
    return runJob(
               [&] {
                   auto *job = new DeletePasswordJob(jobService);
                   job->setKey(key);
                   return job;
               },
               samples)
        && storeWithLibsecret(jobService.toUtf8(), key.toUtf8(), m_jobSecret);
}

bool KeyringBenchmark::libsecretStep(const QString &operation, Samples *samples)
{
    deliverPendingEvents();
    if (operation == QLatin1String("write-existing")) {
        const QByteArray secret = secretFor(++m_writes);
        if (!storeWithLibsecret(libsecretService, key.toUtf8(), secret, samples))
            return false;
        m_libsecretSecret = secret;
        return true;
    }
    GError *error = nullptr;
    QElapsedTimer timer;
    if (operation == QLatin1String("read")) {
        // The literal "entry" in the calls below must equal the constant key, under which fill()
        // stores the measured item.
        timer.start();
        gchar *secret = secret_password_lookup_sync(entrySchema(), nullptr, &error, "service",
                                                    libsecretService.constData(), "key", "entry", nullptr);
        const qint64 elapsed = timer.nsecsElapsed();
        // Compared before the secret is freed. A null secret without an error means that no item
        // matched, and ends in the second message below.
        const bool found = secret && m_libsecretSecret == secret;
        secret_password_free(secret);
        if (error)
            return fail(QStringLiteral("secret_password_lookup_sync failed: %1").arg(takeError(error)));
        if (!found)
            return fail(QStringLiteral("secret_password_lookup_sync returned other data than was stored"));
        if (samples)
            samples->add(elapsed);
        return true;
    }
    timer.start();
    const bool cleared = secret_password_clear_sync(entrySchema(), nullptr, &error, "service",
                                                    libsecretService.constData(), "key", "entry", nullptr);
    const qint64 elapsed = timer.nsecsElapsed();
    if (error)
        return fail(QStringLiteral("secret_password_clear_sync failed: %1").arg(takeError(error)));
    // Clearing nothing is no error to libsecret, but it would time an empty search in place of a
    // removal.
    if (!cleared)
        return fail(QStringLiteral("secret_password_clear_sync found nothing to remove"));
    if (samples)
        samples->add(elapsed);
    // Puts the entry back after the time was taken, so that the next run finds it again.
    return storeWithLibsecret(libsecretService, key.toUtf8(), m_libsecretSecret);
}

bool KeyringBenchmark::measure(const QString &operation, int entries, int runs, KeyringResult *result)
{
    result->operation = operation;
    result->entries = entries;
    if (!fill(entries))
        return false;
    // A few runs untimed: the keyring's file and caches settle at this size.
    const int warmUp = 2;
    // With 12 runs the loop goes from 0 to 13: runs 0 and 1 pass null samples, and runs 2 to 13
    // are timed. As the number of untimed runs is even, the first timed run starts with the job.
    for (int run = 0; run < warmUp + runs; ++run) {
        const bool timed = run >= warmUp;
        if (!alternate(
                run, [&] { return jobStep(operation, timed ? &result->job : nullptr); },
                [&] { return libsecretStep(operation, timed ? &result->libsecret : nullptr); }))
            return false;
    }
    return countCalls(operation, result);
}

// In runs of their own: the filter costs a little on every message.
bool KeyringBenchmark::countCalls(const QString &operation, KeyringResult *result)
{
    // Events of earlier jobs may still send messages; delivered now, they stay out of the count.
    deliverPendingEvents();
    m_counter.start();
    // Up to the job's deletion: what it sends as it goes counts as well.
    Samples samples;
    bool done = runJob(
        [&]() -> Job * {
            if (operation == QLatin1String("write-existing")) {
                auto *job = new WritePasswordJob(jobService);
                // Writes the current secret again, so the stored value and m_jobSecret still agree
                // afterwards.
                job->setTextData(QString::fromLatin1(m_jobSecret));
                job->setKey(key);
                return job;
            }
            if (operation == QLatin1String("read")) {
                auto *job = new ReadPasswordJob(jobService);
                job->setKey(key);
                return job;
            }
            auto *job = new DeletePasswordJob(jobService);
            job->setKey(key);
            return job;
        },
        &samples);
    m_counter.stop();
    result->jobRoundTrips = m_counter.roundTrips();
    result->jobCalls = m_counter.calls();
    if (!done)
        return false;
    // The counter has stopped by now, so putting the entry back does not show among the job's
    // calls.
    if (operation == QLatin1String("delete")
        && !storeWithLibsecret(jobService.toUtf8(), key.toUtf8(), m_jobSecret))
        return false;

    deliverPendingEvents();
    m_counter.start();
    GError *error = nullptr;
    if (operation == QLatin1String("write-existing")) {
        // Called directly and not through libsecretStep(), whose restoring store after a delete
        // would be counted too.
        done = secret_password_store_sync(
            entrySchema(), SECRET_COLLECTION_DEFAULT, (libsecretService + "/entry").constData(),
            m_libsecretSecret.constData(), nullptr, &error, "service", libsecretService.constData(), "key",
            "entry", "mode", "Text", nullptr);
    } else if (operation == QLatin1String("read")) {
        gchar *secret = secret_password_lookup_sync(entrySchema(), nullptr, &error, "service",
                                                    libsecretService.constData(), "key", "entry", nullptr);
        done = secret != nullptr;
        secret_password_free(secret);
    } else {
        done = secret_password_clear_sync(entrySchema(), nullptr, &error, "service",
                                          libsecretService.constData(), "key", "entry", nullptr);
    }
    m_counter.stop();
    result->libsecretRoundTrips = m_counter.roundTrips();
    result->libsecretCalls = m_counter.calls();
    // The error can be null here, when a look-up or clear matched nothing; the message then says
    // "unknown error".
    if (!done)
        return fail(QStringLiteral("A counted libsecret call failed: %1").arg(takeError(error)));
    if (operation == QLatin1String("delete"))
        return storeWithLibsecret(libsecretService, key.toUtf8(), m_libsecretSecret);
    return true;
}

} // namespace Credvault::Bench
