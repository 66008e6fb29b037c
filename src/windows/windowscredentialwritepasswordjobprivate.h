// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALWRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALWRITEPASSWORDJOBPRIVATE_H

#include "windowscredentialjobprivate.h"

namespace Credvault {

/// Stores an entry's value in its credentials, replacing the old one whole.
class CREDVAULT_EXPORT WindowsCredentialWritePasswordJobPrivate : public WindowsCredentialJobPrivate
{
    Q_OBJECT

public:
    using WindowsCredentialJobPrivate::WindowsCredentialJobPrivate;

protected:
    void run() override;
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALWRITEPASSWORDJOBPRIVATE_H
