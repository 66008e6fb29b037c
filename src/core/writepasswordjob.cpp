// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// Gathers a write's input in the private object d from the factory; setters only store there, and
// SecretStore reads keySecurityLevel() once the job has succeeded.
WritePasswordJob::WritePasswordJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::create(service, this), parent)
{ }

WritePasswordJob::~WritePasswordJob() = default;

void WritePasswordJob::setTextData(const QString &text)
{
    // Both data setters fill this one buffer, so the last call wins and mode must change with it.
    d->data = text.toUtf8();
    d->mode = JobPrivate::Text;
}

void WritePasswordJob::setBinaryData(const QByteArray &data)
{
    d->data = data;
    d->mode = JobPrivate::Binary;
}

KeyProtection WritePasswordJob::keyProtection() const
{
    return d->keyProtection;
}

void WritePasswordJob::setKeyProtection(KeyProtection protection)
{
    d->keyProtection = protection;
}

int WritePasswordJob::userAuthenticationValidity() const
{
    return d->userAuthenticationValidity;
}

void WritePasswordJob::setUserAuthenticationValidity(int seconds)
{
    // Negative becomes 1, not 0, since 0 asks for authentication at every use: -5 gives 1, 30
    // stays 30.
    d->userAuthenticationValidity = seconds < 0 ? 1 : seconds;
}

UserAuthenticators WritePasswordJob::userAuthenticators() const
{
    return d->userAuthenticators;
}

void WritePasswordJob::setUserAuthenticators(UserAuthenticators authenticators)
{
    d->userAuthenticators = authenticators;
}

KeySecurityLevel WritePasswordJob::keySecurityLevel() const
{
    return d->keySecurityLevel;
}

} // namespace Credvault
