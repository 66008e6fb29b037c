// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

WritePasswordJob::WritePasswordJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::createWritePasswordJobPrivate(service, this), parent)
{ }

WritePasswordJob::~WritePasswordJob() = default;

void WritePasswordJob::setTextData(const QString &text)
{
    d->data = text.toUtf8();
    d->mode = JobPrivate::Text;
}

void WritePasswordJob::setBinaryData(const QByteArray &data)
{
    d->data = data;
    d->mode = JobPrivate::Binary;
}

} // namespace Credvault
