// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALREADPASSWORDJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALREADPASSWORDJOBPRIVATE_H

#include "windowscredentialjobprivate.h"

namespace Credvault {

/// Reads an entry's value from its credentials.
class CREDVAULT_EXPORT WindowsCredentialReadPasswordJobPrivate : public WindowsCredentialJobPrivate
{
    Q_OBJECT

public:
    using WindowsCredentialJobPrivate::WindowsCredentialJobPrivate;

protected:
    void run() override;
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALREADPASSWORDJOBPRIVATE_H
