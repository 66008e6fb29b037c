// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_DELETEALLPASSWORDSJOBPRIVATE_H
#define CREDVAULT_DELETEALLPASSWORDSJOBPRIVATE_H

#include "entryjobprivate.h"

namespace Credvault {

class EntryKeyStore;

class CREDVAULT_EXPORT DeleteAllPasswordsJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    DeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q);

    void scheduledStart() override;

    /// Removes the key pair of @p alias, opening @p keyStore unless it is open.
    static Result removeKeyPair(EntryKeyStore &keyStore, const QString &alias);
};

} // namespace Credvault

#endif // CREDVAULT_DELETEALLPASSWORDSJOBPRIVATE_H
