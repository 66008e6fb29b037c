// SPDX-License-Identifier: BSD-3-Clause
#include "jobcanceller.h"

#include <credvault.h>

namespace Credvault {

JobCanceller::JobCanceller(Job *job)
    : job(job)
{ }

void JobCanceller::cancel()
{
    if (job)
        job->cancel();
}

} // namespace Credvault
