// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_READPASSWORDJOBPRIVATE_H
#define CREDVAULT_READPASSWORDJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

struct JobRun;

class CREDVAULT_EXPORT ReadPasswordJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);

    void scheduledStart() override;

    /// The keystore step: decrypts @p stored, a record of either layout.
    static Result decryptEntry(const QString &alias, const QByteArray &stored, QByteArray *data);

private:
    static Result lookUp(JobRun &run);
};

} // namespace Credvault

#endif // CREDVAULT_READPASSWORDJOBPRIVATE_H
