// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_WRITEPASSWORDJOBPRIVATE_H

#include "entryjobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT WritePasswordJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    WritePasswordJobPrivate(const QString &service, WritePasswordJob *q);

    void scheduledStart() override;

    /// Makes the entry's key pair when it is missing, encrypts @p data and
    /// gives the record to store. With a key @p protection, a new key pair
    /// gets it, an existing one must have it, and *level tells where the key
    /// pair lives.
    static Result encryptForEntry(const QString &alias, const QByteArray &data, KeyProtection protection,
                                  int validitySeconds, QByteArray *record, KeySecurityLevel *level);
};

} // namespace Credvault

#endif // CREDVAULT_WRITEPASSWORDJOBPRIVATE_H
