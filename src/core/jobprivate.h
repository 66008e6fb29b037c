// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATE_H
#define CREDVAULT_JOBPRIVATE_H

#include "credvault.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace Credvault {

/// The state of one job, and the base of the backend's job kinds: each kind
/// implements scheduledStart(). The public job owns its record.
class CREDVAULT_EXPORT JobPrivate : public QObject
{
    Q_OBJECT

public:
    /// How an entry's data is meant to be read back.
    enum Mode {
        Text = 0,
        Binary = 1,
        Map = 2,
    };

    JobPrivate(const QString &service, Job *q);
    ~JobPrivate() override;

    /// What one run of a job gave: NoError and a null message on success.
    struct Result
    {
        Error error = NoError;
        QString message;
    };

    /// Runs the job. Every path ends in exactly one call of
    /// q->emitFinished() or q->emitFinishedWithError().
    virtual void scheduledStart() = 0;

    /// Ends the run with @p result: emitFinished() on success, else
    /// emitFinishedWithError().
    void finish(const Result &result);

    static QString modeToString(Mode mode);
    static Mode stringToMode(const QString &name);

    Job *const q;
    Mode mode = Text;
    QByteArray data;
    Error error = NoError;
    QString errorString;
    const QString service;
    bool autoDelete = true;
    bool insecureFallback = false;
    MacOSKeychainPreference macOSKeychainPreference = MacOSDefaultKeychain;
    QPointer<QSettings> settings;
    QString key;
    /// The keys that a list or delete-all job found or removed.
    QStringList keys;
    /// True while the job emits finished.
    bool emittingFinished = false;

private:
    Q_DISABLE_COPY(JobPrivate)
};

} // namespace Credvault

#endif // CREDVAULT_JOBPRIVATE_H
