// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATEFACTORY_H
#define CREDVAULT_JOBPRIVATEFACTORY_H

#include "credvault.h"
#include "jobkinds.h"

namespace Credvault {

class JobPrivate;

/// Makes the private records of the public jobs, so that the jobs themselves
/// know no platform: one create() per kind of CREDVAULT_FOR_EACH_JOB_KIND.
/// Each backend defines a kind's create() in the source file of the kind's
/// private record (Android: KindPrivate, Secret Service:
/// SecretServiceKindPrivate, Windows: WindowsCredentialKindPrivate): a backend
/// without one for a kind does not link.
class JobPrivateFactory
{
public:
#define CREDVAULT_DECLARE_JOB_PRIVATE_FACTORY(Kind)                                                          \
    static JobPrivate *create(const QString &service, Kind *q);
    CREDVAULT_FOR_EACH_JOB_KIND(CREDVAULT_DECLARE_JOB_PRIVATE_FACTORY)
#undef CREDVAULT_DECLARE_JOB_PRIVATE_FACTORY

    // A job class missing from the list does not compile, rather than get the
    // record of a kind that it derives from.
    template<class Unlisted>
    static JobPrivate *create(const QString &service, Unlisted *q) = delete;
};

} // namespace Credvault

#endif // CREDVAULT_JOBPRIVATEFACTORY_H
