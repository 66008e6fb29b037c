// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_BACKEND_H
#define MODEL_BACKEND_H

#include "operation.h"

#include <credvault.h>

#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Model {

// What differs between the backends under the same model and operations: the
// names each refuses, what it can be made to do, and how a process of the test
// is set up on it. One implementation is built per backend.
class Backend
{
public:
    virtual ~Backend() = default;

    virtual QString name() const = 0;
    virtual Capabilities capabilities() const = 0;

    // The store that a job's entries live in: entries of different stores never meet.
    virtual QString storeId(const JobPlan &job) const = 0;
    // The error that a job gets before it touches anything because of its
    // names, or NoError.
    virtual Credvault::Error refusal(const JobPlan &job) const = 0;
    // Whether the store cannot be written at all (a settings file whose name
    // is too long): writes fail with AccessError, and the store stays empty.
    virtual bool unwritable(const JobPlan &) const { return false; }

    // The seeds that every run of the test checks. Picked, with the test's
    // --survey, for what their sequences cross: see the comments beside them.
    virtual QList<quint64> fixedSeeds() const = 0;

    // The device's API level for a sequence of this seed.
    virtual int apiLevel(quint64) const { return 0; }

    // Sets up a process of the test (a sequence's, or the second process) on
    // the state under root. False, with a message, when that cannot be done.
    virtual bool setUpProcess(const QString &root, int apiLevel, QString *error) = 0;

    virtual void changeDevice(DeviceChange) { }
    virtual void armFault(const Fault &) { }
    virtual void clearFaults() { }
    // Whether the fault armed last has made a call fail, as far as can be told.
    virtual bool faultFired() const { return false; }
    // Whether a change whose run failed under a fault may have been made all
    // the same: a provider that stored it and stopped before it answered.
    virtual bool faultsMayLand() const { return false; }

    // The device's scripted user, where reads of entries for every use show a
    // prompt: the answer to the next prompt shown without one yet.
    virtual void scriptPrompt(const PromptScript &) { }
    // The title of every prompt this process has shown, oldest first, once
    // the prompts handed to the app's main thread have been shown.
    virtual QStringList shownPrompts() const { return {}; }
    virtual bool promptShowing() const { return false; }
    // How many shown prompts a cancellation dismissed.
    virtual int promptCancellations() const { return 0; }

    // The lock file that jobs of this job's settings take, or empty.
    virtual QString lockFile(const JobPlan &, QSettings *) const { return QString(); }

    // How the test runs a sequence in a process of its own: the program and
    // arguments before the sequence's, and its environment.
    virtual QStringList sequenceLauncher() const { return {}; }
    virtual QProcessEnvironment sequenceEnvironment() const
    {
        return QProcessEnvironment::systemEnvironment();
    }
};

std::unique_ptr<Backend> makeBackend();

} // namespace Model

#endif // MODEL_BACKEND_H
