// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALCONTAINSPASSWORDJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALCONTAINSPASSWORDJOBPRIVATE_H

#include "windowscredentialjobprivate.h"

namespace Credvault {

/// Whether an entry is there, from its head credential, as a read finds it.
class CREDVAULT_EXPORT WindowsCredentialContainsPasswordJobPrivate : public WindowsCredentialJobPrivate
{
    Q_OBJECT

public:
    using WindowsCredentialJobPrivate::WindowsCredentialJobPrivate;

protected:
    void run() override;
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALCONTAINSPASSWORDJOBPRIVATE_H
