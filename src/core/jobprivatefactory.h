// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATEFACTORY_H
#define CREDVAULT_JOBPRIVATEFACTORY_H

#include "credvault.h"

namespace Credvault {

class JobPrivate;

/// Makes the private records of the public jobs. Defined once per backend,
/// so that the jobs themselves know no platform.
class JobPrivateFactory
{
public:
    static JobPrivate *createReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);
    static JobPrivate *createWritePasswordJobPrivate(const QString &service, WritePasswordJob *q);
    static JobPrivate *createDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);
    static JobPrivate *createListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);
    static JobPrivate *createDeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q);
    static JobPrivate *createContainsPasswordJobPrivate(const QString &service, ContainsPasswordJob *q);
};

} // namespace Credvault

#endif // CREDVAULT_JOBPRIVATEFACTORY_H
