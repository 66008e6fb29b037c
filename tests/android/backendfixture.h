// SPDX-License-Identifier: BSD-3-Clause
#ifndef BACKENDFIXTURE_H
#define BACKENDFIXTURE_H

#include "bridgetestsupport.h"
#include "credvault.h"
#include "jobprivate.h"

#include "cipher.h"
#include "keystore.h"
#include "publickey.h"

#include <hostplatform.h>

#include <QJniObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What one run of a job reported.
struct Outcome
{
    Credvault::Error error = Credvault::NoError;
    QString message;
    int finishedCount = 0;
};

// Gives tests access to a job's record (its mode, mostly), which the public
// interface does not expose.
template<typename JobType>
class Inspectable : public JobType
{
public:
    using JobType::JobType;
    Credvault::JobPrivate *record() const { return this->d.get(); }
};
using InspectableReadJob = Inspectable<Credvault::ReadPasswordJob>;
using InspectableWriteJob = Inspectable<Credvault::WritePasswordJob>;

// Runs one job to its end and checks the things every run must do.
inline Outcome run(Credvault::Job &job)
{
    Outcome outcome;
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Credvault::Job::finished);
    job.start();
    if (!finished.wait(60000))
        return outcome;
    QCoreApplication::processEvents();
    outcome.error = job.error();
    outcome.message = job.errorString();
    outcome.finishedCount = int(finished.size());
    return outcome;
}

// Encrypts data the way entries were stored before the current record layout:
// as one RSA block under the public key of the alias's key pair.
inline QByteArray olderLayoutRecord(const QString &alias, const QByteArray &data)
{
    using Credvault::java::security::KeyStore;
    using Credvault::javax::crypto::Cipher;
    const KeyStore keyStore = KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
    if (!keyStore.load(KeyStore::LoadStoreParameter(nullptr)))
        return {};
    const KeyStore::PrivateKeyEntry entry(keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
    const Cipher rsa = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    QByteArray encrypted;
    if (!rsa.init(Cipher::ENCRYPT_MODE, entry.getCertificate().getPublicKey())
        || !rsa.doFinal(data, encrypted, nullptr))
        return {};
    return encrypted;
}

// Fault points of the test's own cipher and random provider (see FaultyProvider.java).
class FaultyProvider
{
public:
    static void install() { QJniObject::callStaticMethod<void>(className, "install", "()V"); }
    static void uninstall() { QJniObject::callStaticMethod<void>(className, "uninstall", "()V"); }
    static void fail(const QString &point, int skip = 0)
    {
        QJniObject::callStaticMethod<void>(className, "fail", "(Ljava/lang/String;I)V",
                                           QJniObject::fromString(point).object<jstring>(), jint(skip));
    }

private:
    static constexpr const char *className = "org/credvault/test/FaultyProvider";
};

// A fixture of a test class: per-test settings file, clean keystore, no faults left over.
class BackendFixture
{
public:
    BackendFixture()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("user")));
        // The same tests run once in each mode (see credvault_add_test's BOTH_MODES).
        Credvault::setBackgroundExecution(qEnvironmentVariableIntValue("CREDVAULT_TEST_BACKGROUND") != 0);
    }

    void reset(const QString &name)
    {
        Credvault::HostPlatform::clearFaults();
        Credvault::HostPlatform::clearKeyStore();
        FaultyProvider::uninstall();
        settings =
            std::make_unique<QSettings>(dir.filePath(name + QStringLiteral(".ini")), QSettings::IniFormat);
        settings->clear();
        settings->sync();
    }

    Outcome write(const QString &service, const QString &key, const QByteArray &data,
                  Credvault::JobPrivate::Mode mode = Credvault::JobPrivate::Binary,
                  QSettings *target = nullptr)
    {
        InspectableWriteJob job(service);
        job.setKey(key);
        job.setBinaryData(data);
        job.record()->mode = mode;
        job.setSettings(target ? target : settings.get());
        return run(job);
    }

    Outcome read(const QString &service, const QString &key, QByteArray *data = nullptr,
                 QSettings *source = nullptr)
    {
        Credvault::ReadPasswordJob job(service);
        job.setKey(key);
        job.setSettings(source ? source : settings.get());
        const Outcome outcome = run(job);
        if (data)
            *data = job.binaryData();
        return outcome;
    }

    Outcome remove(const QString &service, const QString &key, QSettings *target = nullptr)
    {
        Credvault::DeletePasswordJob job(service);
        job.setKey(key);
        job.setSettings(target ? target : settings.get());
        return run(job);
    }

    // A settings object of null lists the service's own settings, not the fixture's.
    Outcome list(const QString &service, QSettings *source, QStringList *keys = nullptr)
    {
        Credvault::ListPasswordsJob job(service);
        job.setSettings(source);
        const Outcome outcome = run(job);
        if (keys)
            *keys = job.keys();
        return outcome;
    }

    Outcome removeAll(const QString &service, QSettings *target, QStringList *keys = nullptr)
    {
        Credvault::DeleteAllPasswordsJob job(service);
        job.setSettings(target);
        const Outcome outcome = run(job);
        if (keys)
            *keys = job.keys();
        return outcome;
    }

    QByteArray storedRecord(const QString &key) const
    {
        return settings->value(key + QStringLiteral("/data")).toByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

#endif // BACKENDFIXTURE_H
