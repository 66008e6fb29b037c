// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALDELETEALLPASSWORDSJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALDELETEALLPASSWORDSJOBPRIVATE_H

#include "windowscredentialdeletepasswordjobprivate.h"

namespace Credvault {

/// Removes the credentials of every entry of the service, as the delete job
/// does for one.
class CREDVAULT_EXPORT WindowsCredentialDeleteAllPasswordsJobPrivate
    : public WindowsCredentialDeletePasswordJobPrivate
{
    Q_OBJECT

public:
    WindowsCredentialDeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q);
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALDELETEALLPASSWORDSJOBPRIVATE_H
