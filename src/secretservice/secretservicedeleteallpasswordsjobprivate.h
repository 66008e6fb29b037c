// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEDELETEALLPASSWORDSJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEDELETEALLPASSWORDSJOBPRIVATE_H

#include "secretservicedeletepasswordjobprivate.h"

namespace Credvault {

/// Removes the items of every entry of the service, as the delete job does
/// for one.
class CREDVAULT_EXPORT SecretServiceDeleteAllPasswordsJobPrivate
    : public SecretServiceDeletePasswordJobPrivate
{
    Q_OBJECT

public:
    SecretServiceDeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q);
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEDELETEALLPASSWORDSJOBPRIVATE_H
