// SPDX-License-Identifier: BSD-3-Clause
// The Android Keystore backend on the host platform: key protection, the
// device, faults at Java calls, and settings files with their lock files.
#include "backend.h"

#include <hostplatform.h>

#include <QtCore/qcoreapplication_platform.h>

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QSettings>
#include <QStringView>

namespace Model {

using namespace Credvault;

namespace {

// A service name without a settings object names a file inside the settings directory.
bool isPlainRelativePath(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QStringView part : QStringView(name).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Settings fold these keys, while the keystore alias keeps their spelling.
bool isStoredAsSpelled(const QString &key)
{
    return !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//"));
}

QString ownSettingsFile(const QString &service)
{
    return QSettings(service, QString()).fileName();
}

class KeystoreBackend : public Backend
{
public:
    QString name() const override { return QStringLiteral("Android Keystore on the host platform"); }

    Capabilities capabilities() const override
    {
        Capabilities capabilities;
        capabilities.keyProtection = true;
        capabilities.device = true;
        capabilities.javaFaults = true;
        capabilities.settingsLock = true;
        capabilities.worker = true;
        capabilities.peerKills = true;
        capabilities.presenceCheck = true;
        capabilities.perUse = true;
        return capabilities;
    }

    QString storeId(const JobPlan &job) const override
    {
        return (job.callersSettings ? QStringLiteral("caller's settings, ")
                                    : QStringLiteral("own settings, "))
            + job.service;
    }

    Error refusal(const JobPlan &job) const override
    {
        if (job.service.isEmpty() && (!job.usesKey() || job.key.isEmpty()))
            return EntryNotFound;
        // Names that are not valid Unicode would be stored as another name.
        if (!job.service.isValidUtf16() || (job.usesKey() && !job.key.isValidUtf16()))
            return OtherError;
        if (!job.callersSettings && !isPlainRelativePath(job.service))
            return OtherError;
        if (job.usesKey() && !isStoredAsSpelled(job.key))
            return OtherError;
        return NoError;
    }

    bool unwritable(const JobPlan &job) const override
    {
        // A file name longer than the file system takes.
        return !job.callersSettings
            && QFileInfo(ownSettingsFile(job.service)).fileName().toUtf8().size() > 255;
    }

    QList<quint64> fixedSeeds() const override
    {
        // Each has nested loops with jobs, jobs deleted with background
        // execution on, writes over invalidated and left-over key pairs,
        // protected writes of entries with other conditions, faults in key
        // generation for entries that need authentication, restarts waited
        // for in nested loops, names that are not valid UTF-16, and writes
        // for every use of both kinds; 180 and 186 protected rewrites of
        // StrongBox entries, 186 reads for every use answered and invalidated
        // by an enrolment change, 2015 a read deleted while its prompt shows.
        // Between them every deletion phase. Their API levels are 28, 30 and
        // 31: each way of telling a key pair's level.
        return {180, 2015, 186};
    }

    int apiLevel(quint64 seed) const override
    {
        static const int levels[] = {28, 29, 30, 31, 34};
        return levels[(seed >> 1) % 5];
    }

    bool setUpProcess(const QString &root, int apiLevel, QString *error) override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QDir(root).filePath(QStringLiteral("user")));
        // A directory, so that other processes share the key pairs.
        if (!HostPlatform::setKeyDirectory(QDir(root).filePath(QStringLiteral("keys")), error))
            return false;
        HostPlatform::setApiLevel(apiLevel);
        return true;
    }

    void changeDevice(DeviceChange change) override
    {
        switch (change) {
        case DeviceChange::Lock:
            HostPlatform::setDeviceLocked(true);
            break;
        case DeviceChange::Unlock:
            HostPlatform::setDeviceLocked(false);
            break;
        case DeviceChange::Authenticate:
            HostPlatform::authenticateUser();
            break;
        case DeviceChange::RemoveLockScreen:
            HostPlatform::setSecureLockScreen(false);
            break;
        case DeviceChange::SetUpLockScreen:
            HostPlatform::setSecureLockScreen(true);
            break;
        case DeviceChange::StrongBoxOn:
            HostPlatform::setStrongBoxAvailable(true);
            break;
        case DeviceChange::StrongBoxOff:
            HostPlatform::setStrongBoxAvailable(false);
            break;
        case DeviceChange::EnrolBiometric:
            HostPlatform::enrolBiometric();
            break;
        case DeviceChange::RemoveBiometrics:
            HostPlatform::setBiometricsEnrolled(false);
            break;
        }
    }

    void armFault(const Fault &fault) override
    {
        if (fault.javaCall > 0)
            HostPlatform::failJavaCall(quint64(fault.javaCall));
        else
            HostPlatform::injectFault(fault.operation, HostPlatform::Fault::Throw, fault.skip, fault.times);
    }

    bool faultFired() const override { return HostPlatform::injectedJavaCallFailed(); }

    void clearFaults() override
    {
        HostPlatform::failJavaCall(0);
        HostPlatform::clearFaults();
    }

    void scriptPrompt(const PromptScript &script) override
    {
        HostPlatform::answerNextPrompt(HostPlatform::PromptAnswer(script.answer), script.failedAttempts,
                                       script.errorCode);
    }

    QStringList shownPrompts() const override
    {
        // The main thread runs what it is given in order: once this has run,
        // a prompt handed to it before has been shown, or found cancelled.
        QNativeInterface::QAndroidApplication::runOnAndroidMainThread([] {
            return QVariant();
        }).waitForFinished();
        QStringList titles;
        for (const QString &texts : HostPlatform::promptTexts())
            titles << texts.section(QLatin1Char('|'), 0, 0);
        return titles;
    }

    bool promptShowing() const override { return HostPlatform::promptShowing(); }
    int promptCancellations() const override { return HostPlatform::promptCancellations(); }

    QString lockFile(const JobPlan &job, QSettings *callersSettings) const override
    {
        if (refusal(job) != NoError || unwritable(job))
            return QString();
        const QString settingsFile =
            job.callersSettings ? callersSettings->fileName() : ownSettingsFile(job.service);
        return settingsFile + QStringLiteral(".credvault.lock");
    }
};

} // namespace

std::unique_ptr<Backend> makeBackend()
{
    return std::make_unique<KeystoreBackend>();
}

} // namespace Model
