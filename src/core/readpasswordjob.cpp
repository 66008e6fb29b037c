// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// Gives callers the data that was read and carries the prompt's texts. The constructor passes this
// to create() before the Job base is constructed, so create() can keep the pointer but must not
// use the job yet.
ReadPasswordJob::ReadPasswordJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::create(service, this), parent)
{ }

ReadPasswordJob::~ReadPasswordJob() = default;

QString ReadPasswordJob::textData() const
{
    // Invalid UTF-8 becomes replacement characters here; binaryData() returns the bytes unchanged.
    return QString::fromUtf8(d->data);
}

QByteArray ReadPasswordJob::binaryData() const
{
    return d->data;
}

QString ReadPasswordJob::promptTitle() const
{
    return d->promptTitle;
}

void ReadPasswordJob::setPromptTitle(const QString &title)
{
    d->promptTitle = title;
}

QString ReadPasswordJob::promptSubtitle() const
{
    return d->promptSubtitle;
}

void ReadPasswordJob::setPromptSubtitle(const QString &subtitle)
{
    d->promptSubtitle = subtitle;
}

QString ReadPasswordJob::promptDescription() const
{
    return d->promptDescription;
}

void ReadPasswordJob::setPromptDescription(const QString &description)
{
    d->promptDescription = description;
}

QString ReadPasswordJob::promptCancelText() const
{
    return d->promptCancelText;
}

void ReadPasswordJob::setPromptCancelText(const QString &cancelText)
{
    // Like the other setters, this only stores the text, without a check or signal.
    d->promptCancelText = cancelText;
}

} // namespace Credvault
