// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_PLAINTEXTSTORE_H
#define CREDVAULT_PLAINTEXTSTORE_H

#include "credvault.h"
#include "jobprivate.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Credvault {

/// Files one entry's data and mode in a settings object, under the entry key
/// followed by "/data" and "/type". Made for one job run; after each
/// operation, error() and errorString() tell how it went.
class CREDVAULT_EXPORT PlainTextStore
{
public:
    /// Uses @p settings when given, else a settings object of its own whose
    /// organisation name is @p service.
    PlainTextStore(const QString &service, QSettings *settings);
    ~PlainTextStore();

    bool contains(const QString &key) const;
    QVariant read(const QString &settingsKey);
    QByteArray readData(const QString &key);
    JobPrivate::Mode readMode(const QString &key);
    void write(const QString &key, const QByteArray &data, JobPrivate::Mode mode);
    void remove(const QString &key);

    void setError(Error error, const QString &message);
    Error error() const { return errorCode; }
    QString errorString() const { return errorMessage; }

private:
    Q_DISABLE_COPY(PlainTextStore)

    bool checkStatusBeforeChange(const char *accessErrorMessage, const char *formatErrorMessage);
    void setErrorFromStatus(const char *accessErrorMessage, const char *formatErrorMessage);

    std::unique_ptr<QSettings> ownedSettings;
    QSettings *activeSettings;
    QString errorMessage;
    Error errorCode = NoError;
};

} // namespace Credvault

#endif // CREDVAULT_PLAINTEXTSTORE_H
