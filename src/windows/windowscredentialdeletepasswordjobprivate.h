// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALDELETEPASSWORDJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALDELETEPASSWORDJOBPRIVATE_H

#include "windowscredentialjobprivate.h"

namespace Credvault {

/// Removes one entry's credentials, or, for a delete-all job
/// (WindowsCredentialDeleteAllPasswordsJobPrivate), those of every entry of
/// the service.
class CREDVAULT_EXPORT WindowsCredentialDeletePasswordJobPrivate : public WindowsCredentialJobPrivate
{
    Q_OBJECT

public:
    WindowsCredentialDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);

protected:
    enum class Scope { OneEntry, AllEntries };
    WindowsCredentialDeletePasswordJobPrivate(const QString &service, Job *q, Scope scope);

    void run() override;
    bool usesKey() const override { return scope == Scope::OneEntry; }

private:
    const Scope scope;
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALDELETEPASSWORDJOBPRIVATE_H
