// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALLISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALLISTPASSWORDSJOBPRIVATE_H

#include "windowscredentialjobprivate.h"

namespace Credvault {

/// Finds the keys of a service's entries.
class CREDVAULT_EXPORT WindowsCredentialListPasswordsJobPrivate : public WindowsCredentialJobPrivate
{
    Q_OBJECT

public:
    using WindowsCredentialJobPrivate::WindowsCredentialJobPrivate;

protected:
    void run() override;
    bool usesKey() const override { return false; }
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALLISTPASSWORDSJOBPRIVATE_H
