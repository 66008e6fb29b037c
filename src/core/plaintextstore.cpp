// SPDX-License-Identifier: BSD-3-Clause
#include "plaintextstore.h"

#include <QCoreApplication>
#include <QSettings>

namespace Credvault {

namespace {

QString typeKey(const QString &key)
{
    return key + QLatin1String("/type");
}

QString dataKey(const QString &key)
{
    return key + QLatin1String("/data");
}

QString translated(const char *message)
{
    return QCoreApplication::translate("Credvault::PlainTextStore", message);
}

const char writeAccessError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not store data in settings: access error");
const char writeFormatError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not store data in settings: format error");
const char removeAccessError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not delete data from settings: access error");
const char removeFormatError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not delete data from settings: format error");

} // namespace

PlainTextStore::PlainTextStore(const QString &service, QSettings *settings)
    : ownedSettings(settings ? nullptr : new QSettings(service, QString(), nullptr))
    , activeSettings(settings ? settings : ownedSettings.get())
{ }

PlainTextStore::~PlainTextStore() = default;

bool PlainTextStore::contains(const QString &key) const
{
    return activeSettings->contains(dataKey(key));
}

QVariant PlainTextStore::read(const QString &settingsKey)
{
    const QVariant value = activeSettings->value(settingsKey);
    if (value.isNull())
        setError(EntryNotFound,
                 translated(QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Entry not found")));
    else
        setError(NoError, QString());
    return value;
}

QByteArray PlainTextStore::readData(const QString &key)
{
    return read(dataKey(key)).toByteArray();
}

JobPrivate::Mode PlainTextStore::readMode(const QString &key)
{
    return JobPrivate::stringToMode(read(typeKey(key)).toString());
}

void PlainTextStore::write(const QString &key, const QByteArray &data, JobPrivate::Mode mode)
{
    if (!checkStatusBeforeChange(writeAccessError, writeFormatError))
        return;

    activeSettings->setValue(typeKey(key), QVariant(JobPrivate::modeToString(mode)));
    activeSettings->setValue(dataKey(key), QVariant(data));
    activeSettings->sync();
    setErrorFromStatus(writeAccessError, writeFormatError);
}

void PlainTextStore::remove(const QString &key)
{
    if (!checkStatusBeforeChange(removeAccessError, removeFormatError))
        return;

    activeSettings->remove(typeKey(key));
    activeSettings->remove(dataKey(key));
    activeSettings->sync();
    setErrorFromStatus(removeAccessError, removeFormatError);
}

void PlainTextStore::setError(Error error, const QString &message)
{
    errorCode = error;
    errorMessage = message;
}

bool PlainTextStore::checkStatusBeforeChange(const char *accessErrorMessage, const char *formatErrorMessage)
{
    // A settings object already in error would not store the change, so
    // leave it untouched and report its status rather than a success.
    if (activeSettings->status() == QSettings::NoError)
        return true;
    setErrorFromStatus(accessErrorMessage, formatErrorMessage);
    return false;
}

void PlainTextStore::setErrorFromStatus(const char *accessErrorMessage, const char *formatErrorMessage)
{
    switch (activeSettings->status()) {
    case QSettings::NoError:
        setError(NoError, QString());
        break;
    case QSettings::AccessError:
        setError(AccessError, translated(accessErrorMessage));
        break;
    case QSettings::FormatError:
        setError(OtherError, translated(formatErrorMessage));
        break;
    }
}

} // namespace Credvault
