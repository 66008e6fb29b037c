// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// Both getters serve the same bytes, held by the private object that the factory makes.
ReadPasswordJob::ReadPasswordJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::createReadPasswordJobPrivate(service, this), parent)
{ }

ReadPasswordJob::~ReadPasswordJob() = default;

QString ReadPasswordJob::textData() const
{
    // Bytes that are not valid UTF-8 decode to replacement characters; binaryData() returns them
    // unchanged.
    return QString::fromUtf8(d->data);
}

QByteArray ReadPasswordJob::binaryData() const
{
    return d->data;
}

} // namespace Credvault
