// SPDX-License-Identifier: BSD-3-Clause
// The Secret Service backend against a keyring of the test's own, of the
// provider that CREDVAULT_SECRET_PROVIDER names (GNOME Keyring by default): no
// key protection, no device, no settings; each sequence gets a fresh keyring.
#include "backend.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace Model {

using namespace Credvault;

namespace {

class SecretServiceBackend : public Backend
{
public:
    QString name() const override { return QStringLiteral("Secret Service"); }

    Capabilities capabilities() const override
    {
        Capabilities capabilities;
        capabilities.providerRestarts = restarts;
        capabilities.peerKills = true;
        capabilities.presenceCheck = true;
        return capabilities;
    }

    // The settings object is not used: an entry is its service and key.
    QString storeId(const JobPlan &job) const override { return job.service; }

    Error refusal(const JobPlan &job) const override
    {
        if (job.service.isEmpty() && (!job.usesKey() || job.key.isEmpty()))
            return EntryNotFound;
        // Attributes are C strings, and UTF-8.
        if (job.service.contains(QChar(0)) || (job.usesKey() && job.key.contains(QChar(0))))
            return OtherError;
        if (!job.service.isValidUtf16() || (job.usesKey() && !job.key.isValidUtf16()))
            return OtherError;
        // KWallet reads back a secret that it lost as an empty one, so the
        // library stores no empty secret there.
        if (job.kind == JobKind::Write && job.data.isEmpty() && onKWallet)
            return OtherError;
        return NoError;
    }

    QList<quint64> fixedSeeds() const override
    {
        // Each has nested loops with jobs, deleted deletes and delete-alls,
        // restarts waited for in nested loops, and names that are not valid
        // UTF-16. The first deletes its first job at once; the second restarts
        // jobs that finish at once from their finished slots, waiting in nested
        // loops; the third restarts two jobs of one batch, the first waited for.
        // With restarts: on KeePassXC, the first crashed the process before
        // the library's proxy stopped taking signals; on GNOME Keyring, the
        // second's delete-all called a stopping provider's entries gone.
        if (restarts)
            return {7101, 7108};
        return {39, 1016, 1007};
    }

    bool setUpProcess(const QString &, int, QString *error) override
    {
        if (!qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION")) {
            *error = QStringLiteral("run through with-keyring.sh, never against the user's own keyring");
            return false;
        }
        return true;
    }

    QStringList sequenceLauncher() const override { return {QStringLiteral(WITH_KEYRING)}; }

    QProcessEnvironment sequenceEnvironment() const override
    {
        // A keyring of the sequence's own, not the one this process may run in.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("CREDVAULT_KEYRING_SESSION"));
        return environment;
    }

    void armFault(const Fault &fault) override
    {
        const QStringList command =
            QProcess::splitCommand(qEnvironmentVariable("CREDVAULT_PROVIDER_RESTART"));
        if (command.isEmpty()) {
            qWarning("CREDVAULT_PROVIDER_RESTART is not set: the provider is not restarted");
            return;
        }
        restart = std::make_unique<QProcess>();
        restart->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restart->start(command.first(), command.mid(1));
        QEventLoop lead;
        QTimer::singleShot(fault.restartLeadMs, &lead, &QEventLoop::quit);
        lead.exec();
    }

    bool faultFired() const override { return restart != nullptr; }

    void clearFaults() override
    {
        if (!restart)
            return;
        // The next operation meets the provider ready again.
        if (!restart->waitForFinished(120000) || restart->exitStatus() != QProcess::NormalExit
            || restart->exitCode() != 0)
            qWarning("The provider's restart failed");
        restart.reset();
    }

    // A provider may store a change and stop before it answers.
    bool faultsMayLand() const override { return true; }

private:
    // CREDVAULT_MODEL_RESTARTS=1 makes faults restarts of the provider.
    const bool restarts = qEnvironmentVariableIntValue("CREDVAULT_MODEL_RESTARTS") == 1;
    std::unique_ptr<QProcess> restart;
    // with-keyring.sh names the provider that its sequences run against.
    const bool onKWallet = qEnvironmentVariable("CREDVAULT_SECRET_PROVIDER") == QLatin1String("kwallet");
};

} // namespace

std::unique_ptr<Backend> makeBackend()
{
    return std::make_unique<SecretServiceBackend>();
}

} // namespace Model
